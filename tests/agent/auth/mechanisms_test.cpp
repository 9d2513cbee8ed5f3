/*
 * Drives the SMTP authentication handlers and the APOP digest over a scripted connection, which
 * plays prepared server lines and records what the client sends. A test first pends the command in
 * the output buffer, then calls the handler, which completes it and carries on the dialogue. A
 * result of 0 means that the server gave a final reply, good or bad, left as the current line; 1
 * means that credentials were missing and the command was dropped; 2 means failure. Tests
 * therefore check the result, the bytes sent and often the current line.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "agent/auth/auth_mechanisms.h"
#include "agent/auth/base64.h"
#include "agent/smtp/credentials.h"
#include "scripted_connection.h"
#include "test_bytes.h"

namespace {

// Stores the pointers without copying, so the strings must outlive the record. A null pointer
// means a missing value and differs from an empty string, which the handlers treat in another way.
SmtpCredentials credentials(const char* user, const char* pass) {
    SmtpCredentials c;
    c.user = const_cast<char*>(user);
    c.pass = const_cast<char*>(pass);
    c.identity = nullptr;
    return c;
}

// Gives a readable text when there is no current line, since a std::string cannot be built from
// null.
std::string current_line(const ScriptedConnection& s) { return s.conn.line ? s.conn.line : "<none>"; }

// The order of the rows is part of the contract: it puts CRAM-MD5 first and LOGIN, which sends the
// password merely encoded, last.
TEST(AuthTable, RowsInTheOrderTheClientTriesThem) {
    const AuthMechanism* row = emq_auth_mechanisms;
    EXPECT_STREQ(row[0].name, "CRAM-MD5");
    EXPECT_EQ(row[0].bits, 0x40u);
    EXPECT_EQ(row[0].keywordId, 5u);
    EXPECT_EQ(row[0].handler, &emq_auth_cram_md5);
    EXPECT_STREQ(row[1].name, "NTLM");
    EXPECT_EQ(row[1].bits, 0x30u);
    EXPECT_EQ(row[1].keywordId, 4u);
    EXPECT_EQ(row[1].handler, &emq_auth_ntlm);
    EXPECT_STREQ(row[2].name, "LOGIN");
    EXPECT_EQ(row[2].bits, 0x08u);
    EXPECT_EQ(row[2].keywordId, 3u);
    EXPECT_EQ(row[2].handler, &emq_auth_login);
    // The closing row. Loops over the table stop at bits of 0, so a new mechanism has to go above
    // it.
    EXPECT_EQ(row[3].bits, 0u);
    EXPECT_EQ(row[3].keywordId, 0u);
    EXPECT_STREQ(row[3].name, "");
    EXPECT_EQ(row[3].handler, nullptr);
}

// A result of -1 stands for a continuation and 0 for a final reply. For a continuation the text is
// what follows the prefix and its blanks; for a final reply it is the whole line without leading
// blanks.
struct ExpectCase {
    const char* line;
    int result;
    const char* text;
};

const ExpectCase kExpectCases[] = {
    {"334 abc\r\n", -1, "abc"},
    {"   \t334    abc\r\n", -1, "abc"},
    {"334\r\n", -1, ""},
    {"334 \r\n", -1, ""},
    {"235 2.7.0 Authentication successful\r\n", 0, "235 2.7.0 Authentication successful"},
    {"  535 no\r\n", 0, "535 no"},
    {"33\r\n", 0, "33"},
    {"334-more\r\n", 0, "334-more"},
    {"\r\n", 0, ""},
};

TEST(AuthExpect, TellsContinuationsFromFinalReplies) {
    for (const ExpectCase& c : kExpectCases) {
        // A new connection for each case, so no line or state carries over from the one before.
        ScriptedConnection s(c.line);
        char* text = nullptr;
        EXPECT_EQ(emq_auth_expect("334 ", &s.conn, &text), c.result) << c.line;
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text) << c.line;
    }
}

// A server may send the bare code without the blank that the prefix ends in. The line still counts
// as a continuation if the prefix has a blank or control character at that place, but not if it
// has a printable one such as "x".
TEST(AuthExpect, LineEndingWhereThePrefixHoldsAControlCharacterContinues) {
    for (const char* prefix : {"334\t", "334\x01", "334\x7f"}) {
        ScriptedConnection s("334\r\n");
        char* text = nullptr;
        EXPECT_EQ(emq_auth_expect(prefix, &s.conn, &text), -1) << static_cast<int>(prefix[3]);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    ScriptedConnection s("334\r\n");
    EXPECT_EQ(emq_auth_expect("334x", &s.conn, nullptr), 0);
}

TEST(AuthExpect, ReadFailureGives2) {
    // The script ends before the line does, so no complete line can be read.
    ScriptedConnection s("334 no line end");
    EXPECT_EQ(emq_auth_expect("334 ", &s.conn, nullptr), 2);
}

TEST(AuthLogin, SendsUserAsInitialResponseThenPassword) {
    ScriptedConnection s("334 UGFzc3dvcmQ6\r\n235 2.7.0 Accepted\r\n");
    SmtpCredentials c = credentials("user", "pass");
    // Puts the command in the output buffer without a line end and without sending it, as the SMTP
    // client does before it calls a handler.
    s.pend("AUTH LOGIN");
    EXPECT_EQ(emq_auth_login("334 ", &s.conn, &c), 0);
    // The user name is joined to the command after a blank, which saves a round trip; the first
    // 334 is then already the request for the password.
    EXPECT_EQ(s.clientSent, "AUTH LOGIN dXNlcg==\r\ncGFzcw==\r\n");
    EXPECT_EQ(current_line(s), "235 2.7.0 Accepted");
}

// A refusal at this point must end the exchange before the password leaves the client.
TEST(AuthLogin, FinalReplyToTheUserLineGetsNoPassword) {
    ScriptedConnection s("535 5.7.8 Authentication failed\r\n");
    SmtpCredentials c = credentials("user", "pass");
    s.pend("AUTH LOGIN");
    EXPECT_EQ(emq_auth_login("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, "AUTH LOGIN dXNlcg==\r\n");
    EXPECT_EQ(current_line(s), "535 5.7.8 Authentication failed");
}

// With user and password sent there is nothing left to answer, so a further 334 gets "*", the SMTP
// cancel line. The server's reply to that becomes the final one.
TEST(AuthLogin, ThirdContinuationIsCancelled) {
    ScriptedConnection s("334 UGFzc3dvcmQ6\r\n334 more?\r\n501 cancelled\r\n");
    SmtpCredentials c = credentials("user", "pass");
    s.pend("AUTH LOGIN");
    EXPECT_EQ(emq_auth_login("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, "AUTH LOGIN dXNlcg==\r\ncGFzcw==\r\n*\r\n");
    EXPECT_EQ(current_line(s), "501 cancelled");
}

TEST(AuthLogin, BareCodeAndLeadingBlanksStillContinue) {
    ScriptedConnection s("  334\r\n235 ok\r\n");
    SmtpCredentials c = credentials("user", "pass");
    s.pend("AUTH LOGIN");
    EXPECT_EQ(emq_auth_login("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, "AUTH LOGIN dXNlcg==\r\ncGFzcw==\r\n");
}

TEST(AuthLogin, MissingUserOrPasswordDropsTheCommand) {
    for (SmtpCredentials c : {credentials(nullptr, "pass"), credentials("user", nullptr)}) {
        // The scripted reply is there to be left alone: the handler must give up before it sends
        // or reads anything.
        ScriptedConnection s("235 ok\r\n");
        s.pend("AUTH LOGIN");
        EXPECT_EQ(emq_auth_login("334 ", &s.conn, &c), 1);
        EXPECT_EQ(s.conn.outUsed, 0);
        EXPECT_EQ(s.clientSent, "");
    }
}

// An empty password would encode to an empty line, so "*" goes out instead and the server ends the
// exchange.
TEST(AuthLogin, EmptyPasswordGoesOutAsCancel) {
    ScriptedConnection s("334 UGFzc3dvcmQ6\r\n501 cancelled\r\n");
    SmtpCredentials c = credentials("user", "");
    s.pend("AUTH LOGIN");
    EXPECT_EQ(emq_auth_login("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, "AUTH LOGIN dXNlcg==\r\n*\r\n");
}

// Three places to fail: no reply to the user line, no reply after the password, and a write that
// fails although replies are waiting.
TEST(AuthLogin, InputOrOutputFailureGives2) {
    SmtpCredentials c = credentials("user", "pass");
    {
        ScriptedConnection s("");
        s.pend("AUTH LOGIN");
        EXPECT_EQ(emq_auth_login("334 ", &s.conn, &c), 2);
    }
    {
        ScriptedConnection s("334 UGFzc3dvcmQ6\r\n");
        s.pend("AUTH LOGIN");
        EXPECT_EQ(emq_auth_login("334 ", &s.conn, &c), 2);  // no reply after the password
    }
    {
        ScriptedConnection s("334 UGFzc3dvcmQ6\r\n235 ok\r\n");
        s.failWrites = true;
        s.pend("AUTH LOGIN");
        EXPECT_EQ(emq_auth_login("334 ", &s.conn, &c), 2);
    }
}

// RFC 2195, section 2.
const char kRfc2195Challenge[] = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
// Base64 of "tim", a blank and the 32 hex digits of the HMAC-MD5 over the decoded challenge.
const char kRfc2195Response[] = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw";

TEST(AuthCramMd5, Rfc2195Example) {
    ScriptedConnection s(std::string("334 ") + kRfc2195Challenge + "\r\n235 Authentication successful\r\n");
    SmtpCredentials c = credentials("tim", "tanstaaftanstaaf");
    s.pend("AUTH CRAM-MD5");
    EXPECT_EQ(emq_auth_cram_md5("334 ", &s.conn, &c), 0);
    // Unlike LOGIN, the command goes out bare, because the response cannot be computed before the
    // challenge has arrived.
    EXPECT_EQ(s.clientSent, std::string("AUTH CRAM-MD5\r\n") + kRfc2195Response + "\r\n");
    EXPECT_EQ(current_line(s), "235 Authentication successful");
}

// Without a challenge there is nothing to sign, so the refusal is the result and no second line is
// sent.
TEST(AuthCramMd5, RefusalOfTheCommandEndsTheExchange) {
    ScriptedConnection s("504 Unrecognized authentication type\r\n");
    SmtpCredentials c = credentials("tim", "tanstaaftanstaaf");
    s.pend("AUTH CRAM-MD5");
    EXPECT_EQ(emq_auth_cram_md5("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, "AUTH CRAM-MD5\r\n");
}

TEST(AuthCramMd5, FurtherContinuationIsCancelled) {
    ScriptedConnection s(std::string("334 ") + kRfc2195Challenge + "\r\n334 again\r\n535 no\r\n");
    SmtpCredentials c = credentials("tim", "tanstaaftanstaaf");
    s.pend("AUTH CRAM-MD5");
    EXPECT_EQ(emq_auth_cram_md5("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, std::string("AUTH CRAM-MD5\r\n") + kRfc2195Response + "\r\n*\r\n");
    EXPECT_EQ(current_line(s), "535 no");
}

TEST(AuthCramMd5, MissingUserOrPasswordDropsTheCommand) {
    for (SmtpCredentials c : {credentials(nullptr, "pass"), credentials("user", nullptr)}) {
        ScriptedConnection s("334 abc\r\n");
        s.pend("AUTH CRAM-MD5");
        EXPECT_EQ(emq_auth_cram_md5("334 ", &s.conn, &c), 1);
        EXPECT_EQ(s.conn.outUsed, 0);
        EXPECT_EQ(s.clientSent, "");
    }
}

// The response would be 1000 + 1 + 32 = 1033 bytes, or 1380 characters in Base64. An empty line is
// sent in place of a truncated response, and the exchange still runs to the server's refusal with
// a result of 0.
TEST(AuthCramMd5, ResponseTooLongForTheBufferLeavesTheLineEmpty) {
    std::string user(1000, 'u');
    ScriptedConnection s(std::string("334 ") + kRfc2195Challenge + "\r\n535 no\r\n");
    SmtpCredentials c = credentials(user.c_str(), "pw");
    s.pend("AUTH CRAM-MD5");
    EXPECT_EQ(emq_auth_cram_md5("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, "AUTH CRAM-MD5\r\n\r\n");
}

// The NTLMv1 example of the NTLM protocol documentation (challenge 0123456789abcdef).
const char kNegotiateB64[] = "TlRMTVNTUAABAAAAB7IAAAAAAAAgAAAABwAHACAAAABncmF2bG94";
// The server's type 2 message, which carries the 8-byte challenge that both responses are computed
// from.
const char kChallengeB64[] =
    "TlRMTVNTUAACAAAADAAMADgAAAAzggLiASNFZ4mrze8AAAAAAAAAAAAAAAAAAAAABgBwFwAAAA9TAGUAcgB2AGUAcgA=";

// Splits the recorded output into lines without their CRLF. A tail with no line end is kept as a
// last line: "a\r\nb" gives "a" and "b".
std::vector<std::string> sent_lines(const std::string& sent) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < sent.size()) {
        size_t end = sent.find("\r\n", at);
        if (end == std::string::npos) end = sent.size();
        lines.push_back(sent.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(AuthNtlm, NegotiateChallengeAuthenticate) {
    ScriptedConnection s(std::string("334 ") + kChallengeB64 + "\r\n235 2.7.0 Authenticated\r\n");
    SmtpCredentials c = credentials("User", "Password");
    s.pend("AUTH NTLM");
    EXPECT_EQ(emq_auth_ntlm("334 ", &s.conn, &c), 0);
    std::vector<std::string> lines = sent_lines(s.clientSent);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string("AUTH NTLM ") + kNegotiateB64);
    char message[256];
    // The total is 56 bytes ahead of the responses, two responses of 24 bytes and the user name in
    // 8: 56 + 24 + 24 + 8 = 112.
    ASSERT_EQ(emq_base64_decode(message, sizeof message, lines[1].c_str()), 112);
    const unsigned char* bytes = reinterpret_cast<unsigned char*>(message);
    // The LM response lies at 56, the NT response follows at 80, and at 104 comes "User" in UTF-16
    // with the low byte first.
    EXPECT_EQ(to_hex(bytes + 56, 24), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
    EXPECT_EQ(to_hex(bytes + 80, 24), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
    EXPECT_EQ(to_hex(bytes + 104, 8), "5500730065007200");
    EXPECT_EQ(current_line(s), "235 2.7.0 Authenticated");
}

// A bare 334 is a valid continuation with empty text, but it holds no challenge to answer, so the
// client cancels with "*".
TEST(AuthNtlm, ChallengeWithoutDataIsCancelled) {
    ScriptedConnection s("334\r\n501 cancelled\r\n");
    SmtpCredentials c = credentials("User", "Password");
    s.pend("AUTH NTLM");
    EXPECT_EQ(emq_auth_ntlm("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, std::string("AUTH NTLM ") + kNegotiateB64 + "\r\n*\r\n");
    EXPECT_EQ(current_line(s), "501 cancelled");
}

TEST(AuthNtlm, ChallengeTooShortForItsServerChallengeIsCancelled) {
    // A type 2 header that ends before the 8 challenge bytes.
    ScriptedConnection s("334 TlRMTVNTUAACAAAADAAMADgAAAAzggLi\r\n501 cancelled\r\n");
    // The 32 characters above decode to 24 bytes, and the server challenge would occupy bytes 24
    // to 31. The length has to be checked before those bytes are read.
    SmtpCredentials c = credentials("User", "Password");
    s.pend("AUTH NTLM");
    EXPECT_EQ(emq_auth_ntlm("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, std::string("AUTH NTLM ") + kNegotiateB64 + "\r\n*\r\n");
}

TEST(AuthNtlm, ServerRefusingTheNegotiateEndsIt) {
    ScriptedConnection s("504 5.5.4 Unrecognized authentication type\r\n");
    SmtpCredentials c = credentials("User", "Password");
    s.pend("AUTH NTLM");
    EXPECT_EQ(emq_auth_ntlm("334 ", &s.conn, &c), 0);
    EXPECT_EQ(s.clientSent, std::string("AUTH NTLM ") + kNegotiateB64 + "\r\n");
}

// LOGIN and CRAM-MD5 drop the command when credentials are null; NTLM goes through with the whole
// exchange and leaves the refusal to the server.
TEST(AuthNtlm, MissingCredentialsCountAsEmpty) {
    ScriptedConnection s(std::string("334 ") + kChallengeB64 + "\r\n535 no\r\n");
    SmtpCredentials c = credentials(nullptr, nullptr);
    s.pend("AUTH NTLM");
    EXPECT_EQ(emq_auth_ntlm("334 ", &s.conn, &c), 0);
    std::vector<std::string> lines = sent_lines(s.clientSent);
    ASSERT_EQ(lines.size(), 2u);
    char message[256];
    // 8 bytes fewer than with "User": the name is empty, while both responses keep their 24 bytes.
    EXPECT_EQ(emq_base64_decode(message, sizeof message, lines[1].c_str()), 104);
}

TEST(AuthNtlm, ThirdContinuationIsCancelled) {
    ScriptedConnection s(std::string("334 ") + kChallengeB64 + "\r\n334 what\r\n535 no\r\n");
    SmtpCredentials c = credentials("User", "Password");
    s.pend("AUTH NTLM");
    EXPECT_EQ(emq_auth_ntlm("334 ", &s.conn, &c), 0);
    std::vector<std::string> lines = sent_lines(s.clientSent);
    // Negotiate, authenticate and the cancel line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "*");
    EXPECT_EQ(current_line(s), "535 no");
}

// The digest is the MD5 of the server's time stamp followed by the password. The function appends
// the user name and digest to the pending command but sends nothing, so the test looks in the
// output buffer, using its fill count as the length.
TEST(ApopDigest, Rfc1939Example) {
    ScriptedConnection s("");
    SmtpCredentials c = credentials("mrose", "tanstaaf");
    s.pend("APOP ");
    EXPECT_EQ(emq_apop_digest("<1896.697170952@dbc.mtview.ca.us>", &s.conn, &c), 0);
    EXPECT_EQ(std::string(s.conn.out, static_cast<size_t>(s.conn.outUsed)),
              "APOP mrose c4c9334bac560ecc979e58001b3e22fb");
    EXPECT_EQ(s.clientSent, "");
}

TEST(ApopDigest, TimeStampAndPasswordLimitedTo304) {
    // With this password the first stamp makes 290 + 15 = 305 characters and is refused; the
    // second makes 289 + 15 = 304 and just passes.
    SmtpCredentials c = credentials("mrose", "passwordpasswor");  // 15 characters
    {
        ScriptedConnection s("");
        std::string stamp = "<" + std::string(288, 'x') + ">";  // 290
        EXPECT_EQ(emq_apop_digest(stamp.c_str(), &s.conn, &c), 2);
        EXPECT_EQ(s.conn.outUsed, 0);
    }
    {
        ScriptedConnection s("");
        std::string stamp = "<" + std::string(287, 'x') + ">";  // 289
        EXPECT_EQ(emq_apop_digest(stamp.c_str(), &s.conn, &c), 0);
        // "mrose", a blank and 32 hex digits; no command was pended here.
        EXPECT_EQ(s.conn.outUsed, 5 + 1 + 32);
    }
}

TEST(ApopDigest, MissingArgumentsOrNoRoomGive2) {
    ScriptedConnection s("");
    SmtpCredentials c = credentials("mrose", "tanstaaf");
    SmtpCredentials noUser = credentials(nullptr, "tanstaaf");
    SmtpCredentials noPass = credentials("mrose", nullptr);
    EXPECT_EQ(emq_apop_digest(nullptr, &s.conn, &c), 2);
    EXPECT_EQ(emq_apop_digest("<a@b>", &s.conn, nullptr), 2);
    EXPECT_EQ(emq_apop_digest("<a@b>", &s.conn, &noUser), 2);
    EXPECT_EQ(emq_apop_digest("<a@b>", &s.conn, &noPass), 2);
    EXPECT_EQ(s.conn.outUsed, 0);

    // Leaves 30 free bytes where 5 + 1 + 32 = 38 are needed. The fill count must not move, so no
    // partial argument is left behind the command.
    s.conn.outUsed = s.conn.outCap - 30;
    EXPECT_EQ(emq_apop_digest("<a@b>", &s.conn, &c), 2);
    EXPECT_EQ(s.conn.outUsed, s.conn.outCap - 30);
}

}  // namespace
