#include "agent/queue/activity_log.h"

#include <windows.h>
#include <share.h>
#include <stdio.h>

#include "agent/queue/config.h"
#include "agent/queue/queue_names.h"
#include "agent/queue/session_table.h"

namespace {

FILE* openLog = nullptr;

void close_stream(FILE* stream)
{
    if (fclose(stream) != 0) {
        clearerr(stream);
        fclose(stream);
    }
}

}  // namespace

int emq_open_log(const char* fileName)
{
    FILE* stream = _fsopen(fileName, "a", _SH_DENYNO);
    if (!stream) return -1;
    EnterCriticalSection(&emq_session_lock);
    FILE* old = openLog;
    openLog = stream;
    LeaveCriticalSection(&emq_session_lock);
    if (old) close_stream(old);
    return 0;
}

void emq_close_log(void)
{
    EnterCriticalSection(&emq_session_lock);
    FILE* old = openLog;
    openLog = nullptr;
    LeaveCriticalSection(&emq_session_lock);
    if (old) close_stream(old);
}

void emq_log(SessionSlot* slot, const SmtpTransaction* transaction, int level,
             const char* format, ...)
{
    if (!openLog || level > emq_config.logThreshold) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    ActivityTime time = {now.wYear, now.wMonth, now.wDay, now.wHour,
                         now.wMinute, now.wSecond, now.wMilliseconds};

    char senderText[EMQ_LOG_FIELD_SIZE];
    char recipientText[EMQ_LOG_FIELD_SIZE];
    char baseText[4 * EMQ_BASE_NAME_SIZE];
    EnterCriticalSection(&emq_session_lock);
    ActivityFields fields = {nullptr, nullptr, nullptr};
    if (slot) {
        fields.baseName = emq_log_name(slot->baseName, baseText, sizeof baseText);
        if (transaction) {
            emq_bare_address(slot->senderText);
            fields.from = slot->senderText[0]
                              ? slot->senderText
                              : emq_log_sender(transaction, senderText, sizeof senderText);
            fields.to = emq_log_first_recipient(transaction, recipientText, sizeof recipientText);
        }
    }
    char line[EMQ_LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    emq_format_activity_line(line, sizeof line, &time, &fields, format, args);
    va_end(args);
    if (openLog) {
        fputs(line, openLog);
        fflush(openLog);
    }
    LeaveCriticalSection(&emq_session_lock);
}
