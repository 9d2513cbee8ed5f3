// SMTP client: delivers the envelope the command interpreter built, with the message copied
// from the source connection (the queue file after its DATA line), to a network peer (a TCP
// connection) or a file peer (a new queue file whose driver answers with one canned line).
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "agent/conn/connection.h"
#include "agent/smtp/transaction.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flags of emq_smtp_send; the bits not named here go to the message copy unchanged.
enum {
    SMTP_SEND_STOP_AT_ONCE = 0x08,     // copy: stop when the size limit is exceeded or a write fails
    SMTP_SEND_SKIP_REFUSED = 0x10,     // go on after a recipient is refused with 5xx
    SMTP_SEND_AUTH_FIRST = 0x20,       // authenticate before MAIL when possible
    SMTP_SEND_TO_SERVER = 0x39,        // the delivery session's flags for a network peer
    SMTP_SEND_TO_FILE = 0x09,          // ... and for a file peer
};

// Results of emq_smtp_send.
enum { SMTP_DELIVERED = 0, SMTP_RETRY = 1, SMTP_FAILED = -1 };

// Appends the formatted command (none: only read), flushes and reads one reply: its code
// (0 for a line without one), or -1 when the command does not fit, the flush or a read fails.
int emq_smtp_reply(Connection* conn, const char* format, ...) EMQ_CONN_PRINTF(2, 3);
int emq_smtp_vreply(Connection* conn, const char* format, va_list args);
// The same, recording in `far` what the server declares (greeting, HELO and EHLO replies).
int emq_smtp_reply_capture(SmtpTransaction* transaction, Connection* conn, const char* format, ...)
    EMQ_CONN_PRINTF(3, 4);
int emq_smtp_vreply_capture(SmtpTransaction* transaction, Connection* conn, const char* format,
                            va_list args);

// Sends MAIL FROM of the sender with the parameters `far` understands: the reply code, or -1.
int emq_smtp_mail(SmtpTransaction* transaction, Connection* conn);
// Sends RCPT TO for every recipient in list order: the code that decides (see the send), or -1.
// Each recipient keeps the server's answer (rcptCode, and the line of a refusal in rcptReply).
int emq_smtp_rcpt_all(SmtpTransaction* transaction, Connection* conn, uint32_t flags);
// Forgets the answers the recipients of `list` kept from an earlier RCPT.
void emq_rcpt_forget_answers(AddressNode* list);
// True when every recipient of a non-empty `list` has an answer to its RCPT.
int emq_rcpt_all_answered(const AddressNode* list);
// The first recipient of `list` whose RCPT was refused (300 and above), or none.
const AddressNode* emq_rcpt_first_refused(const AddressNode* list);
// Tries the mechanisms the server announced: the code of the reply that ended it, 530 when
// none succeeded, -1 when a handler failed.
int emq_smtp_auth(SmtpTransaction* transaction, Connection* conn);

// One whole transaction on an open peer: SMTP_DELIVERED, SMTP_RETRY or SMTP_FAILED. The one
// line that tells the outcome is left in the source connection's output buffer.
int emq_smtp_send(SmtpTransaction* transaction, Connection* peer, Connection* source, uint32_t flags);

#ifdef __cplusplus
}
#endif
