// The From: and To: fields of a delivery session's activity-log lines.
#include <stdio.h>

#include "agent/queue/activity_log.h"
#include "agent/smtp/transaction.h"

namespace {
enum { kFieldSize = 2 * 1300 + 8 };
thread_local char senderText[kFieldSize];
thread_local char recipientText[kFieldSize];
}  // namespace

const char* emq_log_sender(const struct SmtpTransaction* transaction) {
    if (!transaction || !transaction->sender) return NULL;
    const AddressNode* sender = transaction->sender;
    snprintf(senderText, sizeof senderText, "%s@%s", sender->local, sender->domain);
    return senderText;
}

const char* emq_log_first_recipient(const struct SmtpTransaction* transaction) {
    if (!transaction || !transaction->recipients) return NULL;
    const AddressNode* first = transaction->recipients;
    snprintf(recipientText, sizeof recipientText, "%s@%s", first->next ? "**" : first->local, first->domain);
    return recipientText;
}
