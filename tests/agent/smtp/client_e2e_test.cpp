// The SMTP client against real SMTP servers (npm smtp-server) on loopback, started by the
// test fixture (e2e_peers.sh): what arrives must be the message byte for byte, with the
// parameters the server announced.
#include <gtest/gtest.h>

#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include "agent/conn/transports.h"
#include "agent/smtp/interpreter.h"
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/text_lexers.h"
#include "replay.h"

namespace {

// Opened in binary mode so that CR LF comes back unchanged, which the byte comparisons need. A
// file that cannot be opened gives "<missing>", which differs from an empty file and is how
// arrival finds the end of the numbered files.
std::string read_file(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
    return text;
}

// The whole content is used as the address, without trimming.
std::string peer_address(const std::string& peer) {
    return read_file("peers\\" + peer + ".addr");
}

// The wire form of a message: every line that begins with a dot gets one more, then the
// terminator.
std::string stuffed(const std::string& message) {
    // For example, ".\r\n..\r\n" becomes "..\r\n...\r\n" and then ".\r\n". The start of the text
    // counts as the start of a line, so a leading dot is doubled too.
    std::string wire;
    bool lineStart = true;
    for (char c : message) {
        if (lineStart && c == '.') wire += '.';
        wire += c;
        lineStart = c == '\n';
    }
    // The message must end with a line end; otherwise this dot would join the last line and would
    // not end the data.
    return wire + ".\r\n";
}

struct Arrival {
    std::string envelope;
    std::string message;
};

// The message the peer saved for this sender (each test uses its own sender).
Arrival arrival(const std::string& peer, const std::string& sender) {
    // The peer's files are numbered from 1 and the first gap ends the search. The leading newline
    // ties the match to the start of a line. The end is left open because parameters may follow,
    // so no sender may be the beginning of another.
    for (int n = 1; n < 1000; n++) {
        std::string base = "peers\\" + peer + "\\" + std::to_string(n);
        std::string envelope = read_file(base + ".env");
        if (envelope == "<missing>") break;
        if (envelope.find("\nmail " + sender) != std::string::npos) return {envelope, read_file(base + ".eml")};
    }
    return {"<none>", "<none>"};
}

// Holds copies of what the tests check, because the transaction they come from is cleared before
// deliver returns.
struct Outcome {
    int result;
    std::string report;
    uint32_t capabilities;
    int maxSize;
    uint32_t mechanisms;
};

// Plays a queued message the way the agent would send it. queueFile is a recorded SMTP dialogue:
// replaying it fills the transaction with sender and recipients and stops at DATA, with the source
// placed at the message text. emq_smtp_send then reads that text from the same source while it
// talks to the real server.
Outcome deliver(const std::string& peer, const std::string& queueFile, const char* user = nullptr,
                const char* pass = nullptr) {
    MemoryPeer file(queueFile);
    Connection source, server;
    file.attach(&source);
    SmtpTransaction tx;
    start_transaction(&tx);
    EXPECT_EQ(emq_smtp_replay(&tx, &source, SMTP_STOP_AT_FIRST_ERROR, nullptr), SMTP_SERVE_DATA);
    // Added after the replay, as heap copies that emq_smtp_free releases with the transaction.
    if (user) tx.credentials.user = emq_strdup(user);
    if (pass) tx.credentials.pass = emq_strdup(pass);
    // -99 stays as the result if the connection fails, so a test cannot take that for a delivery.
    Outcome outcome = {-99, "", 0, 0, 0};
    std::string address = peer_address(peer);
    if (emq_tcp_connect(&server, address.c_str(), "25") != 0) {
        ADD_FAILURE() << "cannot connect to the " << peer << " peer at " << address;
    } else {
        outcome.result = emq_smtp_send(&tx, &server, &source, SMTP_SEND_TO_SERVER);
        // The client writes its report to the output side of the source connection. The length is
        // given because outUsed, and not a null, marks its end.
        outcome.report = std::string(source.out, (size_t)source.outUsed);
        // Taken before emq_smtp_free, which sets the whole transaction to zero.
        outcome.capabilities = tx.far.capabilities;
        outcome.maxSize = tx.far.maxSize;
        outcome.mechanisms = tx.far.mechanisms;
        emq_conn_close(&server);
    }
    emq_smtp_free(&tx);
    return outcome;
}

// The body holds a lone dot, lines with two and three leading dots, a dot after a space, bytes
// above 0x7F, an empty line and one with only a tab, each of which careless line handling could
// change.
std::string sample_message() {
    std::string message =
        "From: Sender <s@client.example>\r\nTo: c@d.example\r\nSubject: dots and bytes\r\n"
        "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        ".\r\n..\r\n...three\r\n.leading\r\n line . with dots .\r\n\xe9t\xe9 \xfc\xf1\xee\r\n\r\n\t\r\n";
    // 998 characters with CR LF make 1000, the longest text line SMTP allows.
    message += std::string(998, 'w') + "\r\n";
    message += "last line\r\n";
    return message;
}

TEST(RealServer, ByteExactWithEveryAnnouncedParameter) {
    std::string message = sample_message();
    std::string sender = "exact@client.example";
    Outcome out = deliver("full",
                          "EHLO client.example\r\nMAIL FROM:<" + sender +
                              "> SIZE=2000 BODY=8BITMIME RET=HDRS ENVID=QID-42\r\n"
                              "RCPT TO:<c@d.example> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@d.example\r\n"
                              "RCPT TO:<e@d.example>\r\nDATA\r\n" + stuffed(message) + "QUIT\r\n");
    EXPECT_EQ(out.result, SMTP_DELIVERED);
    // Searching backwards from position 0 can match only there, so this tests how the report
    // begins.
    EXPECT_EQ(out.report.rfind("250 ", 0), 0u) << out.report;
    EXPECT_EQ(out.capabilities, (uint32_t)(PARAM_DSN | PARAM_8BITMIME | PARAM_SIZE | PARAM_AUTH));
    EXPECT_EQ(out.maxSize, 1000000);
    EXPECT_EQ(out.mechanisms, 0x48u) << "CRAM-MD5 and LOGIN; PLAIN is not in the table";
    Arrival got = arrival("full", sender);
    // The recipients arrive in the reverse of their queue order, since each new one is put at the
    // head of the list. The parameters follow the formatter's order, BODY before SIZE and FAILURE
    // before SUCCESS. SIZE=2000 is repeated from the queued MAIL line and is not measured from the
    // message.
    EXPECT_EQ(got.envelope,
              "helo client.example\nuser -\nmail " + sender + " BODY=8BITMIME SIZE=2000 RET=HDRS ENVID=QID-42\n"
              "rcpt e@d.example\nrcpt c@d.example NOTIFY=FAILURE,SUCCESS ORCPT=rfc822;c@d.example\n");
    EXPECT_EQ(got.message, message) << "the server undoes the dot-stuffing: the original bytes arrive";
}

TEST(RealServer, LargeMessageArrivesWhole) {
    std::string message = "Subject: large\r\n\r\n";
    // Close to 99,000 bytes, with every third line starting with a dot, so dot handling is tried
    // at many positions across the client's reads and writes.
    for (int i = 0; i < 6000; i++) message += (i % 3 == 0 ? ".dot line " : "plain line ") + std::to_string(i) + "\r\n";
    std::string sender = "large@client.example";
    Outcome out = deliver("full", "HELO client.example\r\nMAIL FROM:<" + sender + ">\r\nRCPT TO:<big@d.example>\r\nDATA\r\n" +
                                      stuffed(message));
    EXPECT_EQ(out.result, SMTP_DELIVERED);
    EXPECT_EQ(arrival("full", sender).message, message);
}

TEST(RealServer, RefusedRecipientDoesNotStopTheOthers) {
    std::string sender = "partly@client.example";
    Outcome out = deliver("full", "EHLO c.example\r\nMAIL FROM:<" + sender +
                                      ">\r\nRCPT TO:<ok@d.example>\r\nRCPT TO:<refused@d.example>\r\nDATA\r\nSubject: x\r\n\r\nhi\r\n.\r\n");
    // One accepted recipient is enough for SMTP_DELIVERED, so the result alone does not tell that
    // another was refused.
    EXPECT_EQ(out.result, SMTP_DELIVERED);
    Arrival got = arrival("full", sender);
    EXPECT_NE(got.envelope.find("rcpt ok@d.example\n"), std::string::npos) << got.envelope;
    EXPECT_EQ(got.envelope.find("refused@"), std::string::npos);
}

TEST(RealServer, AuthenticatesWithTheFirstMechanismOfTheTable) {
    std::string sender = "authed@client.example";
    Outcome out = deliver("full", "EHLO c.example\r\nMAIL FROM:<" + sender + ">\r\nRCPT TO:<x@d.example>\r\nDATA\r\nhi\r\n.\r\n",
                          "relay-user", "Rel@y-Secret-7");
    EXPECT_EQ(out.result, SMTP_DELIVERED);
    EXPECT_NE(arrival("full", sender).envelope.find("\nuser relay-user\n"), std::string::npos);
    // The log covers everything sent to this peer, but no other test logs in to it, so the entry
    // must come from this delivery.
    EXPECT_NE(read_file("peers\\full.log").find("auth CRAM-MD5 relay-user accepted"), std::string::npos);
}

TEST(RealServer, ServerWithoutExtensionsGetsNoParameters) {
    std::string sender = "bare@client.example";
    // The queued command carries parameters for both MAIL and RCPT, but the server announces none
    // of them, so the envelope must show bare addresses. The queue text is already in wire form:
    // "..hidden dot" stands for ".hidden dot".
    Outcome out = deliver("plain", "EHLO c.example\r\nMAIL FROM:<" + sender +
                                       "> SIZE=10 BODY=8BITMIME RET=FULL ENVID=X\r\nRCPT TO:<x@d.example> NOTIFY=NEVER\r\n"
                                       "DATA\r\nSubject: x\r\n\r\n..hidden dot\r\n.\r\n");
    EXPECT_EQ(out.result, SMTP_DELIVERED);
    EXPECT_EQ(out.capabilities, 0u);
    Arrival got = arrival("plain", sender);
    // "user -" is how the peer records a session without a login.
    EXPECT_EQ(got.envelope, "helo c.example\nuser -\nmail " + sender + "\nrcpt x@d.example\n");
    EXPECT_EQ(got.message, "Subject: x\r\n\r\n.hidden dot\r\n");
}

TEST(RealServer, RequiredAuthenticationWithTheRightPassword) {
    std::string sender = "needsauth@client.example";
    Outcome out = deliver("authreq", "EHLO c.example\r\nMAIL FROM:<" + sender + ">\r\nRCPT TO:<x@d.example>\r\nDATA\r\nhi\r\n.\r\n",
                          "relay-user", "Rel@y-Secret-7");
    EXPECT_EQ(out.result, SMTP_DELIVERED);
    EXPECT_NE(arrival("authreq", sender).envelope.find("\nuser relay-user\n"), std::string::npos);
}

TEST(RealServer, RequiredAuthenticationWithAWrongPassword) {
    std::string sender = "wrongpass@client.example";
    Outcome out = deliver("authreq", "EHLO c.example\r\nMAIL FROM:<" + sender + ">\r\nRCPT TO:<x@d.example>\r\nDATA\r\nhi\r\n.\r\n",
                          "relay-user", "not-the-password");
    EXPECT_EQ(out.result, SMTP_FAILED);
    // 530 is the server's answer to a command that needs a login first, not the refusal of the
    // login itself. So after the failed logins the client still went on with the envelope, and it
    // reports the reply that stopped it.
    EXPECT_EQ(out.report.rfind("530 ", 0), 0u) << out.report;
    // A refused delivery must leave no saved message, so the search ends without a match.
    EXPECT_EQ(arrival("authreq", sender).envelope, "<none>");
    std::string log = read_file("peers\\authreq.log");
    EXPECT_NE(log.find("auth CRAM-MD5 relay-user refused"), std::string::npos);
    EXPECT_NE(log.find("auth LOGIN relay-user refused"), std::string::npos) << "the next mechanism is tried";
}

TEST(RealServer, RequiredAuthenticationWithoutCredentials) {
    // Without a user name the client goes straight to the envelope and ends with the same 530
    // reply as after a wrong password.
    Outcome out = deliver("authreq", "EHLO c.example\r\nMAIL FROM:<nocreds@client.example>\r\nRCPT TO:<x@d.example>\r\nDATA\r\nhi\r\n.\r\n");
    EXPECT_EQ(out.result, SMTP_FAILED);
    EXPECT_EQ(out.report.rfind("530 ", 0), 0u) << out.report;
}

TEST(RealServer, OnlyAnUnknownMechanismOnOffer) {
    Outcome out = deliver("plainonly", "EHLO c.example\r\nMAIL FROM:<plainonly@client.example>\r\nRCPT TO:<x@d.example>\r\nDATA\r\nhi\r\n.\r\n",
                          "relay-user", "Rel@y-Secret-7");
    EXPECT_EQ(out.result, SMTP_FAILED);
    // The peer offers only PLAIN, which has no bit in the mechanism table, so the mask stays empty
    // even though the server announced AUTH. The credentials then go unused, and the server's 530
    // becomes the report.
    EXPECT_EQ(out.mechanisms, 0u);
    EXPECT_EQ(out.report.rfind("530 ", 0), 0u) << out.report;
    EXPECT_EQ(read_file("peers\\plainonly.log").find("auth "), std::string::npos) << "no AUTH was sent";
}

}  // namespace
