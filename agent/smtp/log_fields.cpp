// The From: and To: fields of a delivery session's activity-log lines.
#include <stdio.h>

#include "agent/queue/activity_log.h"
#include "agent/smtp/transaction.h"

// Formats the sender and the first recipient as local@domain into the caller's buffer, which is
// also the return value; null means no address or no buffer, and snprintf cuts longer text.
const char* emq_log_sender(const struct SmtpTransaction* transaction, char* buffer, size_t size) {
    if (!transaction || !transaction->sender || !buffer || size == 0) return NULL;
    const AddressNode* sender = transaction->sender;
    snprintf(buffer, size, "%s@%s", sender->local, sender->domain);
    return buffer;
}

const char* emq_log_first_recipient(const struct SmtpTransaction* transaction, char* buffer,
                                    size_t size) {
    if (!transaction || !transaction->recipients || !buffer || size == 0) return NULL;
    const AddressNode* first = transaction->recipients;
    // With more than one recipient, "**" replaces the local part: a@x followed by b@y gives **@x.
    snprintf(buffer, size, "%s@%s", first->next ? "**" : first->local, first->domain);
    return buffer;
}
