// The split of a message whose recipients lie in several domains: one new queue file per
// domain, written by the SMTP client against a file peer, each going the MX route again.
#include "agent/delivery/platform.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "agent/conn/connection.h"
#include "agent/delivery/delivery.h"
#include "agent/delivery/delivery_text.h"
#include "agent/delivery/group_file.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/queue_names.h"
#include "agent/queue/session_table.h"
#include "agent/smtp/transaction.h"

namespace {

// Moves every recipient of `remaining` whose domain equals that of its first node into the
// transaction's list, each put at the head, so they stand in the split file's RCPT order.
void take_group(AddressNode** remaining, SmtpTransaction* transaction)
{
    const AddressNode* first = *remaining;
    // The first node moves too: keep its domain for the comparisons that follow.
    char domain[CONN_BUFFER_SIZE];
    snprintf(domain, sizeof domain, "%s", first->domain);
    AddressNode** link = remaining;
    while (*link) {
        if (_stricmp((*link)->domain, domain) == 0)
            emq_address_push(&transaction->recipients, emq_address_pop(link));
        else
            link = &(*link)->next;
    }
}

// Writes the new queue file of group n into the queue; true when it is complete and named.
bool write_group(SessionSlot* slot, SmtpTransaction* transaction, Connection* file, unsigned n)
{
    wchar_t part[EMQ_PATH_SIZE];
    if (!emq_write_group_part(slot, transaction, file, n, nullptr, part) ||
        !emq_publish_group_part(slot, transaction, part, n, emq_config.queueDir))
        return false;
    char logName[EMQ_LOG_NAME_SIZE];
    emq_log(slot, transaction, EMQ_LOG_SUCCESS, "SUCCESS Requeued as %s",
            emq_log_name(slot->scratchPath, logName, sizeof logName));
    return true;
}

}  // namespace

int emq_requeue_by_domain(SessionSlot* slot, SmtpTransaction* transaction, Connection* file)
{
    int64_t messageStart = 0;
    if (emq_conn_tell(file, &messageStart) != 0) {
        int error = errno;
        emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Requeue (seek error) %s",
                strerror(error));
        return -1;
    }
    AddressNode* remaining = transaction->recipients;
    transaction->recipients = nullptr;
    if (!remaining) {
        emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Requeue (no recipients)");
        return -1;
    }

    unsigned tried = 0;
    unsigned done = 0;
    do {
        unsigned n = ++tried;
        take_group(&remaining, transaction);
        if (write_group(slot, transaction, file, n)) done++;
        emq_address_free_all(&transaction->recipients);
        if (emq_conn_seek(file, &messageStart) != 0) {
            int error = errno;
            emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Requeue #%u Seek Error %s", n + 1,
                    strerror(error));
            break;
        }
    } while (remaining && done > 0);

    bool untried = remaining != nullptr;
    emq_address_free_all(&remaining);
    if (done == 0) return -1;
    if (done < tried || untried) {
        // Some recipients have no new file: the split file fails, so that none is lost unseen.
        emq_log(slot, transaction, EMQ_LOG_WARNING,
                "SYSTEM: WARNING Not all recipient will be delivered!");
        return -1;
    }
    return 0;
}
