/*
 * Plays the server's half of an SMTP session. start() runs session() on a loopback server; it
 * sends the greeting, then reads line by line, picks a reply and sends it through answer().
 * Replies come from the queues the test filled beforehand, in order, and from the defaults once a
 * queue is empty. After a 354 to DATA it reads message bytes instead of commands. What it records
 * is shared with the test, which should look at it after join().
 */
#include "fake_smtp.h"

#include <windows.h>

#include <ctype.h>

namespace {

const char* const kCommands[] = {"HELO", "EHLO", "MAIL", "RCPT", "DATA", "RSET", "NOOP", "QUIT", "ETRN", "AUTH", "VRFY"};

// Only the first four letters count, in either case: "mail from:<a@b>" gives "MAIL", while a line
// starting "cmVs" gives "*".
std::string word_of(const std::string& line) {
    std::string word;
    for (char c : line.substr(0, 4)) word += (char)toupper((unsigned char)c);
    for (const char* command : kCommands)
        if (word == command) return word;
    return "*";
}

const std::map<std::string, std::string> kDefaults = {
    {"HELO", "250 fake.example\r\n"},
    {"EHLO", "250-fake.example greets you\r\n250 PIPELINING\r\n"},
    {"MAIL", "250 2.1.0 sender ok\r\n"},
    {"RCPT", "250 2.1.5 recipient ok\r\n"},
    {"DATA", "354 go ahead\r\n"},
    {"END", "250 2.0.0 queued as 4711\r\n"},
    {"RSET", "250 reset\r\n"},
    {"NOOP", "250 noop\r\n"},
    {"QUIT", "221 bye\r\n"},
    {"ETRN", "250 queueing started\r\n"},
    {"AUTH", "504 no such mechanism\r\n"},
    {"VRFY", "502 no\r\n"},
    {"*", "500 what?\r\n"},
};

}  // namespace

std::string FakeSmtp::reply_for(const std::string& word) {
    std::deque<std::string>& queue = replies[word];
    // Each word that can arrive here needs a default, as at() throws for an unknown one.
    if (queue.empty()) return kDefaults.at(word);
    std::string reply = queue.front();
    queue.pop_front();
    return reply;
}

// Sends a canned reply; false when the session should end.
static bool answer(SOCKET s, std::string reply) {
    // For "!sleep=3500;220 x" the semicolon is at index 11, so the four characters from index 7
    // give 3500. The rest is then handled like any reply, so "!close" may follow.
    if (reply.rfind("!sleep=", 0) == 0) {
        size_t end = reply.find(';');
        Sleep((DWORD)std::stoul(reply.substr(7, end - 7)));
        reply = reply.substr(end + 1);
    }
    if (reply == "!close") return false;
    if (reply == "!silent") {
        std::string ignored;
        // Reading on keeps the connection open until the client closes it; these lines are not
        // recorded.
        while (LoopbackServer::read_line(s, &ignored)) {
        }
        return false;
    }
    return LoopbackServer::send_text(s, reply);
}

// The address between the first '<' and the '>' after it.
static std::string address_of(const std::string& line) {
    size_t open = line.find('<');
    size_t close = line.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return "";
    return line.substr(open + 1, close - open - 1);
}

void FakeSmtp::session(SOCKET s) {
    if (!answer(s, greeting)) return;
    std::string line;
    std::vector<std::string> accepted;
    int rcpts = 0;
    while (LoopbackServer::read_line(s, &line)) {
        lines.push_back(line);
        std::string word = word_of(line);
        if (word == "MAIL" || word == "RSET") {
            accepted.clear();
            rcpts = 0;
        }
        std::string reply = word == "RCPT" && rcptAnswer ? rcptAnswer(address_of(line), rcpts) : reply_for(word);
        if (word == "RCPT") {
            rcpts++;
            if (reply[0] == '2') accepted.push_back(address_of(line));
        }
        if (!answer(s, reply)) return;
        if (word == "QUIT") return;
        // Any other reply to DATA leaves the session reading commands.
        if (word == "DATA" && reply.find("354") != std::string::npos) {
            if (dropAfterDataBytes >= 0) {
                char c;
                while ((long)data.size() < dropAfterDataBytes && recv(s, &c, 1, 0) == 1) data += c;
                return;
            }
            data = LoopbackServer::read_until(s, "\r\n.\r\n");
            std::string end = reply_for("END");
            if (end[0] == '2') delivered.push_back(accepted);
            accepted.clear();
            if (!answer(s, end)) return;
        }
    }
}

void FakeSmtp::start() {
    server.reset(new LoopbackServer([this](SOCKET s) { session(s); }));
}

std::string FakeSmtp::commands() const {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}
