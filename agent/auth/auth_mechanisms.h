// Client side of SMTP authentication (CRAM-MD5, NTLM, LOGIN) and the POP3 APOP digest.
// The SMTP client writes "AUTH <name>" into the connection's output buffer (not sent) and calls
// the row's handler, which completes the command, answers the challenges and stops at the
// server's final reply, left as the connection's current line.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Connection;
struct SmtpCredentials;

// Handler results.
enum {
    AUTH_DONE = 0,        // a final reply ended the exchange; it is the connection's `line`
    AUTH_UNUSABLE = 1,    // pending command dropped from the output buffer, nothing sent
    AUTH_IO_FAILED = 2,   // input or output failed
};

// Reads `user` and `pass` of the credentials (either may be absent); never logs them.
typedef int (*AuthHandler)(const char* prefix, struct Connection* conn,
                           struct SmtpCredentials* credentials);

// One mechanism: the bits ORed into the server's mechanism set, the `SmtpKeywords` id of its
// name, the name sent after AUTH, and its handler.
typedef struct AuthMechanism {
    uint32_t bits;
    uint32_t keywordId;
    const char* name;
    AuthHandler handler;
} AuthMechanism;

// CRAM-MD5 (0x40, 5), NTLM (0x30, 4), LOGIN (0x08, 3), in the order the client tries them;
// ended by a row of zero fields and an empty name.
extern const AuthMechanism emq_auth_mechanisms[];

// Reads one line. -1: a continuation of `prefix`; *text (when given) receives the data after
// the prefix, blanks and tabs skipped. 0: a final reply; *text receives the line after its
// leading blanks and tabs. 2: the read failed.
int emq_auth_expect(const char* prefix, struct Connection* conn, char** text);

int emq_auth_login(const char* prefix, struct Connection* conn, struct SmtpCredentials* credentials);
int emq_auth_cram_md5(const char* prefix, struct Connection* conn, struct SmtpCredentials* credentials);
int emq_auth_ntlm(const char* prefix, struct Connection* conn, struct SmtpCredentials* credentials);

// Appends "<user> <md5 hex of timestamp+pass>" to the output buffer (not sent, no line end).
// 0, or 2 when an argument is missing, the time stamp and password exceed 304 characters, or
// the text does not fit.
int emq_apop_digest(const char* timestamp, struct Connection* conn,
                    const struct SmtpCredentials* credentials);

#ifdef __cplusplus
}
#endif
