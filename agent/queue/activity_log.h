// The agent's activity log: one line per delivery, retrieval or failure, in
// <Path>\Log\Postrider.log, written under the session-table lock.
#pragma once

#include "agent/queue/activity_line.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SessionSlot;
struct SmtpTransaction;

// ActivityLevel: a line is written when its level is at most the threshold in force.
enum ActivityLevel {
    EMQ_LOG_ERROR = 1,      // the agent's own trouble, a message that cannot be processed
    EMQ_LOG_WARNING = 2,    // system warning, or a permanent failure reported by a server
    EMQ_LOG_RETRY = 3,      // temporary failure; POP3 receipts with LogPop3Retrievals
    EMQ_LOG_SUCCESS = 4,
};

// Writes one line. `slot` adds "File:<base name> "; `transaction` (with a slot) adds the
// From: and To: fields. Does nothing while no log is open or above the threshold.
void emq_log(struct SessionSlot* slot, const struct SmtpTransaction* transaction, int level,
             const char* format, ...) EMQ_PRINTF_FORMAT(4, 5);

// Opens `fileName` for appending as the new log (the old one is closed); when it cannot be
// opened the log open before stays in use. 0 when opened, -1 otherwise.
int emq_open_log(const char* fileName);
void emq_close_log(void);

// Provided by the SMTP area, used for the From:/To: fields of a delivery session's lines:
// - emq_log_sender: the envelope sender as "local@domain", or NULL when the transaction has no
//   sender;
// - emq_log_first_recipient: "local@domain" of the first node of the recipient list, with "**"
//   in place of the local part when the list has more than one node, or NULL when it is empty.
// Both write the text into the caller's buffer (cut to its size) and return it.
enum { EMQ_LOG_FIELD_SIZE = 2 * 1300 + 8 };
const char* emq_log_sender(const struct SmtpTransaction* transaction, char* buffer, size_t size);
const char* emq_log_first_recipient(const struct SmtpTransaction* transaction, char* buffer,
                                    size_t size);

#ifdef __cplusplus
}
#endif
