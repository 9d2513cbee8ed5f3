// The SMTP command interpreter: a small SMTP server that replays a queue file (or serves a
// client), checks every command against the set allowed at that point, answers as a server
// would and builds the SmtpTransaction.
#pragma once

#include <stdint.h>

#include "agent/auth/auth_mechanisms.h"
#include "agent/conn/connection.h"
#include "agent/smtp/transaction.h"

#ifdef __cplusplus
extern "C" {
#endif

// Masks of `allowed`.
enum {
    SMTP_MASK_QUEUE_FILE = 0x1c60a307,   // start of a queue-file replay
    SMTP_MASK_AFTER_HELO = 0xa707,
    SMTP_MASK_AFTER_HELO_AUTH = 0xa70f,  // the same when AUTH is on offer
    SMTP_MASK_AFTER_AUTH = 0x8707,
    SMTP_MASK_AFTER_MAIL = 0x8b07,
    SMTP_MASK_RESUMED = 0x9307,          // the CHECKPOINT store resumes the transaction
    SMTP_MASK_UPSTREAM_3XX = 0x9b07,     // the upstream answered MAIL with 300 to 399
};

// Results of emq_smtp_serve (0 in every other case).
enum {
    SMTP_SERVE_QUIT = 4,
    SMTP_SERVE_HELO = 0x100,    // with a stop mask that has a bit of 0x300
    SMTP_SERVE_DATA = 0x1000,   // after the 354 reply; the connection stands at the message
    SMTP_SERVE_ETRN = 0x2000,   // with a stop mask that has 0x2000
};

// The stop mask the delivery session passes: the first error reply ends the interpreter.
#define SMTP_STOP_AT_FIRST_ERROR 0x80000000u

// Serves `conn` until a result. `mechanisms`: a server-side table (rows of the client's shape;
// none: authentication is neither offered nor demanded). `upstream`: relay every command there.
int emq_smtp_serve(SmtpTransaction* transaction, Connection* conn, uint32_t stopMask,
                   const AuthMechanism* mechanisms, Connection* upstream);
// emq_smtp_serve without an upstream.
int emq_smtp_replay(SmtpTransaction* transaction, Connection* conn, uint32_t stopMask,
                    const AuthMechanism* mechanisms);

// The first row with the keyword id before the end row, or none.
const AuthMechanism* emq_find_mechanism(const AuthMechanism* table, int keywordId);
// The text after a reply line's code and the blank or '-' behind it; none when the line has
// no code, no such separator, or nothing follows.
const char* emq_reply_text(const char* line);
// Sends the connection's current line to the upstream, reads its reply and passes its last
// line back: the code.
int emq_smtp_relay(Connection* conn, Connection* upstream);

// Masks, in place, the argument of a USER or PASS line and what follows the mechanism of an
// AUTH line, so that a line quoted in a reply or a log shows no secret.
void emq_smtp_mask_secret(char* line);

#ifdef __cplusplus
}
#endif
