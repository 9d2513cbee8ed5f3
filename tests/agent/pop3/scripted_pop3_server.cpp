/*
 * Plays one scripted conversation with a single client over the loopback interface, on a thread of
 * its own. After the greeting, each client line is recorded and answered with the next reply, and
 * lines after the script are still recorded. received() waits for that thread, so the client
 * should have closed its connection by then.
 */
#include "scripted_pop3_server.h"

namespace {

// Limits each single wait, not the whole conversation.
const long kWaitSeconds = 20;

bool wait_readable(SOCKET s)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait = {kWaitSeconds, 0};
    // A timeout (0) and an error (-1) both count as not readable.
    return select(0, &set, nullptr, nullptr, &wait) == 1;
}

bool read_line(SOCKET s, std::string* line)
{
    // Reading byte by byte leaves whatever follows the line in the socket for the next call.
    line->clear();
    for (;;) {
        if (!wait_readable(s)) return false;
        char c;
        if (recv(s, &c, 1, 0) != 1) return false;
        if (c == '\n') break;
        line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

bool send_all(SOCKET s, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        int n = send(s, text.data() + done, static_cast<int>(text.size() - done), 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

SOCKET bound_listener(unsigned short* port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address lets the system pick a free port, which getsockname then
    // reports.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return s;
}

}  // namespace

ScriptedPop3Server::ScriptedPop3Server(std::string greeting, std::vector<ScriptedReply> replies,
                                       std::function<void(const std::string&)> onLine)
    : greeting_(std::move(greeting)), replies_(std::move(replies)), hook_(std::move(onLine))
{
    listener_ = bound_listener(&port_);
    // Listening starts before the constructor returns, so a client can connect at once.
    listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
}

ScriptedPop3Server::~ScriptedPop3Server()
{
    closesocket(listener_);
    // Destroying a thread that is still joinable would end the program.
    if (thread_.joinable()) thread_.join();
}

void ScriptedPop3Server::serve()
{
    if (!wait_readable(listener_)) return;
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    if (send_all(s, greeting_)) {
        for (const ScriptedReply& reply : replies_) {
            std::string line;
            if (!read_line(s, &line)) break;
            {
                std::lock_guard<std::mutex> hold(lock_);
                lines_.push_back(line);
            }
            // Runs before the reply goes out and without the lock held.
            if (hook_) hook_(line);
            if (!send_all(s, reply.text) || reply.closeAfter) break;
        }
    }
    // Whatever comes after the script is recorded but not answered.
    shutdown(s, SD_SEND);
    std::string line;
    while (read_line(s, &line)) {
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(line);
    }
    closesocket(s);
}

std::vector<std::string> ScriptedPop3Server::received()
{
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
}

// Doubles a dot at the start of a line and adds the end mark: ".a" becomes "..a", CRLF, ".", CRLF.
std::string wire_form(const std::string& message)
{
    std::string out;
    bool lineStart = true;
    for (char c : message) {
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = c == '\n';
    }
    if (!out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0))
        out += "\r\n";
    return out + ".\r\n";
}
