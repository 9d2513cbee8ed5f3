// The delivery session: replays the claimed queue file through the command interpreter,
// chooses the route (the file's hosts, the relay, or the mail exchangers) and delivers.
#include "agent/delivery/platform.h"

#include "agent/delivery/delivery.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include "agent/auth/wipe.h"
#include "agent/conn/connection.h"
#include "agent/conn/header_tap.h"
#include "agent/conn/transports.h"
#include "agent/delivery/delivery_text.h"
#include "agent/delivery/fault_point.h"
#include "agent/delivery/group_file.h"
#include "agent/delivery/refused_recipients.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/queue_names.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"
#include "agent/smtp/interpreter.h"
#include "agent/smtp/param_bits.h"
#include "agent/smtp/text_lexers.h"
#include "agent/smtp/transaction.h"

namespace {

// The taps that follow the queue file's message zones and capture its first From: header.
struct SenderTaps {
    HeaderTap opens;    // header zone from the first byte of the file
    HeaderTap closes;   // the empty line after the message's header ends it
    HeaderTap from;     // the value of the first From: line, into the slot's sender text
};

void set_up_taps(SenderTaps* taps, SessionSlot* slot)
{
    emq_tap_init(&taps->opens);
    emq_tap_init(&taps->closes);
    emq_tap_init(&taps->from);

    taps->opens.key = "";
    taps->opens.zonesSet = TAP_ZONE_HEADER;
    taps->opens.zonesCleared = TAP_ZONE_BODY;
    taps->opens.capacity = 0;
    taps->opens.next = &taps->closes;

    taps->closes.key = "\r\n\r\n";
    taps->closes.zoneMask = TAP_ZONE_HEADER;
    taps->closes.zonesSet = TAP_ZONE_BODY;
    taps->closes.zonesCleared = TAP_ZONE_HEADER;
    taps->closes.capacity = 0;
    taps->closes.next = &taps->from;

    slot->senderText[0] = '\0';
    taps->from.key = "\r\nFrom:";
    taps->from.zoneMask = TAP_ZONE_HEADER;
    taps->from.buffer = slot->senderText;
    taps->from.capacity = sizeof slot->senderText;
}

// Opens the slot's busy file as the queue-file connection, denying other openers reading and
// writing. A first claim's creation time is set through this same handle rather than an
// open of its own on the service thread (a failure to set it is ignored). 0, or -1.
int open_busy_file(SessionSlot* slot, Connection* file)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (slot->claimStamp) {
        handle = emq_open_queue_file(slot->path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0);
        if (handle != INVALID_HANDLE_VALUE) {
            FILETIME created;
            created.dwLowDateTime = static_cast<DWORD>(slot->claimStamp);
            created.dwHighDateTime = static_cast<DWORD>(slot->claimStamp >> 32);
            SetFileTime(handle, &created, nullptr, nullptr);
            slot->claimStamp = 0;
        }
    }
    // Without the right to write attributes the retry step sets the creation time instead.
    if (handle == INVALID_HANDLE_VALUE) handle = emq_open_queue_file(slot->path, GENERIC_READ, 0);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (fd == -1) {
        CloseHandle(handle);
        return -1;
    }
    char name[EMQ_LOG_NAME_SIZE];
    if (emq_file_attach(file, fd, CONN_FILE_READ, emq_log_name(slot->path, name, sizeof name)) !=
        0) {
        _close(fd);
        return -1;
    }
    emq_fault_point("queue-file-opened", fd);
    return 0;
}

// Delivers to each item of the host list in turn until one delivers; the result of the last
// item tried, or -1 with its log line when the list names no host.
int deliver_to_host_list(SessionSlot* slot, SmtpTransaction* transaction, Connection* file)
{
    char item[CONN_BUFFER_SIZE];
    const char* cursor = transaction->hosts;
    bool tried = false;
    int result = -1;
    while (emq_next_host_item(&cursor, item, sizeof item) > 0) {
        tried = true;
        result = emq_send_to_host(slot, transaction, file, item);
        if (result == 0) break;
    }
    if (!tried) {
        emq_log(slot, transaction, EMQ_LOG_ERROR, "ERROR: No destination host specified");
        return -1;
    }
    return result;
}

// Copies of the routing lines the file itself gave, taken before the route replaces any of
// them: the lines a file for some of its recipients starts with.
struct FileRouting {
    char* hosts = nullptr;
    char* port = nullptr;
    char* user = nullptr;
    char* pass = nullptr;

    explicit FileRouting(const SmtpTransaction* transaction)
    {
        hosts = copy(transaction->hosts);
        // Without a HOST line a PORT line has no meaning.
        if (hosts) port = copy(transaction->port);
        user = copy(transaction->credentials.user);
        pass = copy(transaction->credentials.pass);
    }
    ~FileRouting()
    {
        if (pass) emq_wipe(pass, strlen(pass));
        free(hosts);
        free(port);
        free(user);
        free(pass);
    }
    FileRouting(const FileRouting&) = delete;
    FileRouting& operator=(const FileRouting&) = delete;

    GroupRouting lines() const { return GroupRouting{hosts, port, user, pass}; }

private:
    static char* copy(const char* text) { return text ? emq_strdup(text) : nullptr; }
};

// True when some recipient's domain differs (without regard to case) from the first one's.
bool recipients_span_domains(const SmtpTransaction* transaction)
{
    const AddressNode* first = transaction->recipients;
    if (!first) return false;
    for (const AddressNode* node = first->next; node; node = node->next)
        if (_stricmp(node->domain, first->domain) != 0) return true;
    return false;
}

// Chooses the route of an accepted message and delivers it.
int route_and_deliver(SessionSlot* slot, SmtpTransaction* transaction, Connection* file)
{
    if (!transaction->near.name || !transaction->near.name[0])
        emq_replace_text(&transaction->near.name, EMQ_AGENT_NAME);

    if (!transaction->hosts) {
        // Without a HOST line the file's PORT line has no meaning.
        emq_replace_text(&transaction->port, nullptr);
        if (emq_config.relayHosts[0]) {
            emq_replace_text(&transaction->hosts, emq_config.relayHosts);
            emq_replace_text(&transaction->port, emq_config.relayPort);
            if (!transaction->credentials.user && emq_config.relayUser[0]) {
                emq_replace_text(&transaction->credentials.user, emq_config.relayUser);
                emq_replace_text(&transaction->credentials.pass, emq_config.relayPass);
            }
        } else if (emq_config.useDns) {
            if (recipients_span_domains(transaction))
                return emq_requeue_by_domain(slot, transaction, file);
            return emq_send_by_mx(slot, transaction, file);
        }
    }
    return deliver_to_host_list(slot, transaction, file);
}

// The refused recipients that could not be filed wait with the file (*kept), or failed as their
// time ran out; either way the message is not sent again (0). 1 only when they could not be
// kept: the whole file is tried again.
int keep_refused(SessionSlot* slot, SmtpTransaction* transaction, bool* kept)
{
    int outcome = emq_keep_refused(slot, transaction);
    *kept = outcome > 0;
    return outcome < 0 ? 1 : 0;
}

// After the busy file could not be opened: true when it is gone (taken out of the queue by hand).
bool file_gone(void)
{
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

void emq_send_session(SessionSlot* slot)
{
    SenderTaps taps;
    set_up_taps(&taps, slot);
    Connection file;
    emq_conn_init(&file);
    SmtpTransaction transaction;
    emq_smtp_init(&transaction);
    // Delivered already, its refused recipients waiting to be filed: only that is done now.
    bool filingOnly = emq_take_waiting(slot->path, &transaction) != 0;
    // The file stays busy, its refused recipients waiting for another try at their filing.
    bool kept = false;
    // A file kept so that was taken out of the queue by hand: nothing is left to finish.
    bool gone = false;

    int result = -1;
    if (open_busy_file(slot, &file) == 0) {
        file.inputTaps = &taps.opens;
        transaction.allowed = SMTP_MASK_QUEUE_FILE;
        emq_replace_text(&transaction.agentName, EMQ_AGENT_NAME);
        transaction.near.capabilities = PARAM_ALL;
        // The greeting the file's commands answer; the read-mode file discards it.
        emq_conn_printf(&file, "220 %s Service ready\r\n", EMQ_AGENT_NAME);

        int served = emq_smtp_replay(&transaction, &file, SMTP_STOP_AT_FIRST_ERROR, nullptr);
        emq_bare_address(slot->senderText);
        if (served == SMTP_SERVE_DATA) {
            FileRouting routing(&transaction);
            result = filingOnly ? 0 : route_and_deliver(slot, &transaction, &file);
            if (result == 0 && (transaction.deferred || transaction.refused)) {
                GroupRouting lines = routing.lines();
                if (emq_file_refused(slot, &transaction, &file, &lines) != 0)
                    result = keep_refused(slot, &transaction, &kept);
            }
        } else if (filingOnly) {
            // It was read whole before: a read that failed now may work next time.
            result = keep_refused(slot, &transaction, &kept);
        } else if (file.status & CONN_READ_ERROR) {
            // The file could not be read, which says nothing of its text: try it again later.
            int error = errno;
            emq_log(slot, &transaction, EMQ_LOG_WARNING, "SYSTEM: read FAILED: %d:%s", error,
                    strerror(error));
            result = 1;
        } else {
            const char* reply;
            int length = emq_report_line(&file, &reply);
            // The current line is NUL-terminated inside the input buffer; never read past it.
            int lineLength = 0;
            if (file.line)
                lineLength = emq_first_line_length(
                    file.line, static_cast<size_t>(file.in + file.inCap - file.line));
            emq_log(slot, &transaction, EMQ_LOG_ERROR, "Syntax Error: %.*s (%.*s)", length, reply,
                    lineLength, file.line ? file.line : "");
            result = -1;
        }
    } else if (filingOnly) {
        // Its waiting recipients went with a file taken out by hand; else they wait on.
        gone = file_gone();
        if (!gone) result = keep_refused(slot, &transaction, &kept);
    }
    emq_conn_close(&file);
    if (gone)
        slot->result = 0;
    else if (kept)
        slot->result = 1;
    else
        emq_finish_file(slot, &transaction, result);
    emq_smtp_free(&transaction);
    emq_end_session(slot);
}
