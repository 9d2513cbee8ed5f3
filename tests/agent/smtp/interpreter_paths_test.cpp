// The interpreter's general-server paths that the agent itself does not use: server-side
// authentication through a mechanism table, relaying to an upstream server, CHECKPOINT.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "agent/smtp/interpreter.h"
#include "agent/smtp/smtp_words.h"
#include "agent/smtp/text_lexers.h"
#include "agent/conn/transports.h"
#include "replay.h"
#include "../conn/loopback_server.h"

namespace {

std::string lastInitialResponse;
int nextHandlerResult = 0;

int fake_login(const char* prefix, Connection* conn, SmtpCredentials* credentials) {
    EXPECT_STREQ(prefix, "334 ");
    lastInitialResponse = conn->line ? conn->line : "(none)";
    if (nextHandlerResult == 0) credentials->identity = emq_strdup("alice");
    return nextHandlerResult;
}

const AuthMechanism kServerTable[] = {
    {0x40, KW_CRAM_MD5, "CRAM-MD5", fake_login},
    {0x08, KW_LOGIN, "LOGIN", fake_login},
    {0, 0, "", nullptr},
};

struct Served {
    int result;
    std::string transcript;
    std::string upstreamSaw;
};

// Serves `client` with a server table offering `mechanisms` (0: no table), optionally relaying
// to an upstream server on loopback that answers each line it reads with the next of
// `upstreamReplies` (and then closes).
Served serve(SmtpTransaction* tx, const std::string& client, uint32_t mechanisms,
             const std::vector<std::string>* upstreamReplies, uint32_t stopMask = 0) {
    MemoryPeer clientPeer(client);
    Connection conn, upstream;
    clientPeer.attach(&conn);
    tx->near.mechanisms = mechanisms;
    Served served;
    std::string saw;
    if (upstreamReplies) {
        std::vector<std::string> replies = *upstreamReplies;
        LoopbackServer server([&saw, replies](SOCKET s) {
            std::string line;
            for (const std::string& reply : replies) {
                if (!LoopbackServer::read_line(s, &line)) return;
                saw += line + "\r\n";
                LoopbackServer::send_text(s, reply);
            }
        });
        EXPECT_EQ(emq_tcp_connect(&upstream, server.spec().c_str(), "25"), 0);
        served.result = emq_smtp_serve(tx, &conn, stopMask, mechanisms ? kServerTable : nullptr, &upstream);
        emq_conn_close(&upstream);
        server.join();
    } else {
        served.result = emq_smtp_serve(tx, &conn, stopMask, mechanisms ? kServerTable : nullptr, nullptr);
    }
    served.transcript = clientPeer.written + std::string(conn.out, (size_t)conn.outUsed);
    served.upstreamSaw = saw;
    return served;
}

class ServerPaths : public ::testing::Test {
protected:
    SmtpTransaction tx;
    void SetUp() override {
        start_transaction(&tx);
        tx.allowed = SMTP_MASK_AFTER_HELO & ~(uint32_t)CMD_MAIL;   // a fresh server: HELO first
        tx.allowed |= CMD_HELO | CMD_EHLO;
        nextHandlerResult = 0;
    }
    void TearDown() override { emq_smtp_free(&tx); }
};

TEST_F(ServerPaths, EhloOffersTheTableAndAuthenticationIsDemanded) {
    Served s = serve(&tx, "EHLO c\r\nMAIL FROM:<a@b>\r\nAUTH LOGIN dXNlcg==\r\nMAIL FROM:<a@b>\r\n", 0x08, nullptr);
    EXPECT_EQ(s.transcript,
              "250-Post.Rider pleased to meet you\r\n250-DSN\r\n250-ETRN\r\n250-8BITMIME\r\n250-SIZE\r\n"
              "250-AUTH LOGIN\r\n250-AUTH=LOGIN\r\n250 PIPELINING\r\n"
              "530 Authentication required\r\n"
              "235 Authentication successful\r\n"
              "250 Sender Ok\r\n"
              "421 Post.Rider Unrecoverable IO error: Service shutdown\r\n");
    EXPECT_EQ(lastInitialResponse, " dXNlcg==");
    EXPECT_STREQ(tx.credentials.identity, "alice");
    EXPECT_EQ(tx.allowed, (uint32_t)SMTP_MASK_AFTER_MAIL);
}

TEST_F(ServerPaths, HandlerResults) {
    struct Case {
        int handler;
        const char* reply;
    } cases[] = {
        {1, "501 Authetication canceled"},
        {2, "501 Authetication canceled"},
        {3, "452 too many attempts"},
        {7, "535 Authetication failed"},
    };
    for (const Case& c : cases) {
        emq_smtp_free(&tx);
        SetUp();
        nextHandlerResult = c.handler;
        tx.credentials.pass = emq_strdup("pw");
        Served s = serve(&tx, "EHLO c\r\nAUTH CRAM-MD5\r\n", 0x48, nullptr, 0x80000000u);
        EXPECT_EQ(s.result, 0);
        EXPECT_NE(s.transcript.find(std::string(c.reply) + "\r\n"), std::string::npos) << s.transcript;
        EXPECT_EQ(tx.credentials.pass, nullptr) << "the password is forgotten";
        EXPECT_EQ(tx.credentials.identity, nullptr);
    }
}

TEST_F(ServerPaths, UnknownMechanismQuotesTwelveCharactersMasked) {
    Served s = serve(&tx, "EHLO c\r\nAUTH PLAIN AGFsaWNlAHB3\r\n", 0x08, nullptr, 0x80000000u);
    EXPECT_NE(s.transcript.find("504 Unrecognized authentication type: AUTH PLAIN *\r\n"), std::string::npos)
        << s.transcript;
    EXPECT_EQ(s.transcript.find("AGFsaWNl"), std::string::npos);
}

TEST_F(ServerPaths, AuthWhenAlreadyAuthenticated) {
    tx.credentials.identity = emq_strdup("bob");
    tx.allowed |= CMD_AUTH;
    Served s = serve(&tx, "AUTH LOGIN\r\n", 0x08, nullptr, 0x80000000u);
    EXPECT_EQ(s.transcript, "503 Authetication already completed\r\n");
}

TEST_F(ServerPaths, RelayingToAnUpstream) {
    std::vector<std::string> upstream = {
        "250-up.example hi there\r\n250-SIZE 1000\r\n250-8BITMIME\r\n250 PIPELINING\r\n",
        "250 2.1.0 sender fine\r\n",
        "250 2.1.5 rcpt fine\r\n",
        "250 noop fine\r\n",
    };
    Served s = serve(&tx, "EHLO c\r\nMAIL FROM:<a@b> SIZE=10 BODY=8BITMIME RET=FULL\r\nRCPT TO:<c@d> NOTIFY=NEVER\r\nNOOP\r\nDATA\r\n",
                     0, &upstream);
    EXPECT_EQ(s.result, 0x1000);
    EXPECT_EQ(s.upstreamSaw,
              "EHLO c\r\nMAIL FROM:<a@b> BODY=8BITMIME SIZE=10\r\nRCPT TO:<c@d>\r\nNOOP\r\n");
    EXPECT_EQ(s.transcript,
              "250-up.example hi there\r\n250-8BITMIME\r\n250-SIZE 1000\r\n250 PIPELINING\r\n"
              "250 2.1.0 sender fine\r\n250 2.1.5 rcpt fine\r\n250 noop fine\r\n"
              "354 Start mail input; end with <CRLF>.<CRLF>\r\n");
    EXPECT_STREQ(tx.far.name, "up.example");
}

TEST_F(ServerPaths, UpstreamRefusals) {
    std::vector<std::string> upstream = {"554 no service here\r\n"};
    Served refused = serve(&tx, "EHLO c\r\n", 0, &upstream, 0x80000000u);
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.transcript, "554 no service here\r\n");
    EXPECT_EQ(tx.near.name, nullptr);

    emq_smtp_free(&tx);
    SetUp();
    std::vector<std::string> mailRefused = {"250 up\r\n", "550 5.7.1 sender refused\r\n"};
    Served s = serve(&tx, "HELO c\r\nMAIL FROM:<a@b>\r\n", 0, &mailRefused, 0x80000000u);
    EXPECT_EQ(s.transcript, "250 up\r\n550 5.7.1 sender refused\r\n");
    EXPECT_EQ(tx.sender, nullptr);

    emq_smtp_free(&tx);
    SetUp();
    std::vector<std::string> silent;
    Served gone = serve(&tx, "HELO c\r\nNOOP\r\n", 0, &silent);
    EXPECT_EQ(gone.result, 0) << "an upstream that fails ends the interpreter";
}

int beginResult = 0;
int checkpointCalls[3];
std::string beganWith;

int store_operation(SmtpTransaction*, CheckpointStore* store, const char* value, int code) {
    checkpointCalls[code]++;
    if (code == CHECKPOINT_BEGIN) beganWith = value ? value : "(none)";
    (void)store;
    return code == CHECKPOINT_BEGIN ? beginResult : 0;
}

TEST_F(ServerPaths, CheckpointResumesAKnownTransaction) {
    CheckpointStore store = {1, 1234, 0, store_operation};
    tx.checkpoint = &store;
    memset(checkpointCalls, 0, sizeof checkpointCalls);
    beginResult = 0;
    Served s = serve(&tx, "EHLO c\r\nMAIL FROM:<a@b> TRANSID=<tx-77>\r\nDATA\r\nRSET\r\n", 0, nullptr);
    EXPECT_NE(s.transcript.find("250-CHECKPOINT\r\n250 PIPELINING\r\n"), std::string::npos);
    EXPECT_NE(s.transcript.find("355 1234 is the transaction offset\r\n554 No valid recipients\r\n"), std::string::npos)
        << s.transcript;
    EXPECT_EQ(beganWith, "tx-77");
    EXPECT_EQ(checkpointCalls[CHECKPOINT_BEGIN], 1);
    EXPECT_GE(checkpointCalls[CHECKPOINT_RESET], 2);   // EHLO and RSET reset the envelope
    tx.checkpoint = nullptr;
}

TEST_F(ServerPaths, CheckpointNewTransactionAndFailure) {
    CheckpointStore store = {0, 0, 0, store_operation};
    tx.checkpoint = &store;
    beginResult = 0;
    Served fresh = serve(&tx, "EHLO c\r\nMAIL FROM:<a@b> TRANSID=<t>\r\n", 0, nullptr, 0x80000000u);
    EXPECT_NE(fresh.transcript.find("250 Sender Ok\r\n"), std::string::npos);
    emq_smtp_reset(&tx);
    beginResult = -1;
    tx.allowed = SMTP_MASK_AFTER_HELO;
    Served failed = serve(&tx, "MAIL FROM:<a@b> TRANSID=<t>\r\n", 0, nullptr, 0x80000000u);
    EXPECT_EQ(failed.transcript, "451 Internal error in processing CHECKPOINT\r\n");
    EXPECT_EQ(tx.sender, nullptr);
    tx.checkpoint = nullptr;
}

TEST_F(ServerPaths, ACheckpointRelayRefusesTheTransactionWhenTheUpstreamRefusesARecipient) {
    CheckpointStore store = {0, 0, 0, store_operation};
    tx.checkpoint = &store;
    memset(checkpointCalls, 0, sizeof checkpointCalls);
    beginResult = 0;
    tx.allowed = SMTP_MASK_AFTER_HELO;
    for (const char* local : {"kept", "full"}) {
        AddressBuilder builder = {0, local, (int)strlen(local), "d.example", 9, nullptr, 0};
        emq_address_push(&tx.recipients, emq_address_new(&builder));
    }
    std::vector<std::string> upstream = {"250 sender fine\r\n", "452 4.2.2 mailbox full\r\n",
                                         "250 rcpt fine\r\n", "250 reset\r\n"};
    Served s = serve(&tx, "MAIL FROM:<a@b> TRANSID=<t>\r\n", 0, &upstream, 0x80000000u);
    EXPECT_EQ(s.transcript, "452 4.2.2 mailbox full\r\n");
    EXPECT_NE(s.upstreamSaw.find("RCPT TO:<full@d.example>\r\nRCPT TO:<kept@d.example>\r\nRSET\r\n"),
              std::string::npos)
        << s.upstreamSaw;
    EXPECT_EQ(checkpointCalls[CHECKPOINT_ABORT], 1);
    EXPECT_EQ(tx.sender, nullptr);
    EXPECT_EQ(tx.recipients, nullptr);
    tx.checkpoint = nullptr;
}

TEST_F(ServerPaths, SizeAndRecipientLimits) {
    tx.near.maxSize = 100;
    tx.maxRecipients = 1;
    Served s = serve(&tx, "EHLO c\r\nMAIL FROM:<a@b> SIZE=101\r\nMAIL FROM:<a@b> SIZE=100\r\nRCPT TO:<c@d>\r\nRCPT TO:<e@f>\r\n", 0,
                     nullptr);
    EXPECT_NE(s.transcript.find("250-SIZE 100\r\n"), std::string::npos);
    EXPECT_NE(s.transcript.find("552 message exceeds maximum message size\r\n250 Sender Ok\r\n250 Recipient Ok\r\n"
                                "452 Too many recipients\r\n"),
              std::string::npos)
        << s.transcript;
}

}  // namespace
