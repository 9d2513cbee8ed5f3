// The SMTP client against a scripted server (what no real server does, and the exact command
// sequences of the fallbacks) and against a file peer (writing a queue file).
#include <gtest/gtest.h>

#include <stdio.h>
#include <windows.h>

#include <string>

#include "agent/conn/transports.h"
#include "agent/smtp/interpreter.h"
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/text_lexers.h"
#include "fake_smtp.h"
#include "replay.h"

namespace {

// The body is already in wire form: the text line ".leading dot" carries its doubled dot, and the
// lone dot that ends the message is part of the string. Tests compare it byte for byte with what
// the server received, so a client that removed or added a dot would fail them.
const std::string kMessage = "Subject: test\r\n\r\n..leading dot\r\nline two\r\n.\r\n";
// The order SIZE, BODY on the MAIL line differs from the order in which the client writes them, so
// the tests also show that parameters are rebuilt rather than copied. The QUIT after the message
// is a marker: it must still be unread when the message has been sent.
const std::string kFile =
    "HELO client.example\r\n"
    "MAIL FROM:<a@b.org> SIZE=123 BODY=8BITMIME RET=HDRS ENVID=E1\r\n"
    "RCPT TO:<c@d.org> NOTIFY=FAILURE ORCPT=rfc822;c@d.org\r\n"
    "DATA\r\n" + kMessage + "QUIT\r\n";

// A queue file replayed into a transaction, its connection standing at the message.
struct QueuedMessage {
    // Declared before the connection it is attached to, so it is destroyed after it.
    MemoryPeer file;
    Connection source;
    SmtpTransaction tx;

    explicit QueuedMessage(const std::string& content) : file(content) {
        file.attach(&source);
        start_transaction(&tx);
        // Replaying reads only the envelope. It stops behind the DATA line, leaving the message in
        // the source for emq_smtp_send, or at QUIT when the file holds no message, as in the ETRN
        // test.
        int replayed = emq_smtp_replay(&tx, &source, SMTP_STOP_AT_FIRST_ERROR, nullptr);
        // A fatal ASSERT cannot be used in a constructor, because it expands to a return with a
        // value. After a failure here the test therefore goes on with whatever envelope was read.
        EXPECT_TRUE(replayed == SMTP_SERVE_DATA || replayed == SMTP_SERVE_QUIT) << replayed;
    }
    ~QueuedMessage() { emq_smtp_free(&tx); }

    // Call it between construction and send(). The files used with it have no USER or PASS line,
    // so the replay has left no credentials of its own.
    void credentials(const char* user, const char* pass) {
        tx.credentials.user = emq_strdup(user);
        tx.credentials.pass = emq_strdup(pass);
    }

    // Delivers to the fake server; `old` makes the connection 31 minutes old at once.
    int send(FakeSmtp& fake, uint32_t flags = SMTP_SEND_TO_SERVER, bool old = false) {
        // Starting comes first because spec() reads the server object that start() creates.
        // Replies must be queued before this point, since the session may use them at once.
        fake.start();
        Connection peer;
        EXPECT_EQ(emq_tcp_connect(&peer, fake.spec().c_str(), "25"), 0);
        // Moves the creation time back by 31 * 60 * 1000 = 1,860,000 ms, so an age limit can be
        // tested without waiting for it.
        if (old) peer.created -= 31u * 60u * 1000u;
        int result = emq_smtp_send(&tx, &peer, &source, flags);
        // Closing before joining matters: after a failure without QUIT the fake server is still
        // waiting for input, and only the closed connection ends its session. Once joined, its
        // recorded lines and data are complete.
        emq_conn_close(&peer);
        fake.join();
        return result;
    }

    // The one line the client left for the delivery log.
    std::string report() const { return std::string(source.out, (size_t)source.outUsed); }
    // The client reads ahead in blocks, so the rest of the file lies in two places: bytes buffered
    // in the connection but not consumed, and bytes the peer has not handed over yet. Joined in
    // this order they give the file's remaining text.
    std::string unread() const {
        return std::string(source.in + source.inConsumed, (size_t)(source.inFilled - source.inConsumed)) + file.unread();
    }
};

TEST(ClientDialogue, EveryAnnouncedParameterIsSent) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    // Five extensions are announced, but ENHANCEDSTATUSCODES and HELP leave no bit in the
    // capabilities checked below.
    fake.on("EHLO", "250-fake.example hello\r\n250-DSN\r\n250-SIZE 100000\r\n250-8BITMIME\r\n250-ENHANCEDSTATUSCODES\r\n250 HELP\r\n");
    EXPECT_EQ(m.send(fake), SMTP_DELIVERED);
    EXPECT_EQ(fake.commands(),
              "EHLO client.example\r\n"
              "MAIL FROM:<a@b.org> BODY=8BITMIME SIZE=123 RET=HDRS ENVID=E1\r\n"
              "RCPT TO:<c@d.org> NOTIFY=FAILURE ORCPT=rfc822;c@d.org\r\n"
              "DATA\r\nQUIT\r\n");
    EXPECT_EQ(fake.data, kMessage) << "the wire form goes out unchanged";
    EXPECT_EQ(m.report(), "250 2.0.0 queued as 4711\r\n");
    EXPECT_EQ(m.unread(), "QUIT\r\n") << "nothing after the terminator is read";
    EXPECT_STREQ(m.tx.far.name, "fake.example");
    // Only the first line of the EHLO reply is kept, with its code and hyphen but without the line
    // end.
    EXPECT_STREQ(m.tx.far.heloReply, "250-fake.example hello");
    EXPECT_EQ(m.tx.far.capabilities, (uint32_t)(PARAM_DSN | PARAM_SIZE | PARAM_8BITMIME));
    EXPECT_EQ(m.tx.far.maxSize, 100000);
}

// A 5xx to EHLO is taken as a server without extensions. The HELO that follows announces nothing,
// so SIZE, BODY, RET, ENVID, NOTIFY and ORCPT from the file are all left out and the delivery
// still succeeds.
TEST(ClientDialogue, EhloRefusedFallsBackToHeloWithoutParameters) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    fake.on("EHLO", "502 5.5.1 not here\r\n");
    EXPECT_EQ(m.send(fake), SMTP_DELIVERED);
    EXPECT_EQ(fake.commands(),
              "EHLO client.example\r\nHELO client.example\r\nMAIL FROM:<a@b.org>\r\nRCPT TO:<c@d.org>\r\nDATA\r\nQUIT\r\n");
}

// A 4xx says the server is unavailable for now, not that it lacks EHLO. The client says QUIT,
// passes the server's own line on to the log and leaves the message for a later attempt.
TEST(ClientDialogue, TemporaryEhloRefusalIsNotRetriedWithHelo) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    fake.on("EHLO", "421 4.3.2 shutting down\r\n");
    EXPECT_EQ(m.send(fake), SMTP_RETRY);
    EXPECT_EQ(fake.commands(), "EHLO client.example\r\nQUIT\r\n");
    EXPECT_EQ(m.report(), "421 4.3.2 shutting down\r\n");
}

TEST(ClientDialogue, GreetingRefusals) {
    {
        QueuedMessage m(kFile);
        FakeSmtp fake;
        fake.greeting = "554 go away\r\n";
        EXPECT_EQ(m.send(fake), SMTP_FAILED);
        EXPECT_EQ(m.report(), "554 go away\r\n");
    }
    {
        QueuedMessage m(kFile);
        FakeSmtp fake;
        // A reply continues while a hyphen follows its code. If the client took the first line for
        // the whole greeting, it would read the second one as the answer to EHLO.
        fake.greeting = "220-first line\r\n220 second line\r\n";
        EXPECT_EQ(m.send(fake), SMTP_DELIVERED);
        EXPECT_STREQ(m.tx.far.name, "fake.example") << "the EHLO reply names the server last";
    }
}

// The server lists PLAIN before LOGIN, yet the client picks LOGIN. The first credential goes on
// the AUTH line itself, so a single 334 challenge is enough to finish the exchange.
TEST(ClientAuth, OnlyMechanismsOfTheTableAreTried) {
    QueuedMessage m(kFile);
    m.credentials("relay-user", "relay-pass");
    FakeSmtp fake;
    fake.on("EHLO", "250-fake.example\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE\r\n");
    fake.on("AUTH", "334 UGFzc3dvcmQ6\r\n");
    // A credential line starts with no known command word, so the fake server looks its reply up
    // under "*".
    fake.on("*", "235 2.7.0 welcome\r\n");
    EXPECT_EQ(m.send(fake), SMTP_DELIVERED);
    ASSERT_GE(fake.lines.size(), 3u);
    EXPECT_EQ(fake.lines[1], "AUTH LOGIN cmVsYXktdXNlcg==");
    EXPECT_EQ(fake.lines[2], "cmVsYXktcGFzcw==");
    // SIZE was announced without a limit and is still sent, while BODY, RET and ENVID were not
    // announced and are dropped.
    EXPECT_EQ(fake.lines[3], "MAIL FROM:<a@b.org> SIZE=123");
    // Two mechanisms are announced but just one bit is set, so PLAIN is not recorded at all.
    EXPECT_EQ(m.tx.far.mechanisms, 0x08u);
    EXPECT_STREQ(m.tx.far.authLine, "250-AUTH PLAIN LOGIN");
}

// LOGIN is announced twice, once in the form with an equals sign, and stands before CRAM-MD5. The
// client's own preference decides, not the server's order.
TEST(ClientAuth, CramMd5IsPreferred) {
    QueuedMessage m(kFile);
    m.credentials("tim", "tanstaaftanstaaf");
    FakeSmtp fake;
    fake.on("EHLO", "250-fake.example\r\n250-AUTH=LOGIN\r\n250 AUTH LOGIN CRAM-MD5 x.y/z\r\n");
    // The example exchange of RFC 2195.
    fake.on("AUTH", "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n");
    fake.on("*", "235 ok\r\n");
    EXPECT_EQ(m.send(fake), SMTP_DELIVERED);
    EXPECT_EQ(fake.lines[1], "AUTH CRAM-MD5");
    // The answer is a fixed string because CRAM-MD5 computes a keyed digest of the challenge, and
    // both challenge and password are fixed here.
    EXPECT_EQ(fake.lines[2], "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
    EXPECT_EQ(m.tx.far.mechanisms, 0x48u);
}

// With no usable mechanism the client does not give up before trying: it sends MAIL without AUTH,
// and the server's 530 becomes the result and the logged line.
TEST(ClientAuth, OnlyPlainAnnouncedMeansNoAuthAndMailDecides) {
    QueuedMessage m(kFile);
    m.credentials("u", "p");
    FakeSmtp fake;
    fake.on("EHLO", "250-fake.example\r\n250 AUTH PLAIN\r\n");
    fake.on("MAIL", "530 5.7.0 authentication required\r\n");
    EXPECT_EQ(m.send(fake), SMTP_FAILED);
    EXPECT_EQ(fake.commands(), "EHLO client.example\r\nMAIL FROM:<a@b.org>\r\nQUIT\r\n");
    EXPECT_EQ(m.report(), "530 5.7.0 authentication required\r\n");
}

TEST(ClientAuth, RefusedMailStartsAuthenticationThenEtrnAndMailAgain) {
    QueuedMessage m("HELO c\r\nETRN queue.example\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n" + kMessage);
    m.credentials("u", "p");
    FakeSmtp fake;
    fake.on("EHLO", "250-fake.example\r\n250 AUTH LOGIN\r\n");
    // Queued once, so the first MAIL is refused and the second, sent after authentication, gets
    // the default 250.
    fake.on("MAIL", "530 5.7.0 authentication required\r\n");
    fake.on("AUTH", "334 UGFzc3dvcmQ6\r\n");
    fake.on("*", "235 ok\r\n");
    // Without the AUTH_FIRST flag the client starts unauthenticated and turns to AUTH only after
    // the 530. It then repeats ETRN and MAIL, but not EHLO.
    EXPECT_EQ(m.send(fake, SMTP_SEND_TO_SERVER & ~(uint32_t)SMTP_SEND_AUTH_FIRST), SMTP_DELIVERED);
    EXPECT_EQ(fake.commands(),
              "EHLO c\r\nETRN queue.example\r\nMAIL FROM:<a@b>\r\nAUTH LOGIN dQ==\r\ncA==\r\n"
              "ETRN queue.example\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\nQUIT\r\n");
}

// The 535 does not end the session. MAIL is still tried, and it is the refusal of MAIL that sets
// the result and reaches the log.
TEST(ClientAuth, WrongPasswordIsPermanent) {
    QueuedMessage m(kFile);
    m.credentials("u", "wrong");
    FakeSmtp fake;
    fake.on("EHLO", "250-fake.example\r\n250 AUTH LOGIN\r\n");
    fake.on("AUTH", "334 UGFzc3dvcmQ6\r\n");
    fake.on("*", "535 5.7.8 bad credentials\r\n");
    fake.on("MAIL", "530 5.7.0 authentication required\r\n");
    EXPECT_EQ(m.send(fake), SMTP_FAILED);
    EXPECT_EQ(m.report(), "530 5.7.0 authentication required\r\n");
}

// The recipient list is walked newest first, so first@d, last in the file, is offered first and
// takes the 550. With the skip flag set, the one accepted recipient is enough to go on to DATA.
TEST(ClientRecipients, RefusedRecipientWithTheSkipFlag) {
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<second@d>\r\nRCPT TO:<first@d>\r\nDATA\r\n" + kMessage);
    FakeSmtp fake;
    fake.on("RCPT", "550 5.1.1 no such user\r\n");
    fake.on("RCPT", "250 ok\r\n");
    EXPECT_EQ(m.send(fake, SMTP_SEND_TO_SERVER), SMTP_DELIVERED);
    EXPECT_EQ(fake.lines[2], "RCPT TO:<first@d>") << "list order: the newest first";
    EXPECT_EQ(fake.lines[3], "RCPT TO:<second@d>");
}

TEST(ClientRecipients, RefusedRecipientWithoutTheSkipFlagFailsForGood) {
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<x@d>\r\nRCPT TO:<y@d>\r\nDATA\r\n" + kMessage);
    FakeSmtp fake;
    fake.on("RCPT", "550 5.1.1 no such user\r\n");
    EXPECT_EQ(m.send(fake, SMTP_SEND_TO_SERVER & ~(uint32_t)SMTP_SEND_SKIP_REFUSED), SMTP_FAILED);
    // y@d, the newest, is refused and the loop ends there: x@d is never offered, and no DATA is
    // sent.
    EXPECT_EQ(fake.commands(), "EHLO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<y@d>\r\nQUIT\r\n");
    EXPECT_EQ(m.report(), "550 5.1.1 no such user\r\n");
}

// The skip flag is cleared as in the test before, but it matters for permanent refusals only. y@d
// gets the 450, x@d the default 250, and the message goes out.
TEST(ClientRecipients, TemporaryRefusalDoesNotStopTheLoop) {
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<x@d>\r\nRCPT TO:<y@d>\r\nDATA\r\n" + kMessage);
    FakeSmtp fake;
    fake.on("RCPT", "450 4.2.1 try later\r\n");
    EXPECT_EQ(m.send(fake, SMTP_SEND_TO_SERVER & ~(uint32_t)SMTP_SEND_SKIP_REFUSED), SMTP_DELIVERED);
}

// When no recipient is accepted there is no delivery, and the last refusal is the one logged: 451
// for x@d, not the earlier 450 for y@d.
TEST(ClientRecipients, AllRefused) {
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<x@d>\r\nRCPT TO:<y@d>\r\nDATA\r\n" + kMessage);
    FakeSmtp fake;
    fake.on("RCPT", "450 4.2.1 try later\r\n");
    fake.on("RCPT", "451 4.3.0 also later\r\n");
    EXPECT_EQ(m.send(fake), SMTP_RETRY);
    EXPECT_EQ(m.report(), "451 4.3.0 also later\r\n");
}

TEST(ClientData, Data250FromANetworkServerFailsForGood) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    // DATA must be answered with 354. An unexpected reply is logged behind "451 /", yet the result
    // is a permanent failure, so the result cannot be read from the logged code.
    fake.on("DATA", "250 2.0.0 fine\r\n");
    EXPECT_EQ(m.send(fake), SMTP_FAILED);
    EXPECT_EQ(m.report(), "451 /250 2.0.0 fine\r\n");
}

// Accepting DATA with 354 promises nothing; the reply after the terminator decides between
// delivery and retry. The session is still in order at that point, so QUIT follows.
TEST(ClientData, FinalReplyDecides) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    fake.on("END", "452 4.3.1 mailbox full\r\n");
    EXPECT_EQ(m.send(fake), SMTP_RETRY);
    EXPECT_EQ(m.report(), "452 4.3.1 mailbox full\r\n");
    EXPECT_EQ(fake.lines.back(), "QUIT");
}

TEST(ClientData, ConnectionDroppedInTheMiddleOfData) {
    // The body is far longer than the 100 bytes the server takes, so the connection breaks before
    // the message can be complete.
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n" + std::string(20000, 'x') + "\r\n.\r\n");
    FakeSmtp fake;
    fake.dropAfterDataBytes = 100;
    EXPECT_EQ(m.send(fake), SMTP_RETRY);
    EXPECT_EQ(m.report(), "452 Remote connection lost\r\n");
}

// The source runs dry before a lone dot. The client must not add a terminator itself, as the
// server would then accept a truncated message. Retrying would read the same file again, so the
// failure is permanent.
TEST(ClientData, MessageWithoutTerminatorFailsForGood) {
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\nno end here\r\n");
    FakeSmtp fake;
    fake.on("DATA", "354 go\r\n");
    EXPECT_EQ(m.send(fake), SMTP_FAILED);
    EXPECT_EQ(m.report(), "554 premature end of DATA\r\n");
}

TEST(ClientData, SizeLimitOfTheNearSide) {
    QueuedMessage m(kFile);
    // The limit on the near side is the client's own; this server announces no SIZE. Both the
    // declared 123 and the message itself exceed 10, so either could trip it.
    m.tx.near.maxSize = 10;
    FakeSmtp fake;
    EXPECT_EQ(m.send(fake), SMTP_FAILED);
    EXPECT_EQ(m.report(), "552 message exceeds fixed maximum size\r\n");
}

TEST(ClientCheckpoint, ResumeSendsOnlyTheRest) {
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b> TRANSID=<tx1>\r\nRCPT TO:<c@d>\r\nDATA\r\n0123456789abcdef\r\n.\r\n");
    FakeSmtp fake;
    fake.on("EHLO", "250-fake.example\r\n250 CHECKPOINT\r\n");
    // Offset 10 means the server already holds "0123456789". The client skips those ten bytes of
    // the source and sends from "abcdef" on, and leaves RCPT out because the server knows the
    // transaction.
    fake.on("MAIL", "355 10 is the transaction offset\r\n");
    EXPECT_EQ(m.send(fake), SMTP_DELIVERED);
    EXPECT_EQ(fake.commands(), "EHLO c\r\nMAIL FROM:<a@b> TRANSID=<tx1>\r\nDATA\r\nQUIT\r\n") << "no RCPT after 355";
    EXPECT_EQ(fake.data, "abcdef\r\n.\r\n");
}

// The message is 10 bytes long with its terminator, so offset 500 cannot be reached. This shows
// only after DATA was accepted; the server then reads message text, and a QUIT would become part
// of the message.
TEST(ClientCheckpoint, OffsetBeyondTheMessage) {
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b> TRANSID=<tx1>\r\nRCPT TO:<c@d>\r\nDATA\r\nshort\r\n.\r\n");
    FakeSmtp fake;
    fake.on("EHLO", "250-fake.example\r\n250 CHECKPOINT\r\n");
    fake.on("MAIL", "355 500 is the transaction offset\r\n");
    EXPECT_EQ(m.send(fake), SMTP_FAILED);
    EXPECT_EQ(m.report(), "554 premature end of DATA\r\n");
    EXPECT_EQ(fake.commands(), "EHLO c\r\nMAIL FROM:<a@b> TRANSID=<tx1>\r\nDATA\r\n") << "no QUIT after an output failure";
}

TEST(ClientCheckpoint, OffsetZeroSendsEverything) {
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b> TRANSID=<tx1>\r\nRCPT TO:<c@d>\r\nDATA\r\nwhole\r\n.\r\n");
    FakeSmtp fake;
    fake.on("EHLO", "250-fake.example\r\n250 CHECKPOINT\r\n");
    // A 355 without a number counts as offset 0, so the message is sent from its first byte.
    fake.on("MAIL", "355\r\n");
    EXPECT_EQ(m.send(fake), SMTP_DELIVERED);
    EXPECT_EQ(fake.data, "whole\r\n.\r\n");
}

// A negative offset is handled like an unexpected reply: the line is logged behind "451 /" and the
// failure is permanent.
TEST(ClientCheckpoint, NegativeOffsetIsAReplyFailure) {
    QueuedMessage m("HELO c\r\nMAIL FROM:<a@b> TRANSID=<tx1>\r\nRCPT TO:<c@d>\r\nDATA\r\nwhole\r\n.\r\n");
    FakeSmtp fake;
    fake.on("EHLO", "250-fake.example\r\n250 CHECKPOINT\r\n");
    fake.on("MAIL", "355 -5 is the offset\r\n");
    EXPECT_EQ(m.send(fake), SMTP_FAILED);
    EXPECT_EQ(m.report(), "451 /355 -5 is the offset\r\n");
}

// The greeting and the final reply are each held back for 3.5 seconds, so the test takes at least
// 7 seconds.
TEST(ClientTiming, SlowRepliesStillArrive) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    fake.greeting = "!sleep=3500;220 slow.example\r\n";
    fake.on("END", "!sleep=3500;250 finally\r\n");
    EXPECT_EQ(m.send(fake), SMTP_DELIVERED);
    EXPECT_EQ(m.report(), "250 finally\r\n");
}

TEST(ClientTiming, SilentServerOnAnOldConnectionIsRetried) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    fake.on("EHLO", "!silent");
    // The server keeps the connection open and says nothing. The connection's pretended age of 31
    // minutes lets the client give up at once, and with a text of its own, since there is no reply
    // to quote.
    EXPECT_EQ(m.send(fake, SMTP_SEND_TO_SERVER, true), SMTP_RETRY);
    EXPECT_EQ(m.report(), "451 Requested action aborted: error in processing #1\r\n");
}

// A closed connection is logged differently from a silent one, 452 instead of 451, but both lead
// to a retry.
TEST(ClientTiming, ServerClosingAfterTheGreeting) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    fake.on("EHLO", "!close");
    EXPECT_EQ(m.send(fake), SMTP_RETRY);
    EXPECT_EQ(m.report(), "452 Remote connection lost\r\n");
}

TEST(ClientMalformed, ReplyWithoutACode) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    fake.on("EHLO", "hello there, no code\r\n");
    EXPECT_EQ(m.send(fake), SMTP_FAILED);
    EXPECT_EQ(m.report(), "451 /hello there, no code\r\n");
}

// A line too long to hold is not quoted, unlike the one without a code, and leads to a retry
// instead of a permanent failure.
TEST(ClientMalformed, OverlongReplyLine) {
    QueuedMessage m(kFile);
    FakeSmtp fake;
    fake.on("EHLO", "250-" + std::string(3000, 'k') + "\r\n250 ok\r\n");
    EXPECT_EQ(m.send(fake), SMTP_RETRY);
    EXPECT_EQ(m.report(), "451 Requested action aborted: error in processing #1\r\n");
}

// The file has no MAIL, so its replay ends at QUIT. The client sends ETRN alone and reports the
// answer to it.
TEST(ClientEtrn, WithoutSenderTheEtrnReplyDecides) {
    QueuedMessage m("EHLO c\r\nETRN remote.example\r\nQUIT\r\n");
    FakeSmtp fake;
    EXPECT_EQ(m.send(fake), SMTP_DELIVERED);
    EXPECT_EQ(fake.commands(), "EHLO c\r\nETRN remote.example\r\nQUIT\r\n");
    EXPECT_EQ(m.report(), "250 queueing started\r\n");
}

// The split by domain: the client writes a queue file through a file peer.
class FilePeer : public ::testing::Test {
protected:
    std::string path;
    // The process id keeps test processes that run side by side from sharing a file. GetTempPathA
    // returns a path that ends in a backslash, so the name can be appended directly.
    void SetUp() override {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        path = std::string(base) + "client-file-peer-" + std::to_string(GetCurrentProcessId()) + ".pqf-new";
    }
    void TearDown() override { DeleteFileA(path.c_str()); }
    std::string content() {
        std::string text;
        // Binary mode keeps each CR LF as it was written, which the exact comparison needs.
        FILE* f = fopen(path.c_str(), "rb");
        // A missing file gives a text that no queue file equals, so it cannot be mistaken for an
        // empty one.
        if (!f) return "<missing>";
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
        return text;
    }
};

TEST_F(FilePeer, WritesACompleteQueueFileThatReplaysToTheSameEnvelope) {
    const std::string original =
        "HOST ignored.example\r\nUSER u\r\nPASS p\r\nEHLO client.example\r\nETRN later.example\r\n"
        "MAIL FROM:<a@b.org> SIZE=123 BODY=8BITMIME RET=FULL ENVID=E1 AUTH=<>\r\n"
        "RCPT TO:<c@d.org> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@d.org\r\nRCPT TO:<e@d.org>\r\nDATA\r\n" +
        kMessage + "QUIT\r\n";
    QueuedMessage m(original);
    m.tx.timeout = 5000;
    Connection peer;
    ASSERT_EQ(emq_file_open(&peer, CONN_FILE_WRITE, path.c_str()), 0);
    // A file cannot answer, so the final reply is placed in the peer's input buffer beforehand; it
    // comes back as the logged line.
    strcpy(peer.in, "250 Post.Rider Message submitted successfully\r\n");
    // No EHLO reply will announce extensions here. Without these bits the envelope parameters
    // would be dropped, as they are for a server that offers none.
    m.tx.far.capabilities = PARAM_ALL;
    // Must come before the send, so that TOUT stands ahead of EHLO in the file.
    emq_conn_printf(&peer, "TOUT %u\r\n", m.tx.timeout);
    EXPECT_EQ(emq_smtp_send(&m.tx, &peer, &m.source, SMTP_SEND_TO_FILE), SMTP_DELIVERED);
    emq_conn_flush(&peer, -1);
    emq_conn_close(&peer);
    EXPECT_EQ(m.report(), "250 Post.Rider Message submitted successfully\r\n");
    // HOST, USER and PASS of the original are not written. Recipients come out in reverse, and the
    // NOTIFY values in the client's own order: SUCCESS,FAILURE becomes FAILURE,SUCCESS.
    const std::string expected =
        "TOUT 5000\r\nEHLO client.example\r\nETRN later.example\r\n"
        "MAIL FROM:<a@b.org> BODY=8BITMIME SIZE=123 RET=FULL ENVID=E1 AUTH=<>\r\n"
        "RCPT TO:<e@d.org>\r\nRCPT TO:<c@d.org> NOTIFY=FAILURE,SUCCESS ORCPT=rfc822;c@d.org\r\n"
        "DATA\r\n" + kMessage + "QUIT\r\n";
    std::string written = content();
    EXPECT_EQ(written, expected);

    // The new file replays to the same sender and recipients (in the reverse order).
    ReplayRun again = replay(written);
    EXPECT_EQ(again.result, SMTP_SERVE_DATA);
    EXPECT_EQ(again.envelope,
              "near=\"client.example\" hosts=(none) port=(none) tout=5000 user=(none) pass=(none) etrn=\"later.example\""
              " | from a@b.org flags=0x1960 extra=<> size=123 envid=E1 | to c@d.org flags=0x16 extra=rfc822;c@d.org"
              " | to e@d.org flags=0x0");
}

}  // namespace
