// Recipients a server refused while it answered every recipient: each ends in exactly one
// place. Those refused for now (4xx) go on in a new queue file of their own; those refused for
// good go to Failed in a file of their own, each named in a log line with the server's reply.
#pragma once

#include <wchar.h>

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
// position. 0 when both are whole and named. Otherwise 1: a group that was named is done and
// its list empty, nothing of the others remains and their recipients stay in their lists.
int emq_file_refused(struct SessionSlot* slot, struct SmtpTransaction* transaction,
                     struct Connection* file, const struct GroupRouting* routing);

// After emq_file_refused failed: the recipients still in `deferred` and `refused` wait with
// the slot's busy file, which stays busy, for their filing to be tried again (1, with a SYSTEM
// line; the scan starts a session for it each RepeatDelay). When the file's delivery time has
// run out they fail instead, each with its own line, and the lists are emptied (0): the file
// then counts as delivered. -1 when they cannot be kept (no memory): they are back in
// `recipients`, and the whole file is to be tried again.
int emq_keep_refused(struct SessionSlot* slot, struct SmtpTransaction* transaction);

// The recipients waiting with the busy file `path`, moved into the new transaction's
// `deferred` and `refused`: 1, and only their filing is left to do; 0 when none wait.
int emq_take_waiting(const wchar_t* path, struct SmtpTransaction* transaction);

#ifdef __cplusplus
}
#endif
