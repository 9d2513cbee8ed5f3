// The delivery session. Implemented by the delivery area; the queue scan starts it on a thread
// of its own for every claimed queue file (emq_start_session).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct SessionSlot;
struct SmtpTransaction;
struct Connection;

// The agent's own name: the greeting of the replay, the client's EHLO name of last resort.
#define EMQ_AGENT_NAME "Post.Rider"
// The port of a delivery to a server when neither the item nor the file names one.
#define EMQ_DEFAULT_SMTP_PORT "25"
// Separators of a host list (HOST line, RelayHost).
#define EMQ_HOST_SEPARATORS " \t,;"

enum { EMQ_MX_HOSTS_PER_LOOKUP = 128 };

// Thread body: delivers the slot's busy file, then calls emq_finish_file and emq_end_session.
void emq_send_session(struct SessionSlot* slot);

// Delivers the message to one host item ("host" or "host:port") with the SMTP client, logs the
// outcome and returns the client's result (0 delivered, > 0 try again, < 0 failed for good).
// When the server answered every recipient and refused some of them (see
// emq_take_refused), those wait in the transaction's `deferred` and `refused` lists for their
// own files, and the result is 0.
// The queue file is put back at the start of the message afterwards, so the next host gets the
// whole message again.
int emq_send_to_host(struct SessionSlot* slot, struct SmtpTransaction* transaction,
                     struct Connection* file, const char* item);

// Delivers to the mail exchangers of the first recipient's domain, in order of preference.
// Never sends credentials. Exchangers named by the root alone are not tried, so a domain that
// has only such a record has no mail exchanger. 0 delivered, 1 try again, -1 failed for good.
int emq_send_by_mx(struct SessionSlot* slot, struct SmtpTransaction* transaction,
                   struct Connection* file);

// Splits a message whose recipients lie in several domains into one new queue file per domain.
// 0 when every recipient went into a new file; -1 otherwise (the split file then fails).
int emq_requeue_by_domain(struct SessionSlot* slot, struct SmtpTransaction* transaction,
                          struct Connection* file);

#ifdef __cplusplus
}
#endif
