// The state one SMTP transaction carries through the agent: what the command interpreter
// builds from a queue file and the SMTP client delivers.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
// The platform's base header defines `near` and `far` as empty words of 16-bit days, which
// would swallow the two fields of that name below. Take that (guarded) header in first and drop
// the two words; nothing of this system uses them.
#include <minwindef.h>
#undef near
#undef far
#endif

#include "agent/smtp/address.h"
#include "agent/smtp/credentials.h"
#include "agent/smtp/param_bits.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SmtpTransaction;

// What one side of an SMTP dialogue declared or is offered.
typedef struct SmtpSideInfo {
    char* name;               // owned
    uint32_t capabilities;    // ParamBits
    int32_t maxSize;          // 0 or less: none
    uint32_t mechanisms;      // mechanism bits; near side 0x1: the interpreter has no table
    char* heloReply;          // owned whole reply line to HELO/EHLO, or none
    char* authLine;           // owned whole AUTH line of an EHLO reply, or none
} SmtpSideInfo;

// The near side's mechanism bit that says the interpreter has no mechanism table.
enum { SIDE_NO_MECHANISM_TABLE = 0x1 };

// Operations of a CHECKPOINT store.
enum { CHECKPOINT_BEGIN = 0, CHECKPOINT_RESET = 1, CHECKPOINT_ABORT = 2 };

// The interpreter's optional store for the CHECKPOINT extension.
typedef struct CheckpointStore {
    int32_t resumable;        // non-zero: the TRANSID's transaction is known and can resume
    int32_t offset;           // message bytes already held
    int32_t lastReply;        // written by the interpreter
    // value: the TRANSID text for CHECKPOINT_BEGIN, else none. Negative: failure.
    int (*operation)(struct SmtpTransaction* transaction, struct CheckpointStore* store,
                     const char* value, int code);
} CheckpointStore;

typedef struct SmtpTransaction {
    uint32_t allowed;             // command bits accepted next
    EnvelopeParams params;
    AddressNode* sender;          // owned
    AddressNode* recipients;      // owned, newest first
    // Owned: recipients a server refused while it answered every recipient, taken out of
    // `recipients` by the delivery session to go on in files of their own, in RCPT order.
    AddressNode* deferred;        // refused for now (4xx)
    AddressNode* refused;         // refused for good
    int32_t maxRecipients;        // > 0: RCPT refused once the list holds that many
    char* agentName;              // owned
    SmtpSideInfo near;            // the dialogue the interpreter serves
    SmtpSideInfo far;             // the server the client talks to
    SmtpCredentials credentials;
    char* etrnDomain;             // owned, or none
    CheckpointStore* checkpoint;  // not owned
    uint32_t timeout;             // TOUT in milliseconds, 0: none
    char* hosts;                  // owned HOST line, or none
    char* port;                   // owned PORT line, or none
} SmtpTransaction;

void emq_smtp_init(SmtpTransaction* transaction);
// RSET: MAIL allowed again when a transaction had begun; RCPT and DATA no longer; envelope
// freed; the CHECKPOINT store reset.
void emq_smtp_reset(SmtpTransaction* transaction);
// RSET, then every owned text and list freed, every field zero.
void emq_smtp_free(SmtpTransaction* transaction);
void emq_side_info_free(SmtpSideInfo* side);

// Replaces an owned text with a copy of `text` (none stays none); 0, or -1 when the copy
// failed (the field is then none).
int emq_replace_text(char** field, const char* text);

#ifdef __cplusplus
}
#endif
