// Queue files replayed through the command interpreter: the exact replies and envelopes.
#include <gtest/gtest.h>

#include <string>

#include "agent/smtp/interpreter.h"
#include "replay.h"

namespace {

const std::string k354 = "354 Start mail input; end with <CRLF>.<CRLF>\r\n";
const std::string kEhlo =
    "250-Post.Rider pleased to meet you\r\n250-DSN\r\n250-ETRN\r\n250-8BITMIME\r\n250-SIZE\r\n250-AUTH\r\n"
    "250 PIPELINING\r\n";
const std::string kHelo = "250 Post.Rider pleased to meet you\r\n";
const std::string kMessage = "Subject: hi\r\n\r\n..dotted line\r\nbody\r\n.\r\nQUIT\r\n";

struct ReplayCase {
    const char* name;
    std::string file;
    int result;
    std::string transcript;
    std::string envelope;
    std::string rest;   // what stays unread in the file
};

// Shown by name in test listings and failures.
void PrintTo(const ReplayCase& c, std::ostream* out) { *out << c.name; }

class Replay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(Replay, ExactRepliesAndEnvelope) {
    const ReplayCase& c = GetParam();
    for (size_t chunk : {(size_t)1, (size_t)5, (size_t)64, (size_t)-1}) {
        ReplayRun run = replay(c.file, chunk);
        EXPECT_EQ(run.result, c.result) << "chunk " << chunk;
        EXPECT_EQ(run.transcript, c.transcript) << "chunk " << chunk;
        EXPECT_EQ(run.envelope, c.envelope) << "chunk " << chunk;
        EXPECT_EQ(run.rest, c.rest) << "chunk " << chunk;
    }
}

const char kNoRouting[] = "hosts=(none) port=(none) tout=0 user=(none) pass=(none) etrn=(none)";

INSTANTIATE_TEST_SUITE_P(
    QueueFiles, Replay,
    ::testing::Values(
        ReplayCase{"Plain",
                   "HELO client.example\r\nMAIL FROM:<a@b.org>\r\nRCPT TO:<c@d.org>\r\nRCPT TO:<e@f.org>\r\nDATA\r\n" + kMessage,
                   0x1000,
                   kHelo + "250 Sender Ok\r\n250 Recipient Ok\r\n250 Recipient Ok\r\n" + k354,
                   std::string("near=\"client.example\" ") + kNoRouting +
                       " | from a@b.org flags=0x0 | to e@f.org flags=0x0 | to c@d.org flags=0x0",
                   kMessage},
        ReplayCase{"EhloWithEveryParameter",
                   "EHLO me\r\nMAIL FROM:<> SIZE=1234 BODY=8BITMIME RET=HDRS ENVID=QQ123 AUTH=<>\r\n"
                   "RCPT TO:<x@y.example> NOTIFY=SUCCESS,DELAY ORCPT=rfc822;x@y.example\r\nDATA\r\nbody\r\n.\r\n",
                   0x1000,
                   kEhlo + "250 Sender Ok\r\n250 Recipient Ok\r\n" + k354,
                   std::string("near=\"me\" ") + kNoRouting +
                       " | from @ flags=0x19a0 extra=<> size=1234 envid=QQ123"
                       " | to x@y.example flags=0x1c extra=rfc822;x@y.example",
                   "body\r\n.\r\n"},
        ReplayCase{"RoutingAndCredentialLines",
                   "HOST first.example\r\nHOST mx1.example;mx2.example:2525\r\nPORT 587\r\nTOUT 30000\r\nUSER bob\r\n"
                   "PASS  two blanks \r\nETRN  queue.example\r\nNOOP\r\nHELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n",
                   0x1000,
                   "250 HOST/PORT accepted\r\n250 HOST/PORT accepted\r\n250 HOST/PORT accepted\r\n250 TIMEOUT accepted\r\n"
                   "250 USER/PASS accepted\r\n250 USER/PASS accepted\r\n250 ETRN accepted\r\n250 No Operation\r\n" +
                       kHelo + "250 Sender Ok\r\n250 Recipient Ok\r\n" + k354,
                   "near=\"x\" hosts=\"mx1.example;mx2.example:2525\" port=\"587\" tout=30000 user=\"bob\""
                   " pass=\" two blanks \" etrn=\"queue.example\" | from a@b flags=0x0 | to c@d flags=0x0",
                   ""},
        ReplayCase{"EmptyPasswordAndZeroTimeout",
                   "PASS \r\nTOUT 0\r\nHELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n", 0x1000,
                   "250 USER/PASS accepted\r\n250 TIMEOUT accepted\r\n" + kHelo + "250 Sender Ok\r\n250 Recipient Ok\r\n" + k354,
                   "near=\"x\" hosts=(none) port=(none) tout=0 user=(none) pass=\"\" etrn=(none) | from a@b flags=0x0"
                   " | to c@d flags=0x0",
                   ""},
        ReplayCase{"EtrnAfterHelo",
                   "HELO x\r\nETRN d.example\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n", 0x1000,
                   kHelo + "250 ETRN accepted\r\n250 Sender Ok\r\n250 Recipient Ok\r\n" + k354,
                   "near=\"x\" hosts=(none) port=(none) tout=0 user=(none) pass=(none) etrn=\"d.example\""
                   " | from a@b flags=0x0 | to c@d flags=0x0",
                   ""},
        ReplayCase{"RsetStartsAgain",
                   "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<old@d>\r\nRSET\r\nMAIL FROM:<c@d>\r\nRCPT TO:<e@f>\r\nDATA\r\n",
                   0x1000,
                   kHelo + "250 Sender Ok\r\n250 Recipient Ok\r\n250 Reset done\r\n250 Sender Ok\r\n250 Recipient Ok\r\n" + k354,
                   std::string("near=\"x\" ") + kNoRouting + " | from c@d flags=0x0 | to e@f flags=0x0", ""},
        ReplayCase{"SecondEhloResetsTheEnvelope",
                   "EHLO one\r\nMAIL FROM:<a@b>\r\nEHLO two\r\nMAIL FROM:<c@d>\r\nRCPT TO:<e@f>\r\nDATA\r\n", 0x1000,
                   kEhlo + "250 Sender Ok\r\n" + kEhlo + "250 Sender Ok\r\n250 Recipient Ok\r\n" + k354,
                   std::string("near=\"two\" ") + kNoRouting + " | from c@d flags=0x0 | to e@f flags=0x0", ""},
        ReplayCase{"LowerCaseAndBareLineFeeds",
                   "helo x\nmail from:<A@B>\nrcpt to:<C@D>\ndata\nmsg\n.\n", 0x1000,
                   kHelo + "250 Sender Ok\r\n250 Recipient Ok\r\n" + k354,
                   std::string("near=\"x\" ") + kNoRouting + " | from A@B flags=0x0 | to C@D flags=0x0", "msg\n.\n"},
        ReplayCase{"SourceRoute",
                   "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<@r1.example,@r2.example:u@d.example>\r\nDATA\r\n", 0x1000,
                   kHelo + "250 Sender Ok\r\n250 Recipient Ok\r\n" + k354,
                   std::string("near=\"x\" ") + kNoRouting + " | from a@b flags=0x0 | to u@d.example flags=0x0", ""},
        ReplayCase{"QuitBeforeData",
                   "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nQUIT\r\n", 4,
                   kHelo + "250 Sender Ok\r\n250 Recipient Ok\r\n221 Post.Rider Service closing transmission channel\r\n",
                   std::string("near=\"x\" ") + kNoRouting, ""},
        ReplayCase{"NulInsideMessageDataStays",
                   "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n" + std::string("a\0b\r\n.\r\n", 8), 0x1000,
                   kHelo + "250 Sender Ok\r\n250 Recipient Ok\r\n" + k354,
                   std::string("near=\"x\" ") + kNoRouting + " | from a@b flags=0x0 | to c@d flags=0x0",
                   std::string("a\0b\r\n.\r\n", 8)}),
    [](const ::testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.name); });

TEST(ReplayDetails, LastReplyIsThe354AndNoLineIsCurrent) {
    ReplayRun run = replay("HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\nbody\r\n.\r\n");
    EXPECT_EQ(run.lastReply, "354 Start mail input; end with <CRLF>.<CRLF>");
    EXPECT_EQ(run.currentLine, "DATA");
}

TEST(ReplayDetails, MaskAllowsNoAuthInAQueueFile) {
    ReplayRun run = replay("EHLO x\r\nAUTH LOGIN\r\n");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.lastReply, "503 Bad sequence of commands [AUTH LOGIN]");
}

TEST(ReplyText, Cases) {
    EXPECT_STREQ(emq_reply_text("250-mx.example Hello"), "mx.example Hello");
    EXPECT_STREQ(emq_reply_text("  250 ok"), "ok");
    EXPECT_EQ(emq_reply_text("250"), nullptr);
    EXPECT_EQ(emq_reply_text("250 "), nullptr);
    EXPECT_EQ(emq_reply_text("250x"), nullptr);
    EXPECT_EQ(emq_reply_text("hello"), nullptr);
    EXPECT_EQ(emq_reply_text(nullptr), nullptr);
}

TEST(MaskSecret, Cases) {
    struct Case {
        const char* line;
        const char* masked;
    } cases[] = {
        {"PASS secret", "PASS *"},
        {"pass  two words", "pass *"},
        {"USER bob", "USER *"},
        {"PASSx", "PASS*"},
        {"PASS", "PASS"},
        {"AUTH PLAIN AGJvYgBzZWNyZXQ=", "AUTH PLAIN *"},
        {"AUTH LOGIN", "AUTH LOGIN"},
        {"MAIL FROM:<a@b>", "MAIL FROM:<a@b>"},
        {"HOST mx.example", "HOST mx.example"},
    };
    for (const Case& c : cases) {
        char line[64];
        strcpy(line, c.line);
        emq_smtp_mask_secret(line);
        EXPECT_STREQ(line, c.masked) << c.line;
    }
}

}  // namespace
