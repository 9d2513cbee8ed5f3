// Group files: a new queue file for some of the recipients of the file being delivered, with
// its envelope and its message, written by the SMTP client against a file peer. The split by
// domain writes one per domain; recipients a server refused go on in one of their own.
#pragma once

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SessionSlot;
struct SmtpTransaction;
struct Connection;

// The lines a group file begins with ahead of its greeting: the HOST, PORT, USER and PASS the
// original file gave (each none when it gave none), so that the group goes the same way.
typedef struct GroupRouting {
    const char* hosts;
    const char* port;
    const char* user;
    const char* pass;
} GroupRouting;

// Writes group n (the transaction's recipients, the message read from the queue file's current
// position) under a name no scan takes, made durable and closed; its path goes into `part`
// (EMQ_PATH_SIZE characters). 1 when the file is complete; 0 after its SYSTEM lines, nothing of
// it remaining. `routing` may be none.
int emq_write_group_part(struct SessionSlot* slot, struct SmtpTransaction* transaction,
                         struct Connection* file, unsigned n, const GroupRouting* routing,
                         wchar_t* part);

// Gives a complete part of group n its name "BASE-n.pqf-new" in `folder` (a generated name
// while that one exists); the name used is left in the slot's scratch path. 1 when done; 0
// after its SYSTEM lines, the part removed.
int emq_publish_group_part(struct SessionSlot* slot, struct SmtpTransaction* transaction,
                           const wchar_t* part, unsigned n, const char* folder);

// Removes a complete part of group n that will not be published, with its SYSTEM lines.
void emq_drop_group_part(struct SessionSlot* slot, struct SmtpTransaction* transaction,
                         const wchar_t* part, unsigned n);

#ifdef __cplusplus
}
#endif
