// The split of a message whose recipients lie in several domains: one new queue file per
// domain, written by the SMTP client against a file peer, each going the MX route again.
#include "agent/delivery/platform.h"

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "agent/conn/connection.h"
#include "agent/conn/transports.h"
#include "agent/delivery/delivery.h"
#include "agent/delivery/delivery_text.h"
#include "agent/delivery/fault_point.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/queue_names.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"
#include "agent/smtp/param_bits.h"
#include "agent/smtp/smtp_client.h"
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

// Writes the new queue file of group n; true when it is complete. It is written under a name
// no scan takes, made durable and closed, and only then renamed to its queue name: a crash
// at any point leaves no empty or cut file to be claimed, only a leftover that the next
// busy-file recovery removes.
bool write_group(SessionSlot* slot, SmtpTransaction* transaction, Connection* file, unsigned n)
{
    wchar_t groupBase[EMQ_PATH_SIZE];
    bool named = emq_split_base_name(groupBase, EMQ_PATH_SIZE, slot->baseName, n) != 0;
    // A name that would not be an acceptable base name gets a generated one instead.
    intptr_t fd = emq_unique_name(slot->path, slot->scratchPath, emq_config.queueDir,
                                  named ? groupBase : nullptr, EMQ_EXT_WRITING, emq_create_op);
    char logName[EMQ_LOG_NAME_SIZE];
    Connection out;
    if (fd == -1 || emq_file_attach(&out, static_cast<int>(fd), CONN_FILE_WRITE,
                                    emq_log_name(slot->scratchPath, logName, sizeof logName)) != 0) {
        int error = errno;
        emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Requeue #%u %s %s", n,
                emq_log_name(groupBase, logName, sizeof logName), strerror(error));
        if (fd != -1) {
            _close(static_cast<int>(fd));
            emq_remove_file(slot->scratchPath);
        }
        return false;
    }
    wchar_t writing[EMQ_PATH_SIZE];
    memcpy(writing, slot->scratchPath, sizeof writing);
    emq_fault_point("split-created", static_cast<int>(out.handle));

    snprintf(out.in, static_cast<size_t>(out.inCap), "250 %s Message submitted successfully\r\n",
             EMQ_AGENT_NAME);
    transaction->far.capabilities = PARAM_ALL;
    if (transaction->timeout > 0) emq_conn_printf(&out, "TOUT %u\r\n", transaction->timeout);

    int result = emq_smtp_send(transaction, &out, file, SMTP_SEND_TO_FILE);
    emq_fault_point("split-written", static_cast<int>(out.handle));
    if (emq_conn_flush(&out, -1) < 0 && result == 0) result = 1;
    if (result == 0 && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(out.handle)))))
        result = 1;
    if (emq_conn_close(&out) != 0 && result == 0) result = 1;

    // Anything but a complete file (a write that failed is reported as "try again") is
    // removed: an incomplete file must not pass for the group's copy of the message.
    if (result == 0 && emq_unique_name(writing, slot->scratchPath, emq_config.queueDir,
                                       named ? groupBase : nullptr, EMQ_EXT_NEW,
                                       emq_rename_op) == -1) {
        int error = errno;
        emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: rename()->%s FAILED: %d:%s",
                EMQ_EXT_NEW, error, strerror(error));
        result = 1;
    }
    if (result != 0) {
        emq_log_name(writing, logName, sizeof logName);
        if (emq_remove_file(writing) != 0) {
            int error = errno;
            emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Remove(%s) %s", logName,
                    strerror(error));
        }
        emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Requeue #%u %s", n, logName);
        return false;
    }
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
