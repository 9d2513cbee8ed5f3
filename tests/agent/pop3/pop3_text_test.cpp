// The text work of the poll: the status line of a command, the APOP time stamp, and the
// recipient that the receipt's log line names.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/conn/connection.h"
#include "agent/pop3/pop3_session.h"
#include "agent/pop3/pop3_text.h"

namespace {

// A connection over memory: reads come from `input` (then end as a closed socket does),
// writes are recorded.
struct MemoryServer {
    Connection conn;   // first member: the driver finds the record from the connection
    std::string input;
    size_t readAt = 0;
    std::string written;
    bool failWrites = false;
};

// Only the mode changes; input and written stay available for checks after the close.
int memory_close(Connection* conn)
{
    conn->mode = CONN_CLOSED;
    return 0;
}

int memory_read(Connection* conn, char* buffer, int size)
{
    MemoryServer* server = reinterpret_cast<MemoryServer*>(conn);
    // Old read flags are cleared first, so that after the call they describe this read alone.
    conn->status &= ~static_cast<uint32_t>(CONN_EOF | CONN_READ_ERROR);
    size_t left = server->input.size() - server->readAt;
    if (left == 0) {
        conn->status |= CONN_EOF;
        return -1;
    }
    // Hands out no more than the caller asked for: with 10 bytes left and a size of 4, successive
    // calls return 4, 4 and 2, and the next one reports the end with -1 and CONN_EOF.
    size_t count = left < static_cast<size_t>(size) ? left : static_cast<size_t>(size);
    memcpy(buffer, server->input.data() + server->readAt, count);
    server->readAt += count;
    return static_cast<int>(count);
}

// Takes the whole block or nothing. With failWrites set, it raises CONN_WRITE_ERROR and leaves
// written untouched, so a test can tell exactly what got through.
int memory_write(Connection* conn, const char* data, int size)
{
    MemoryServer* server = reinterpret_cast<MemoryServer*>(conn);
    conn->status &= ~static_cast<uint32_t>(CONN_WRITE_ERROR);
    if (server->failWrites) {
        conn->status |= CONN_WRITE_ERROR;
        return -1;
    }
    server->written.append(data, static_cast<size_t>(size));
    return size;
}

// An array of one lets the name convert directly to the pointer stored in conn.driver.
const ConnDriver memory_driver[1] = {{memory_close, memory_read, memory_write, nullptr}};

void open_memory(MemoryServer* server, const std::string& input)
{
    // Initialisation comes first so that it cannot undo the driver and mode set afterwards.
    emq_conn_init(&server->conn);
    server->conn.driver = memory_driver;
    server->conn.mode = CONN_SOCKET;
    server->input = input;
}

// A null text and an empty one are different expectations: null means the call must hand back a
// null pointer, while "" means a reply was read but had nothing after its status.
struct CommandCase {
    const char* what;
    const char* reply;
    int result;
    const char* text;   // none: no text
};

// Pins down the three results: 0 for a reply starting with +OK, 1 for another complete line, and
// -1 when the input ends before a line is complete. A positive reply loses its status and the
// blanks after it, so "+OK 2 320" gives "2 320", while a negative one keeps its -ERR and loses
// only the leading blanks.
TEST(Pop3Command, ReadsTheStatusOfOneReply)
{
    const CommandCase cases[] = {
        {"positive", "+OK 2 320\r\n", 0, "2 320"},
        {"positive in any case, blanks around", "  \t+ok \t maildrop ready\r\n", 0, "maildrop ready"},
        {"positive without text", "+OK\r\n", 0, ""},
        {"only the first three characters count", "+OKAY\r\n", 0, "AY"},
        {"negative", "-ERR no such message\r\n", 1, "-ERR no such message"},
        {"negative after blanks", "\t -ERR locked\r\n", 1, "-ERR locked"},
        {"anything else is negative", "* what\r\n", 1, "* what"},
        {"line end without carriage return", "+OK fine\n", 0, "fine"},
        {"no complete line", "+OK half", -1, nullptr},
        {"nothing", "", -1, nullptr},
    };
    for (const CommandCase& c : cases) {
        MemoryServer server;
        open_memory(&server, c.reply);
        // Starting from a non-null dummy proves that the call itself resets the pointer when there
        // is no text to return.
        char* text = reinterpret_cast<char*>(1);
        // A null format means that no command is sent and just a reply is read.
        EXPECT_EQ(emq_pop3_command(&server.conn, &text, nullptr), c.result) << c.what;
        if (c.text)
            EXPECT_STREQ(text, c.text) << c.what;
        else
            EXPECT_EQ(text, nullptr) << c.what;
        EXPECT_EQ(server.written, "") << c.what << ": nothing is sent without a command";
    }
}

TEST(Pop3Command, SendsTheFormattedCommandBeforeReading)
{
    MemoryServer server;
    open_memory(&server, "+OK 120 octets\r\n");
    char* text = nullptr;
    EXPECT_EQ(emq_pop3_command(&server.conn, &text, "RETR %d\r\n", 12), 0);
    EXPECT_EQ(server.written, "RETR 12\r\n");
    EXPECT_STREQ(text, "120 octets");
}

// Text queued earlier goes out ahead of the formatted part, so a command can be built in pieces
// and finished with the CRLF here. The null text argument shows that a caller may ignore the
// reply's text.
TEST(Pop3Command, SendsWhatIsPendingInTheOutputBuffer)
{
    MemoryServer server;
    open_memory(&server, "+OK\r\n");
    emq_conn_puts(&server.conn, "APOP user digest");
    EXPECT_EQ(emq_pop3_command(&server.conn, nullptr, "\r\n"), 0);
    EXPECT_EQ(server.written, "APOP user digest\r\n");
}

// The waiting +OK must not be mistaken for an answer to a command that never went out; readAt
// staying at 0 shows that the reply was left alone.
TEST(Pop3Command, AFailedSendReadsNothing)
{
    MemoryServer server;
    open_memory(&server, "+OK\r\n");
    server.failWrites = true;
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(emq_pop3_command(&server.conn, &text, "STAT\r\n"), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(server.readAt, 0u);
}

// The stamp runs from the first '<' through the next '>', both included, or to the end of the
// greeting when no '>' follows. A '>' ahead of the first '<' does not matter, and a null greeting
// gives null like one without a stamp.
TEST(Pop3Timestamp, TakesTheFirstAngleBracketedText)
{
    struct Case {
        const char* greeting;
        const char* timestamp;   // none: no time stamp
    } cases[] = {
        {"POP3 server ready <1896.697170952@dbc.mtview.ca.us>",
         "<1896.697170952@dbc.mtview.ca.us>"},
        {"ready <a@b> and <c@d>", "<a@b>"},
        {"ready <unterminated stamp", "<unterminated stamp"},
        {"a > before <x@y> counts not", "<x@y>"},
        {"<>", "<>"},
        {"no stamp here", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        char* stamp = emq_pop3_apop_timestamp(c.greeting);
        if (c.timestamp)
            EXPECT_STREQ(stamp, c.timestamp) << c.greeting;
        else
            EXPECT_EQ(stamp, nullptr) << c.greeting;
        // The stamp is a heap copy owned by the caller; free accepts the null of the cases without
        // one.
        free(stamp);
    }
    EXPECT_EQ(emq_pop3_apop_timestamp(nullptr), nullptr);
}

struct RecipientCase {
    const char* what;
    const char* message;     // as written into the Received file
    const char* recipient;   // none: no suffix
};

// Feeds the message in blocks of every size from 1 byte up to whole, as the file's writes may
// split it anywhere.
void expect_recipient(const RecipientCase& c)
{
    std::string message = c.message;
    // Sizes go from 1 to 8 and then double while they do not exceed the message. A message of 100
    // bytes is last fed in blocks of 64, that is as 64 and 36 bytes.
    for (size_t block = 1; block <= message.size(); block = block < 8 ? block + 1 : block * 2) {
        // Each block size starts with fresh taps, so nothing captured in the previous round can
        // make this one pass.
        Pop3ReceiptTaps taps;
        emq_pop3_taps_init(&taps);
        for (size_t at = 0; at < message.size(); at += block) {
            size_t n = std::min(block, message.size() - at);
            emq_tap_feed(&taps.header, 0, message.data() + at, static_cast<int>(n));
        }
        const char* recipient = emq_pop3_original_recipient(&taps);
        if (c.recipient)
            EXPECT_STREQ(recipient, c.recipient) << c.what << ", blocks of " << block;
        else
            EXPECT_EQ(recipient, nullptr) << c.what << ", blocks of " << block << ": " << recipient;
    }
}

// The cases fix the order of preference. Only lines after the first empty line count, and there a
// recipient field beats a To: line, even one that comes earlier. An empty Final-Recipient still
// shuts out To:, giving no name at all. The address type up to the semicolon is dropped, and a To:
// line counts only if it holds an address.
TEST(Pop3Recipient, NamesTheRecipientADeliveryReportSpeaksOf)
{
    const RecipientCase cases[] = {
        {"Final-Recipient of a delivery status report",
         "From: MAILER-DAEMON@relay.example\r\nTo: agent@here.example\r\n"
         "Subject: Undelivered Mail\r\n\r\nThis is the mail system.\r\n\r\n"
         "Reporting-MTA: dns; relay.example\r\n\r\n"
         "Final-Recipient: rfc822; lost@there.example\r\nAction: failed\r\n",
         "lost@there.example"},
        {"Original-Recipient counts too",
         "Subject: report\r\n\r\nOriginal-Recipient: rfc822;first@there.example\r\n"
         "Final-Recipient: rfc822; second@there.example\r\n",
         "first@there.example"},
        {"field name in any case, no address type",
         "Subject: report\r\n\r\nfinal-recipient:   \t plain@there.example\r\n",
         "plain@there.example"},
        {"a Final-Recipient in the message's own header is not looked at",
         "Final-Recipient: rfc822; header@there.example\r\nSubject: x\r\n\r\nbody\r\n", nullptr},
        {"a To: line of the returned message in the body",
         "To: agent@here.example\r\nSubject: returned\r\n\r\n--- original message ---\r\n"
         "From: agent@here.example\r\nTo: \"Lost One\" <lost@there.example>\r\n\r\nhi\r\n",
         "lost@there.example"},
        {"a To: line right after the empty line",
         "Subject: returned\r\n\r\nTo: <next@there.example>\r\n", "next@there.example"},
        {"a Final-Recipient wins over a To: line before it",
         "Subject: r\r\n\r\nTo: other@there.example\r\nFinal-Recipient: rfc822; dsn@there.example\r\n",
         "dsn@there.example"},
        {"an empty Final-Recipient gives no suffix, whatever To: says",
         "Subject: r\r\n\r\nFinal-Recipient:\r\nTo: other@there.example\r\n", nullptr},
        {"a body To: without an address gives no suffix",
         "Subject: r\r\n\r\nTo: undisclosed recipients\r\n", nullptr},
        {"a plain message names nobody",
         "From: a@b.example\r\nTo: c@d.example\r\n\r\nHello.\r\n", nullptr},
        {"a message without a body names nobody", "To: c@d.example\r\n", nullptr},
    };
    for (const RecipientCase& c : cases) expect_recipient(c);
}

// The address has 154 characters, well over the limit. The 127 captured bytes are the blank after
// the colon and 126 letters, so 126 letters remain once the blank is skipped.
TEST(Pop3Recipient, CapturesAtMost127Bytes)
{
    std::string address = std::string(140, 'a') + "@there.example";
    std::string message = "Subject: r\r\n\r\nFinal-Recipient: " + address + "\r\n";
    Pop3ReceiptTaps taps;
    emq_pop3_taps_init(&taps);
    emq_tap_feed(&taps.header, 0, message.data(), static_cast<int>(message.size()));
    const char* recipient = emq_pop3_original_recipient(&taps);
    ASSERT_NE(recipient, nullptr);
    // The capture starts at the blank after the colon, which is skipped afterwards.
    EXPECT_EQ(std::string(recipient), std::string(126, 'a'));
}

}  // namespace
