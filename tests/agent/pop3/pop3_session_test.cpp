// The poll session against a scripted POP3 peer: the command order, the log lines, the files
// in Incoming, the poll's result and the state the session table shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "agent/pop3/pop3_session.h"
#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "pop3_test_support.h"
#include "scripted_pop3_server.h"
#include "tests/agent/conn/loopback_server.h"

namespace {

using pop3_test::QueueFolder;
using pop3_test::contents;
using pop3_test::receipt_line;
using pop3_test::same_texts;
using pop3_test::sorted;

// Runs the poll against a scripted POP3 server on loopback and compares the commands sent, the
// log, the stored files, the result and the outcome with what is expected. A test writes the
// dialogue as turns of command and reply. Only the replies go to the server, which plays them
// whatever it is sent; the commands are checked afterwards against those it received. The server
// has to exist before the mailbox is configured, since its port goes into the configuration, and
// single options in emq_config are changed after that and before the poll.
const char kHost[] = "127.0.0.1";
const char kUser[] = "mrose";
const char kPass[] = "tanstaafl";
// The time stamp and secret of the APOP example in RFC 1939; the digest is the MD5 of the two.
const std::string kGreeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n";
const std::string kApop = "APOP mrose a6f0dd348916c9ee9539661f94c75203";

// One step of the dialogue. The command is written without its line end, because it is compared as
// it stands with what the server received.
struct Turn {
    std::string command;   // what the client must send
    ScriptedReply reply;
};

// With closeAfter the server drops the connection once the reply is out. Together with an empty
// reply the client gets no answer at all, which the tests use for a lost connection.
Turn turn(const std::string& command, const std::string& reply, bool closeAfter = false)
{
    return Turn{command, ScriptedReply{reply, closeAfter}};
}

// `message` is the text as it should end up in the Incoming folder; wire_form makes from it what
// the server sends after the status line.
Turn retr(int number, const std::string& message)
{
    return turn("RETR " + std::to_string(number), "+OK message follows\r\n" + wire_form(message));
}

// What one poll gave back: the return value, the outcome written through the pointer, and the
// commands the server saw, in order.
struct Poll {
    int result = 0;
    int outcome = 0;
    std::vector<std::string> commands;
};

// Runs one poll against a server that greets with `greeting` and plays `turns`.
Poll poll_with(const std::string& greeting, const std::vector<Turn>& turns,
               std::function<void(const std::string&)> onLine = nullptr)
{
    std::vector<ScriptedReply> replies;
    for (const Turn& t : turns) replies.push_back(t.reply);
    // The server must be up before configure_mailbox, which takes its port. It lives until this
    // function returns, so whatever onLine captures has to outlive only the call to poll_with.
    ScriptedPop3Server server(greeting, replies, std::move(onLine));
    pop3_test::configure_mailbox(kHost, server.port(), kUser, kPass);
    Poll poll;
    // No test expects 99, so a poll that never sets the outcome shows up as a mismatch.
    poll.outcome = 99;
    poll.result = emq_pop3_poll(&poll.outcome);
    poll.commands = server.received();
    return poll;
}

// The commands the client must send for these turns, in the form that received() returns.
std::vector<std::string> commands_of(const std::vector<Turn>& turns)
{
    std::vector<std::string> commands;
    for (const Turn& t : turns) commands.push_back(t.command);
    return commands;
}

// The expected log lines are written before a server runs, so its port is filled in here. Only the
// first %PORT% is replaced, and a text without one comes back unchanged.
std::string replace_port(std::string text, const std::string& port)
{
    size_t at = text.find("%PORT%");
    if (at != std::string::npos) text.replace(at, 6, port);
    return text;
}

// Has the lines that POP3 makes difficult: leading dots, a line of one dot, which would end the
// message early if sent as it is, and an empty last line that must not get lost.
const std::string kPlain =
    "From: one@there.example\r\nTo: agent@here.example\r\nSubject: one\r\n\r\n"
    ".leading dot\r\n..two dots\r\n.\r\nlast line, then an empty one\r\n\r\n";
const std::string kReport =
    "From: MAILER-DAEMON@relay.example\r\nTo: agent@here.example\r\n"
    "Final-Recipient: rfc822; not-here@header.example\r\nSubject: Undelivered Mail\r\n\r\n"
    "Reporting-MTA: dns; relay.example\r\n\r\nFinal-Recipient: rfc822; lost@there.example\r\n"
    "Action: failed\r\n";

// A message of many blocks, with dot lines and bytes of every value but CR and LF.
std::string large_message()
{
    std::string message = "Subject: large\r\n\r\n";
    for (int line = 0; line < 300; ++line) {
        // Every seventh line begins with an extra dot, 43 lines in all, so dot lines turn up at
        // many places in the data stream.
        if (line % 7 == 0) message += ".";
        for (int c = 0; c < 40; ++c) {
            char byte = static_cast<char>((line * 40 + c) % 256);
            // A CR or LF here would break the line and change the message's structure, so an 'x'
            // takes its place.
            message += byte == '\r' || byte == '\n' ? 'x' : byte;
        }
        message += "\r\n";
    }
    return message;
}

// googletest builds a new fixture for each test, so every test starts with a queue folder of its
// own. Tests that run several polls make a further folder for each, to keep the logs apart.
class Pop3Session : public ::testing::Test {
protected:
    QueueFolder queue;
};

// One row of a table of polls that store nothing. In the tables below, result 2 with outcome 0
// means there was nothing to fetch. 1 with 1 stands for a refused greeting, STAT or RETR, and -1
// with -1 for a refused logon or a lost connection.
struct LogonCase {
    const char* what;
    std::string greeting;
    std::vector<Turn> turns;
    bool disableApop;
    int result;
    int outcome;
    std::vector<std::string> log;   // %PORT% stands for the server's port
};

// Runs one poll of `c` in a fresh queue folder: its result, the commands the server got and
// the whole log, where a stray CR would stay inside a line; nothing is stored.
void check_poll(const LogonCase& c)
{
    // Adds the row's name to each failure below, as all rows fail at the same source lines.
    SCOPED_TRACE(c.what);
    QueueFolder folder;
    std::vector<ScriptedReply> replies;
    for (const Turn& t : c.turns) replies.push_back(t.reply);
    ScriptedPop3Server server(c.greeting, replies);
    pop3_test::configure_mailbox(kHost, server.port(), kUser, kPass);
    // Set for every row, to false as well, so that one row's choice does not carry over to the
    // next through the global configuration.
    emq_config.disableApop = c.disableApop;
    int outcome = 99;
    EXPECT_EQ(emq_pop3_poll(&outcome), c.result);
    EXPECT_EQ(outcome, c.outcome);
    // Equality of the whole list also catches a command too many, such as a QUIT after a refused
    // logon.
    EXPECT_EQ(server.received(), commands_of(c.turns));
    std::vector<std::string> log;
    for (const std::string& line : c.log) log.push_back(replace_port(line, server.port()));
    EXPECT_EQ(folder.log(), log);
    EXPECT_TRUE(folder.received().empty());
}

// Covers each way a poll can end before the first RETR. A refused APOP leads on to USER and PASS,
// but a connection lost after APOP ends the poll at once. After a refused greeting, logon or STAT
// no QUIT is sent, while an empty mailbox is left with one.
TEST_F(Pop3Session, LogonAndMailboxEndings)
{
    const std::vector<Turn> emptyMailbox = {turn("STAT", "+OK 0 0\r\n"), turn("QUIT", "+OK bye\r\n")};
    // `head` is a copy, so the shared tail can be added to it without changing the caller's list.
    auto with = [](std::vector<Turn> head, const std::vector<Turn>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // In "+OK +3 300" the count starts with a sign instead of a digit; it must be read as no
    // number, not as 3 messages, so QUIT follows at once.
    const LogonCase cases[] = {
        {"APOP with the greeting's time stamp, empty mailbox", kGreeting,
         with({turn(kApop, "+OK mrose's maildrop has 0 messages\r\n")}, emptyMailbox), false, 2, 0, {}},
        {"a refused APOP falls back to USER and PASS without a log line", kGreeting,
         with({turn(kApop, "-ERR permission denied\r\n"), turn("USER mrose", "+OK\r\n"),
               turn("PASS tanstaafl", "+OK\r\n")}, emptyMailbox), false, 2, 0, {}},
        {"a greeting without '<' goes straight to USER and PASS", "+OK ready\r\n",
         with({turn("USER mrose", "+OK\r\n"), turn("PASS tanstaafl", "+OK\r\n")}, emptyMailbox),
         false, 2, 0, {}},
        {"DisableAPOP logs on with USER and PASS", kGreeting,
         with({turn("USER mrose", "+OK\r\n"), turn("PASS tanstaafl", "+OK\r\n")}, emptyMailbox),
         true, 2, 0, {}},
        {"STAT of +OK alone fetches nothing", kGreeting,
         {turn(kApop, "+OK\r\n"), turn("STAT", "+OK\r\n"), turn("QUIT", "+OK\r\n")}, false, 2, 0, {}},
        {"STAT without a number fetches nothing", kGreeting,
         {turn(kApop, "+OK\r\n"), turn("STAT", "+OK +3 300\r\n"), turn("QUIT", "+OK\r\n")}, false,
         2, 0, {}},
        {"a refused QUIT after an empty mailbox is not logged", kGreeting,
         {turn(kApop, "+OK\r\n"), turn("STAT", "+OK 0 0\r\n"), turn("QUIT", "-ERR no\r\n")}, false,
         2, 0, {}},
        {"wrong password: APOP and PASS refused, no QUIT", kGreeting,
         {turn(kApop, "-ERR [AUTH] Authentication failed.\r\n"), turn("USER mrose", "+OK\r\n"),
          turn("PASS tanstaafl", "-ERR [AUTH] Authentication failed.\r\n")},
         false, -1, -1, {"SYSTEM: POP3 logon to 127.0.0.1 as mrose (-ERR [AUTH] Authentication failed.)"}},
        {"USER refused", "+OK ready\r\n", {turn("USER mrose", "-ERR unknown user\r\n")}, false, -1, -1,
         {"SYSTEM: POP3 logon to 127.0.0.1 as mrose (-ERR unknown user)"}},
        {"connection lost after USER", "+OK ready\r\n", {turn("USER mrose", "", true)}, false, -1, -1,
         {"SYSTEM: POP3 logon to 127.0.0.1 as mrose (I/O error)"}},
        {"connection lost after APOP", kGreeting, {turn(kApop, "", true)}, false, -1, -1,
         {"SYSTEM: POP3 logon APOP to 127.0.0.1 as mrose (I/O error)"}},
        {"negative greeting", "-ERR too busy\r\n", {}, false, 1, 1,
         {"SYSTEM: POP3 connect to 127.0.0.1:%PORT% (-ERR too busy)"}},
        {"no greeting", "", {}, false, -1, -1, {"SYSTEM: POP3 connect to 127.0.0.1:%PORT% (I/O error)"}},
        {"STAT refused: no QUIT", kGreeting, {turn(kApop, "+OK\r\n"), turn("STAT", "-ERR locked\r\n")},
         false, 1, 1, {"SYSTEM: POP3 STAT on 127.0.0.1 (-ERR locked)"}},
        {"STAT unanswered", kGreeting, {turn(kApop, "+OK\r\n"), turn("STAT", "", true)}, false, -1, -1,
         {"SYSTEM: POP3 STAT on 127.0.0.1 (I/O error)"}},
    };
    for (const LogonCase& c : cases) check_poll(c);
}

// Nothing listens on the port, so the connect itself fails. The log line then has no reply text or
// "(I/O error)" after the port, unlike that of a server that accepts and sends no greeting.
TEST_F(Pop3Session, ServerDownLogsTheConnectFailure)
{
    ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const std::string port = closed.text();
    pop3_test::configure_mailbox(kHost, port, kUser, kPass);
    int outcome = 99;
    EXPECT_EQ(emq_pop3_poll(&outcome), -1);
    EXPECT_EQ(outcome, -1);
    EXPECT_EQ(queue.log(), std::vector<std::string>{"SYSTEM: POP3 connect to 127.0.0.1:" + port});
}

// A message may be deleted on the server only when its file is complete, otherwise a crash between
// the two could lose it. The test therefore looks into the folder at the moment each DELE arrives,
// not just at the end.
TEST_F(Pop3Session, FetchesFromTheHighestNumberDownAndDeletesEachOnceStored)
{
    const std::string large = large_message();
    const std::vector<Turn> turns = {
        turn(kApop, "+OK\r\n"), turn("STAT", "+OK 3 12000\r\n"),
        retr(3, kReport), turn("DELE 3", "+OK\r\n"),
        retr(2, large), turn("DELE 2", "+OK\r\n"),
        retr(1, kPlain), turn("DELE 1", "+OK\r\n"),
        turn("QUIT", "+OK bye\r\n")};
    // When a DELE arrives, the Incoming folder already holds every message fetched so far,
    // complete and closed (a file still open for writing cannot be read).
    std::vector<std::vector<std::string>> storedAtDelete;
    // Both captured objects outlive the server, which is gone when poll_with returns.
    Poll poll = poll_with(kGreeting, turns, [&](const std::string& line) {
        if (line.compare(0, 5, "DELE ") == 0) storedAtDelete.push_back(contents(queue));
    });
    // Stops the test if a DELE is missing, since the lines below index three entries.
    ASSERT_EQ(storedAtDelete.size(), 3u);
    EXPECT_TRUE(same_texts(storedAtDelete[0], {kReport}));
    // contents() does not follow the order of fetching, so the expected texts are sorted before
    // they are compared.
    EXPECT_TRUE(same_texts(storedAtDelete[1], sorted({kReport, large})));
    EXPECT_TRUE(same_texts(storedAtDelete[2], sorted({kReport, large, kPlain})));
    EXPECT_EQ(poll.result, 1);
    EXPECT_EQ(poll.outcome, 0);
    EXPECT_EQ(poll.commands, commands_of(turns));
    EXPECT_TRUE(same_texts(contents(queue), sorted({kReport, large, kPlain})));
    // The log, in contrast, keeps the order of fetching, from message 3 down to 1.
    EXPECT_EQ(queue.log(), (std::vector<std::string>{
                               receipt_line(queue, 3, kReport, " Original-Recipient=lost@there.example"),
                               receipt_line(queue, 2, large), receipt_line(queue, 1, kPlain)}));
    // Eight hex digits, then a further hex number that does not start with 0, then the suffix. For
    // example 0000001a3.pqf-rcv fits, while 0000001a0.pqf-rcv does not, because its ninth digit is
    // 0.
    static const std::regex name(R"(^[0-9a-f]{8}[1-9a-f][0-9a-f]*\.pqf-rcv$)");
    for (const auto& file : queue.received()) EXPECT_TRUE(std::regex_match(file.first, name)) << file.first;
}

// A refusal concerns that one message: no DELE 2 follows, and message 1 is still fetched. With
// other messages stored the outcome stays 0, while a mailbox whose only RETR is refused gives 1.
// The log is compared letter by letter, "retreive" included.
TEST_F(Pop3Session, ARefusedRetrieveGoesOnWithTheNextMessage)
{
    const std::vector<Turn> turns = {
        turn(kApop, "+OK\r\n"), turn("STAT", "+OK 3 300\r\n"),
        retr(3, kPlain), turn("DELE 3", "+OK\r\n"),
        turn("RETR 2", "-ERR no such message\r\n"),
        retr(1, kReport), turn("DELE 1", "+OK\r\n"), turn("QUIT", "+OK\r\n")};
    Poll poll = poll_with(kGreeting, turns);
    EXPECT_EQ(poll.result, 1);
    EXPECT_EQ(poll.outcome, 0);
    EXPECT_EQ(poll.commands, commands_of(turns));
    EXPECT_EQ(queue.log(), (std::vector<std::string>{
                               receipt_line(queue, 3, kPlain),
                               "SYSTEM: POP3 retreive msg 2 (-ERR no such message)",
                               receipt_line(queue, 1, kReport, " Original-Recipient=lost@there.example")}));
}

// The reply to RETR 2 stops inside a line, without the final dot, and the connection closes.
// Message 3 was stored and deleted before and is kept; the partial file of message 2 must be gone,
// and message 1 is not asked for.
TEST_F(Pop3Session, AConnectionDroppedInTheMiddleOfRetrieveLosesNothing)
{
    const std::vector<Turn> turns = {
        turn(kApop, "+OK\r\n"), turn("STAT", "+OK 3 300\r\n"),
        retr(3, kPlain), turn("DELE 3", "+OK\r\n"),
        turn("RETR 2", "+OK message follows\r\nSubject: two\r\n\r\nthe first half of", true)};
    Poll poll = poll_with(kGreeting, turns);
    EXPECT_EQ(poll.result, -1);
    EXPECT_EQ(poll.outcome, -1);
    // Message 2 is never deleted; QUIT goes out and finds the connection gone.
    std::vector<std::string> expected = commands_of(turns);
    // QUIT is added by hand because the script has no reply for it; a turn of its own would give
    // the server something to answer.
    expected.push_back("QUIT");
    EXPECT_EQ(poll.commands, expected);
    EXPECT_EQ(contents(queue), std::vector<std::string>{kPlain});
    EXPECT_EQ(queue.log(), (std::vector<std::string>{
                               receipt_line(queue, 3, kPlain),
                               "SYSTEM: Receive message 2 transfer failed (-5)",
                               "SYSTEM: Can't Delete received messages [comm error]"}));
}

// Unlike a refused RETR, a failure to store ends the fetching: STAT reports two messages, yet
// after message 2 comes QUIT and there is no RETR 1. The poll counts as an error although the
// server refused nothing.
TEST_F(Pop3Session, AFailedStoreLeavesTheMessageOnTheServer)
{
    // No Incoming folder: the file cannot be created. The message is read past (so that QUIT
    // gets its own reply) but not deleted.
    RemoveDirectoryA(queue.incoming().c_str());
    const std::vector<Turn> turns = {
        turn(kApop, "+OK\r\n"), turn("STAT", "+OK 2 300\r\n"),
        retr(2, kPlain), turn("QUIT", "+OK bye\r\n")};
    Poll poll = poll_with(kGreeting, turns);
    EXPECT_EQ(poll.result, -1);
    EXPECT_EQ(poll.outcome, -1);
    EXPECT_EQ(poll.commands, commands_of(turns));
    EXPECT_EQ(queue.log(), std::vector<std::string>{"SYSTEM: Receive message 2 (No such file or directory)"});
}

// The message is now both in the Incoming folder and on the server. The log line names the file so
// that the copy can be found, and the outcome becomes 1 while the result stays 1.
TEST_F(Pop3Session, ARefusedDeleteIsLoggedWithTheFile)
{
    const std::vector<Turn> turns = {
        turn(kApop, "+OK\r\n"), turn("STAT", "+OK 1 100\r\n"),
        retr(1, kPlain), turn("DELE 1", "-ERR locked\r\n"), turn("QUIT", "+OK\r\n")};
    Poll poll = poll_with(kGreeting, turns);
    EXPECT_EQ(poll.result, 1);
    EXPECT_EQ(poll.outcome, 1);
    EXPECT_EQ(poll.commands, commands_of(turns));
    std::string receipt = receipt_line(queue, 1, kPlain);
    // The file's name is chosen during the poll, so the path is cut out of the receipt line: from
    // the Incoming folder's name up to the " (" in front of the size.
    std::string path = receipt.substr(receipt.find(queue.incoming()));
    path = path.substr(0, path.find(" ("));
    EXPECT_EQ(queue.log(), (std::vector<std::string>{
                               receipt, "SYSTEM: Can't Delete received message 1 " + path + " [-ERR locked]"}));
}

// The server removes deleted messages only at QUIT, so a refusal here may mean they are still
// there, and it is logged. Result and outcome stay those of a good poll, because the message
// itself was stored.
TEST_F(Pop3Session, ARefusedQuitAfterMessagesIsLogged)
{
    const std::vector<Turn> turns = {
        turn(kApop, "+OK\r\n"), turn("STAT", "+OK 1 100\r\n"),
        retr(1, kPlain), turn("DELE 1", "+OK\r\n"),
        turn("QUIT", "-ERR some deleted messages not removed\r\n")};
    Poll poll = poll_with(kGreeting, turns);
    EXPECT_EQ(poll.result, 1);
    EXPECT_EQ(poll.outcome, 0);
    EXPECT_EQ(queue.log(), (std::vector<std::string>{
                               receipt_line(queue, 1, kPlain),
                               "SYSTEM: Can't Delete received messages [-ERR some deleted messages not removed]"}));
}

// A server's reply text quoted in the log ends at its first CR: what follows a bare CR would
// show as a line of its own in a viewer that breaks lines there.
TEST_F(Pop3Session, AQuotedReplyEndsAtItsFirstCarriageReturn)
{
    // A bare CR in the middle of the reply, with the real line end after it. The expected log
    // lines must stop before the CR, and check_poll compares whole lines, so a leftover would
    // show.
    const std::string injected = "\rX-Injected: yes\r\n";
    const std::vector<Turn> oneMessage = {turn(kApop, "+OK\r\n"), turn("STAT", "+OK 1 100\r\n")};
    auto with = [](std::vector<Turn> head, const std::vector<Turn>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Every place that quotes a reply is tried with the same tail. The last row refuses both RETR
    // and QUIT: the refused QUIT is logged even though no message was deleted, since STAT had
    // announced one.
    const LogonCase cases[] = {
        {"greeting", "-ERR busy" + injected, {}, false, 1, 1,
         {"SYSTEM: POP3 connect to 127.0.0.1:%PORT% (-ERR busy)"}},
        {"USER", "+OK ready\r\n", {turn("USER mrose", "-ERR who" + injected)}, false, -1, -1,
         {"SYSTEM: POP3 logon to 127.0.0.1 as mrose (-ERR who)"}},
        {"PASS", "+OK ready\r\n", {turn("USER mrose", "+OK\r\n"), turn("PASS tanstaafl", "-ERR no" + injected)},
         false, -1, -1, {"SYSTEM: POP3 logon to 127.0.0.1 as mrose (-ERR no)"}},
        {"STAT", kGreeting, {turn(kApop, "+OK\r\n"), turn("STAT", "-ERR locked" + injected)}, false, 1, 1,
         {"SYSTEM: POP3 STAT on 127.0.0.1 (-ERR locked)"}},
        {"RETR", kGreeting,
         with(oneMessage, {turn("RETR 1", "-ERR in use" + injected), turn("QUIT", "+OK\r\n")}), false, 1, 1,
         {"SYSTEM: POP3 retreive msg 1 (-ERR in use)"}},
        {"QUIT", kGreeting,
         with(oneMessage, {turn("RETR 1", "-ERR gone\r\n"), turn("QUIT", "-ERR kept" + injected)}), false, 1, 1,
         {"SYSTEM: POP3 retreive msg 1 (-ERR gone)", "SYSTEM: Can't Delete received messages [-ERR kept]"}},
    };
    for (const LogonCase& c : cases) check_poll(c);
}

// Kept apart from the table above because a message is stored here, while check_poll demands an
// empty Incoming folder.
TEST_F(Pop3Session, ARefusedDeleteQuoteEndsAtItsFirstCarriageReturn)
{
    const std::vector<Turn> turns = {
        turn(kApop, "+OK\r\n"), turn("STAT", "+OK 1 100\r\n"),
        retr(1, kPlain), turn("DELE 1", "-ERR locked\rX-Injected: yes\r\n"), turn("QUIT", "+OK\r\n")};
    Poll poll = poll_with(kGreeting, turns);
    EXPECT_EQ(poll.commands, commands_of(turns));
    std::vector<std::string> log = queue.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].find('\r'), std::string::npos) << log[1];
    // " [-ERR locked]" is 14 characters long, so this compares the very end of the line: the
    // closing bracket must come right after the quoted text.
    EXPECT_EQ(log[1].substr(log[1].size() - 14), " [-ERR locked]");
}

// With the threshold at errors only, the receipt is logged just when logPop3Retrievals is set. The
// setting affects the log alone: the message is fetched and stored both times.
TEST_F(Pop3Session, ReceiptLevelFollowsLogPop3Retrievals)
{
    for (uint32_t logRetrievals : {0u, 1u}) {
        SCOPED_TRACE(logRetrievals);
        // A folder for each round, so that the second round's log and file count do not include
        // the first's.
        QueueFolder folder;
        std::vector<ScriptedReply> replies;
        const std::vector<Turn> turns = {turn(kApop, "+OK\r\n"), turn("STAT", "+OK 1 100\r\n"),
                                         retr(1, kPlain), turn("DELE 1", "+OK\r\n"),
                                         turn("QUIT", "+OK\r\n")};
        for (const Turn& t : turns) replies.push_back(t.reply);
        ScriptedPop3Server server(kGreeting, replies);
        pop3_test::configure_mailbox(kHost, server.port(), kUser, kPass);
        emq_config.logPop3Retrievals = logRetrievals;
        emq_config.logThreshold = 3;   // LogLevel: errors only
        // The outcome pointer may be null; the poll must then work the same and return its result.
        EXPECT_EQ(emq_pop3_poll(nullptr), 1);
        EXPECT_EQ(folder.received().size(), 1u);
        std::vector<std::string> expected;
        if (logRetrievals) expected.push_back(receipt_line(folder, 1, kPlain));
        EXPECT_EQ(folder.log(), expected);
    }
}

// Runs the whole session instead of the bare poll and reads the state it leaves in the table.
// Together with the tables above this gives the mapping: outcome 0 shows as COMPLETE, with or
// without messages, 1 as FAILED and -1 as ERROR. A busy server is thus told apart from a refused
// password.
TEST_F(Pop3Session, TheSessionTableShowsThePollsOutcome)
{
    struct Case {
        const char* what;
        std::string greeting;
        std::vector<Turn> turns;
        int state;
    };
    const Case cases[] = {
        {"messages fetched", kGreeting,
         {turn(kApop, "+OK\r\n"), turn("STAT", "+OK 1 100\r\n"), retr(1, kPlain),
          turn("DELE 1", "+OK\r\n"), turn("QUIT", "+OK\r\n")},
         EMQ_STATE_COMPLETE},
        {"empty mailbox", kGreeting,
         {turn(kApop, "+OK\r\n"), turn("STAT", "+OK 0 0\r\n"), turn("QUIT", "+OK\r\n")},
         EMQ_STATE_COMPLETE},
        {"server busy", "-ERR busy\r\n", {}, EMQ_STATE_FAILED},
        {"password refused", "+OK ready\r\n",
         {turn("USER mrose", "+OK\r\n"), turn("PASS tanstaafl", "-ERR [AUTH] failed\r\n")},
         EMQ_STATE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ScriptedReply> replies;
        for (const Turn& t : c.turns) replies.push_back(t.reply);
        ScriptedPop3Server server(c.greeting, replies);
        pop3_test::configure_mailbox(kHost, server.port(), kUser, kPass);
        EXPECT_EQ(pop3_test::run_session_and_read_state(), c.state);
    }
    // The server that is down has no script to play, so this case stands outside the table.
    ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    pop3_test::configure_mailbox(kHost, closed.text(), kUser, kPass);
    EXPECT_EQ(pop3_test::run_session_and_read_state(), EMQ_STATE_ERROR) << "server down";
}

}  // namespace
