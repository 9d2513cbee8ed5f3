#include "agent/delivery/platform.h"

#include "agent/delivery/refused_recipients.h"

#include <errno.h>
#include <new>
#include <stdint.h>
#include <string.h>

#include "agent/conn/connection.h"
#include "agent/delivery/fault_point.h"
#include "agent/delivery/group_file.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/kept_busy.h"
#include "agent/queue/queue_names.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/transaction.h"

namespace {

enum Answer { kAccepted, kDeferred, kRefused };

// A reply without a code counts as an acceptance, as it does for the transaction.
Answer answer_of(const AddressNode* node)
{
    if (node->rcptCode < 300) return kAccepted;
    if (node->rcptCode < 500 && node->rcptCode >= 400) return kDeferred;
    return kRefused;
}

const char* reply_of(const AddressNode* node)
{
    return node->rcptReply ? node->rcptReply : "";
}

// Writes the group's file under its writing name, with the transaction's recipients set to
// the group for the time of the write; the queue file is put back at the message's start.
bool write_part(SessionSlot* slot, SmtpTransaction* transaction, Connection* file,
                AddressNode** group, unsigned n, const GroupRouting* routing, wchar_t* part,
                const int64_t* messageStart)
{
    AddressNode* accepted = transaction->recipients;
    transaction->recipients = *group;
    bool written = emq_write_group_part(slot, transaction, file, n, routing, part) != 0;
    *group = transaction->recipients;
    transaction->recipients = accepted;
    if (emq_conn_seek(file, messageStart) != 0 && written) {
        int error = errno;
        emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Requeue #%u Seek Error %s", n + 1,
                strerror(error));
        emq_drop_group_part(slot, transaction, part, n);
        written = false;
    }
    return written;
}

// The recipients of a busy file kept until they are filed.
struct Waiting {
    AddressNode* deferred;
    AddressNode* refused;
};

void free_waiting(void* work)
{
    Waiting* waiting = static_cast<Waiting*>(work);
    emq_address_free_all(&waiting->deferred);
    emq_address_free_all(&waiting->refused);
    delete waiting;
}

// Puts `list` (in RCPT order) back into `recipients` (newest first).
void put_back(AddressNode** list, SmtpTransaction* transaction)
{
    while (*list) emq_address_push(&transaction->recipients, emq_address_pop(list));
}

// The transaction as the log sees it, with `recipients` in its To: field.
SmtpTransaction seen_with(const SmtpTransaction* transaction, AddressNode* recipients)
{
    SmtpTransaction view = *transaction;
    view.recipients = recipients;
    return view;
}

}  // namespace

int emq_take_refused(SmtpTransaction* transaction, int result)
{
    if (!emq_rcpt_all_answered(transaction->recipients)) return 0;
    int counts[3] = {0, 0, 0};
    for (const AddressNode* node = transaction->recipients; node; node = node->next)
        counts[answer_of(node)]++;
    if (counts[kDeferred] == 0 && counts[kRefused] == 0) return 0;
    // Not delivered: when some were accepted the transaction failed after its RCPTs, and when
    // all were refused alike, the whole file goes on or fails as one.
    if (result != 0 && (counts[kAccepted] > 0 || counts[kDeferred] == 0 || counts[kRefused] == 0))
        return 0;

    AddressNode* all = transaction->recipients;
    transaction->recipients = nullptr;
    AddressNode** keptTail = &transaction->recipients;
    while (all) {
        AddressNode* node = emq_address_pop(&all);
        switch (answer_of(node)) {
        case kAccepted:
            *keptTail = node;   // the accepted keep their order, newest first
            keptTail = &node->next;
            break;
        case kDeferred:
            emq_address_push(&transaction->deferred, node);
            break;
        case kRefused:
            emq_address_push(&transaction->refused, node);
            break;
        }
    }
    return 1;
}

void emq_log_refused(SessionSlot* slot, const SmtpTransaction* transaction, const char* item,
                     const char* server)
{
    for (const AddressNode* node = transaction->refused; node; node = node->next) {
        AddressNode one = *node;
        one.next = nullptr;
        SmtpTransaction view = seen_with(transaction, &one);
        emq_log(slot, &view, EMQ_LOG_WARNING, "ERROR: Sending to %s [%s]: %s", item, server,
                reply_of(node));
    }
    if (transaction->deferred) {
        SmtpTransaction view = seen_with(transaction, transaction->deferred);
        emq_log(slot, &view, EMQ_LOG_RETRY, "FAILURE: Sending to %s [%s]: %s", item, server,
                reply_of(transaction->deferred));
    }
}

int emq_file_refused(SessionSlot* slot, SmtpTransaction* transaction, Connection* file,
                     const GroupRouting* routing)
{
    int64_t messageStart = 0;
    if (emq_conn_tell(file, &messageStart) != 0) {
        int error = errno;
        emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Requeue (seek error) %s",
                strerror(error));
        return 1;
    }
    // Both files are written whole before either is named: the file delivered so far stays
    // busy until then, so a crash leaves its recipients in it.
    struct Group {
        AddressNode** list;
        const char* folder;
        unsigned n;
        wchar_t part[EMQ_PATH_SIZE];
    } groups[2] = {{&transaction->refused, emq_config.failedDir, 0, L""},
                   {&transaction->deferred, emq_config.queueDir, 0, L""}};
    unsigned n = 0;
    bool whole = true;
    // The group going on is numbered first: BASE-1 is the file retried.
    for (int i = 1; i >= 0 && whole; --i) {
        Group& group = groups[i];
        if (!*group.list) continue;
        group.n = ++n;
        whole = write_part(slot, transaction, file, group.list, group.n, routing, group.part,
                           &messageStart);
    }
    // Failed first. A group named is done; what is not named stays in its list, to be filed
    // again without the message going out again.
    char logName[EMQ_LOG_NAME_SIZE];
    for (Group& group : groups) {
        if (!group.part[0]) continue;
        if (!whole) {
            emq_drop_group_part(slot, transaction, group.part, group.n);
            continue;
        }
        if (!emq_publish_group_part(slot, transaction, group.part, group.n, group.folder)) {
            whole = false;
            continue;
        }
        emq_log_name(slot->scratchPath, logName, sizeof logName);
        SmtpTransaction view = seen_with(transaction, *group.list);
        bool failed = group.list == &transaction->refused;
        if (failed)
            emq_log(slot, &view, EMQ_LOG_WARNING, "ERROR Failed as %s", logName);
        else
            emq_log(slot, &view, EMQ_LOG_SUCCESS, "SUCCESS Requeued as %s", logName);
        emq_address_free_all(group.list);
        if (failed) emq_fault_point("refused-failed-named", -1);
    }
    if (!whole) return 1;
    emq_fault_point("refused-filed", -1);
    return 0;
}

int emq_keep_refused(SessionSlot* slot, SmtpTransaction* transaction)
{
    AddressNode** lists[2] = {&transaction->deferred, &transaction->refused};
    if (emq_delivery_time_exceeded(slot->path, slot->claimStamp)) {
        for (AddressNode** list : lists) {
            for (const AddressNode* node = *list; node; node = node->next) {
                AddressNode one = *node;
                one.next = nullptr;
                SmtpTransaction view = seen_with(transaction, &one);
                emq_log(slot, &view, EMQ_LOG_RETRY, "FAILURE: Delivery time exceeded.");
            }
            emq_address_free_all(list);
        }
        return 0;
    }
    Waiting* waiting = new (std::nothrow) Waiting{transaction->deferred, transaction->refused};
    if (!waiting) {
        put_back(&transaction->deferred, transaction);
        put_back(&transaction->refused, transaction);
        return -1;
    }
    char logName[EMQ_LOG_NAME_SIZE];
    emq_log_name(slot->path, logName, sizeof logName);
    for (AddressNode** list : lists) {
        if (!*list) continue;
        SmtpTransaction view = seen_with(transaction, *list);
        emq_log(slot, &view, EMQ_LOG_WARNING, "SYSTEM: Refused recipients wait in %s", logName);
    }
    transaction->deferred = nullptr;
    transaction->refused = nullptr;
    emq_kept_add(slot->path, slot->baseName, waiting, free_waiting);
    return 1;
}

int emq_take_waiting(const wchar_t* path, SmtpTransaction* transaction)
{
    Waiting* waiting = static_cast<Waiting*>(emq_kept_take(path));
    if (!waiting) return 0;
    // The transaction is a new one: its lists are empty.
    emq_address_free_all(&transaction->deferred);
    emq_address_free_all(&transaction->refused);
    transaction->deferred = waiting->deferred;
    transaction->refused = waiting->refused;
    delete waiting;
    return 1;
}
