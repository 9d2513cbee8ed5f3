// The client mechanisms against real SMTP servers on loopback, started by auth_e2e.sh, which
// passes their ports and the one account they accept in the environment.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

#include "agent/auth/auth_mechanisms.h"
#include "agent/conn/connection.h"
#include "agent/conn/transports.h"
#include "agent/service/engine.h"
#include "agent/smtp/credentials.h"
// The platform headers define these two words away; the transaction record uses them as names.
#undef near
#undef far
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/text_lexers.h"
#include "agent/smtp/transaction.h"

// The socket waits look at the engine's stop flag; this program has no engine.
volatile LONG stopRequested = 0;

namespace {

// Registered through the global below, so the socket library is started before the first test
// opens a connection and released after the last one. The test framework takes ownership of the
// object.
class Winsock : public ::testing::Environment {
public:
    void SetUp() override {
        WSADATA wsa;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    }
    void TearDown() override { WSACleanup(); }
};
::testing::Environment* const kWinsock = ::testing::AddGlobalTestEnvironment(new Winsock);

// An unset variable becomes an empty string, because building a std::string from a null pointer is
// not allowed. Callers turn that into a failure: open() refuses an empty port and run_attempts()
// asserts that the account is not empty.
std::string env(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

// Reads a whole reply, continuation lines included; its code, or -1.
int reply_code(Connection* conn, bool haveLine = false) {
    for (;;) {
        // With haveLine set, the first pass parses the line a mechanism handler has already read
        // instead of waiting for another. The flag is cleared at once so that continuation lines
        // are still fetched.
        if (!haveLine && emq_conn_read_line(conn) < 0) return -1;
        haveLine = false;
        const char* line = conn->line;
        // A line too short to hold a code gives 0, which differs from the -1 of a failed read. On
        // a line of exactly three characters, line[3] is the terminator, so a bare "250" ends the
        // reply.
        if (strlen(line) < 3) return 0;
        if (line[3] != '-') return atoi(line);
    }
}

class SmtpSession {
public:
    Connection conn;
    std::string authLine;

    // Connects, takes the 220 greeting, then sends EHLO and reads its reply line by line. Reading
    // has to run to the last line, or the rest would be mistaken for the answer to the next
    // command.
    bool open(const std::string& port) {
        if (port.empty()) return false;
        std::string spec = "127.0.0.1:" + port;
        if (emq_tcp_connect(&conn, spec.c_str(), "25") < 0) return false;
        if (reply_code(&conn) != 220) return false;
        emq_conn_puts(&conn, "EHLO postrider.test\r\n");
        if (emq_conn_flush(&conn, -1) < 0) return false;
        for (;;) {
            if (emq_conn_read_line(&conn) < 0) return false;
            std::string line = conn.line;
            // The keyword starts after the code and its separator: "250-AUTH LOGIN CRAM-MD5"
            // leaves "LOGIN CRAM-MD5" in authLine. It stays empty if the server announces no
            // mechanisms.
            if (line.compare(4, 5, "AUTH ") == 0) authLine = line.substr(9);
            if (line.size() < 4 || line[3] != '-') return line.compare(0, 3, "250") == 0;
        }
    }

    // What the SMTP client does for one mechanism: "AUTH <name>" pending, then the handler.
    int authenticate(const char* name, AuthHandler handler, const std::string& user, const std::string& pass,
                     int* handlerResult = nullptr) {
        // The record holds plain pointers into the caller's strings, which outlive the handler
        // call. The casts are there because its fields are not const.
        SmtpCredentials credentials = {const_cast<char*>(user.c_str()), const_cast<char*>(pass.c_str()), nullptr};
        // No line end is written here: the handler completes the pending command, either with an
        // initial response or with a bare line end.
        emq_conn_printf(&conn, "AUTH %s", name);
        int result = handler("334 ", &conn, &credentials);
        if (handlerResult) *handlerResult = result;
        if (result != 0) return -1;
        // After a result of 0 the server's final reply is normally the connection's current line,
        // so it is parsed from there. Reading again would wait for a reply that the server has no
        // reason to send.
        return reply_code(&conn, conn.line != nullptr);
    }

    int command(const char* text) {
        emq_conn_puts(&conn, text);
        if (emq_conn_flush(&conn, -1) < 0) return -1;
        return reply_code(&conn);
    }

    // Says goodbye while the connection is still open, so tests that leave early through a failed
    // ASSERT also end their session.
    ~SmtpSession() {
        if (conn.mode != CONN_CLOSED) {
            command("QUIT\r\n");
            emq_conn_close(&conn);
        }
    }
};

// A false flag makes run_attempts() append "x" to that value, which gives a wrong user or password
// without a second account.
struct Attempt {
    const char* mechanism;
    AuthHandler handler;
    bool rightUser;
    bool rightPassword;
};

const Attempt kAttempts[] = {
    {"LOGIN", emq_auth_login, true, true},     {"LOGIN", emq_auth_login, true, false},
    {"LOGIN", emq_auth_login, false, true},    {"CRAM-MD5", emq_auth_cram_md5, true, true},
    {"CRAM-MD5", emq_auth_cram_md5, true, false}, {"CRAM-MD5", emq_auth_cram_md5, false, true},
    {"NTLM", emq_auth_ntlm, true, true},       {"NTLM", emq_auth_ntlm, true, false},
    {"NTLM", emq_auth_ntlm, false, true},
};

void run_attempts(const char* portVariable, const std::string& offered) {
    const std::string user = env("AUTH_USER"), pass = env("AUTH_PASS");
    ASSERT_FALSE(user.empty());
    ASSERT_FALSE(pass.empty());
    for (const Attempt& a : kAttempts) {
        // One table serves both servers; rows whose mechanism is missing from the offered list are
        // skipped.
        if (offered.find(a.mechanism) == std::string::npos) continue;
        SCOPED_TRACE(std::string(a.mechanism) + (a.rightUser ? " right user" : " wrong user") +
                     (a.rightPassword ? ", right password" : ", wrong password"));
        // A fresh session for each attempt, since SMTP allows no second AUTH after one has
        // succeeded on a connection.
        SmtpSession session;
        ASSERT_TRUE(session.open(env(portVariable)));
        for (const char* name : {"LOGIN", "CRAM-MD5"}) {
            if (offered.find(name) != std::string::npos) {
                EXPECT_NE(session.authLine.find(name), std::string::npos);
            }
        }
        int handlerResult = -1;
        int code = session.authenticate(a.mechanism, a.handler, a.rightUser ? user : user + "x",
                                        a.rightPassword ? pass : pass + "x", &handlerResult);
        // A refusal is still a completed exchange, so the handler returns 0 for right and wrong
        // credentials alike. The verdict is in the reply code.
        EXPECT_EQ(handlerResult, 0);
        if (a.rightUser && a.rightPassword) {
            EXPECT_EQ(code, 235);
            // Authenticated: the server now relays.
            EXPECT_EQ(session.command("MAIL FROM:<a@postrider.test>\r\n"), 250);
        } else {
            // Any permanent refusal will do here: 535 / 100 is 5, for example.
            EXPECT_EQ(code / 100, 5) << code;
        }
    }
}

// After a refused mechanism the client tries the next one on the same connection.
void run_fallback(const char* portVariable, const char* first, AuthHandler firstHandler) {
    const std::string user = env("AUTH_USER"), pass = env("AUTH_PASS");
    SmtpSession session;
    ASSERT_TRUE(session.open(env(portVariable)));
    EXPECT_EQ(session.authenticate(first, firstHandler, user, pass + "x") / 100, 5);
    // This succeeds only if the refused exchange was read to its end; a leftover reply line would
    // be taken for the answer to this command.
    EXPECT_EQ(session.authenticate("LOGIN", emq_auth_login, user, pass), 235);
}

TEST(SmtpServerPeer, LoginAndCramMd5AcceptOnlyTheRightCredentials) {
    SmtpSession probe;
    ASSERT_TRUE(probe.open(env("AUTH_SMTP_PORT")));
    // This server does not announce NTLM, which is why the list passed below leaves it out.
    EXPECT_EQ(probe.authLine.find("NTLM"), std::string::npos);
    run_attempts("AUTH_SMTP_PORT", "LOGIN CRAM-MD5");
}

TEST(SmtpServerPeer, RefusedCramMd5ThenLogin) { run_fallback("AUTH_SMTP_PORT", "CRAM-MD5", emq_auth_cram_md5); }

TEST(SmtpServerPeer, MechanismWithoutCredentialsSendsNothing) {
    SmtpSession session;
    ASSERT_TRUE(session.open(env("AUTH_SMTP_PORT")));
    SmtpCredentials none = {nullptr, nullptr, nullptr};
    emq_conn_printf(&session.conn, "AUTH %s", "LOGIN");
    EXPECT_EQ(emq_auth_login("334 ", &session.conn, &none), 1);
    // The pending "AUTH LOGIN" must be gone from the output buffer. If it stayed, the next command
    // would be appended to it and the server would see one garbled line.
    EXPECT_EQ(session.conn.outUsed, 0);
    EXPECT_EQ(session.command("NOOP\r\n"), 250);
}

TEST(EximPeer, NtlmLoginAndCramMd5AcceptOnlyTheRightCredentials) {
    SmtpSession probe;
    ASSERT_TRUE(probe.open(env("AUTH_EXIM_PORT")));
    EXPECT_NE(probe.authLine.find("NTLM"), std::string::npos);
    run_attempts("AUTH_EXIM_PORT", "NTLM LOGIN CRAM-MD5");
}

TEST(EximPeer, RefusedNtlmThenLogin) { run_fallback("AUTH_EXIM_PORT", "NTLM", emq_auth_ntlm); }

// The SMTP client's authentication step, limited to the mechanism bits given: the server's
// EHLO reply read by the client's own capture, then its walk over the mechanism table.
int client_auth(const char* portVariable, uint32_t onlyBits, const std::string& user, const std::string& pass,
                uint32_t* announced = nullptr) {
    SmtpTransaction transaction;
    emq_smtp_init(&transaction);
    transaction.credentials.user = emq_strdup(user.c_str());
    transaction.credentials.pass = emq_strdup(pass.c_str());
    Connection conn;
    std::string spec = "127.0.0.1:" + env(portVariable);
    // Stays -2 if connecting, the greeting or EHLO fails, so a run that never got to
    // authentication matches none of the codes the tests expect.
    int code = -2;
    if (emq_tcp_connect(&conn, spec.c_str(), "25") == 0) {
        if (emq_smtp_reply_capture(&transaction, &conn, nullptr) == 220 &&
            emq_smtp_reply_capture(&transaction, &conn, "EHLO %s\r\n", "postrider.test") == 250) {
            if (announced) *announced = transaction.far.mechanisms;
            // The announced set is handed out before this mask is applied. With 0x48 announced and
            // onlyBits 0x08, the client's walk sees just 0x08.
            transaction.far.mechanisms &= onlyBits;
            code = emq_smtp_auth(&transaction, &conn);
        }
        emq_smtp_reply(&conn, "QUIT\r\n");
        emq_conn_close(&conn);
    }
    emq_smtp_free(&transaction);
    return code;
}

void run_client_step(const char* portVariable, uint32_t expectedMechanisms) {
    const std::string user = env("AUTH_USER"), pass = env("AUTH_PASS");
    uint32_t announced = 0;
    EXPECT_EQ(client_auth(portVariable, ~0u, user, pass, &announced), 235);
    EXPECT_EQ(announced, expectedMechanisms);
    // The table ends with a row whose bits are 0. Rows the server did not announce are skipped,
    // and the others are tried alone with the right and a wrong password.
    for (const AuthMechanism* row = emq_auth_mechanisms; row->bits; ++row) {
        if ((row->bits & expectedMechanisms) == 0) continue;
        SCOPED_TRACE(row->name);
        EXPECT_EQ(client_auth(portVariable, row->bits, user, pass), 235);
        EXPECT_EQ(client_auth(portVariable, row->bits, user, pass + "x"), 535);
    }
    // Every announced mechanism refused: the last refusal is the answer.
    EXPECT_EQ(client_auth(portVariable, ~0u, user, "wrong"), 535);
    // None of the client's mechanisms announced.
    EXPECT_EQ(client_auth(portVariable, 0, user, pass), 530);
}

// In the mechanism table 0x40 is CRAM-MD5 and 0x08 is LOGIN; the Exim test below adds 0x30 for
// NTLM.
TEST(SmtpServerPeer, ClientAuthStep) { run_client_step("AUTH_SMTP_PORT", 0x40 | 0x08); }

TEST(EximPeer, ClientAuthStep) { run_client_step("AUTH_EXIM_PORT", 0x40 | 0x30 | 0x08); }

}  // namespace
