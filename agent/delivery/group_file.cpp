// Group files are written under a name no scan takes, made durable and closed, and only then
// renamed: a crash at any point leaves no empty or cut file to be claimed, only a leftover that
// the next busy-file recovery removes, while the file they came from is still busy.
#include "agent/delivery/platform.h"

#include "agent/delivery/group_file.h"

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

// "BASE-n", or none when that would be no acceptable base name (a generated one stands in).
const wchar_t* group_base(wchar_t* out, const SessionSlot* slot, unsigned n)
{
    return emq_split_base_name(out, EMQ_PATH_SIZE, slot->baseName, n) ? out : nullptr;
}

// The routing lines ahead of the greeting; -1 when one does not fit.
int write_routing(Connection* out, const GroupRouting* routing)
{
    if (!routing) return 0;
    const struct {
        const char* word;
        const char* value;
    } lines[] = {{"HOST", routing->hosts},
                 {"PORT", routing->port},
                 {"USER", routing->user},
                 {"PASS", routing->pass}};
    for (const auto& line : lines) {
        if (!line.value) continue;
        // Lines of the original each fit a connection's buffer, but not always all together.
        if (emq_conn_printf(out, "%s %s\r\n", line.word, line.value) == 0) continue;
        if (emq_conn_flush(out, -1) < 0 ||
            emq_conn_printf(out, "%s %s\r\n", line.word, line.value) < 0)
            return -1;
    }
    return 0;
}

void remove_part(SessionSlot* slot, SmtpTransaction* transaction, const wchar_t* part, unsigned n)
{
    char logName[EMQ_LOG_NAME_SIZE];
    emq_log_name(part, logName, sizeof logName);
    if (emq_remove_file(part) != 0) {
        int error = errno;
        emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Remove(%s) %s", logName,
                strerror(error));
    }
    emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Requeue #%u %s", n, logName);
}

}  // namespace

int emq_write_group_part(SessionSlot* slot, SmtpTransaction* transaction, Connection* file,
                         unsigned n, const GroupRouting* routing, wchar_t* part)
{
    part[0] = L'\0';
    wchar_t baseBuffer[EMQ_PATH_SIZE];
    const wchar_t* base = group_base(baseBuffer, slot, n);
    intptr_t fd = emq_unique_name(slot->path, slot->scratchPath, emq_config.queueDir, base,
                                  EMQ_EXT_WRITING, emq_create_op);
    char logName[EMQ_LOG_NAME_SIZE];
    Connection out;
    if (fd == -1 || emq_file_attach(&out, static_cast<int>(fd), CONN_FILE_WRITE,
                                    emq_log_name(slot->scratchPath, logName, sizeof logName)) != 0) {
        int error = errno;
        emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: Requeue #%u %s %s", n,
                emq_log_name(baseBuffer, logName, sizeof logName), strerror(error));
        if (fd != -1) {
            _close(static_cast<int>(fd));
            emq_remove_file(slot->scratchPath);
        }
        return 0;
    }
    memcpy(part, slot->scratchPath, sizeof slot->scratchPath);
    emq_fault_point("split-created", static_cast<int>(out.handle));

    snprintf(out.in, static_cast<size_t>(out.inCap), "250 %s Message submitted successfully\r\n",
             EMQ_AGENT_NAME);
    transaction->far.capabilities = PARAM_ALL;
    int result = 0;
    if (transaction->timeout > 0 && emq_conn_printf(&out, "TOUT %u\r\n", transaction->timeout) < 0)
        result = 1;
    if (result == 0 && write_routing(&out, routing) < 0) result = 1;
    if (result == 0) result = emq_smtp_send(transaction, &out, file, SMTP_SEND_TO_FILE);
    emq_fault_point("split-written", static_cast<int>(out.handle));
    if (emq_conn_flush(&out, -1) < 0 && result == 0) result = 1;
    if (result == 0 &&
        !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(out.handle)))))
        result = 1;
    if (emq_conn_close(&out) != 0 && result == 0) result = 1;

    // Anything but a complete file (a write that failed is reported as "try again") is
    // removed: an incomplete file must not pass for the group's copy of the message.
    if (result != 0) {
        remove_part(slot, transaction, part, n);
        part[0] = L'\0';
        return 0;
    }
    return 1;
}

int emq_publish_group_part(SessionSlot* slot, SmtpTransaction* transaction, const wchar_t* part,
                           unsigned n, const char* folder)
{
    wchar_t baseBuffer[EMQ_PATH_SIZE];
    const wchar_t* base = group_base(baseBuffer, slot, n);
    if (emq_unique_name(part, slot->scratchPath, folder, base, EMQ_EXT_NEW, emq_rename_op) != -1)
        return 1;
    int error = errno;
    emq_log(slot, transaction, EMQ_LOG_ERROR, "SYSTEM: rename()->%s FAILED: %d:%s", EMQ_EXT_NEW,
            error, strerror(error));
    remove_part(slot, transaction, part, n);
    return 0;
}

void emq_drop_group_part(SessionSlot* slot, SmtpTransaction* transaction, const wchar_t* part,
                         unsigned n)
{
    remove_part(slot, transaction, part, n);
}
