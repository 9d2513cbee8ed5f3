// Recipients a server refused while it answered every recipient: each ends in exactly one
// place. Those refused for now (4xx) go on in a new queue file of their own; those refused for
// good go to Failed in a file of their own, each named in a log line with the server's reply.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct SessionSlot;
struct SmtpTransaction;
struct Connection;
struct GroupRouting;

// After a transaction with one server whose client result was `result`: when the server
// answered every recipient, and either the message went to the accepted ones while some were
// refused, or all were refused, some for now and some for good, moves the refused ones out of
// `recipients` into `deferred` and `refused` (in the file's RCPT order) and returns 1. Else 0
// (the file's result stands for all its recipients).
int emq_take_refused(struct SmtpTransaction* transaction, int result);

// The lines of recipients taken out: one "ERROR" line for each refused for good, with its own
// reply, and one "FAILURE" line for those refused for now. `item` and `server` as in the
// delivery's own line.
void emq_log_refused(struct SessionSlot* slot, const struct SmtpTransaction* transaction,
                     const char* item, const char* server);

// Writes the taken-out recipients' files: `deferred` into the queue, `refused` into Failed,
// each with the envelope, `routing` and the message read from the queue file's current
// position. 0 when both are whole and named; otherwise nothing of them remains, the recipients
// are back in `recipients` and the result is 1: the whole file is tried again.
int emq_file_refused(struct SessionSlot* slot, struct SmtpTransaction* transaction,
                     struct Connection* file, const struct GroupRouting* routing);

#ifdef __cplusplus
}
#endif
