#include "agent/queue/activity_log.h"

#include <windows.h>

#include "agent/queue/config.h"
#include "agent/queue/queue_names.h"
#include "agent/queue/session_table.h"

namespace {

HANDLE openLog = INVALID_HANDLE_VALUE;

// The line as the C library's text mode would write it: every LF becomes CR LF. Returns its length.
DWORD with_crlf(const char* line, char* out, size_t outSize)
{
    size_t length = 0;
    for (; *line && length + 2 < outSize; ++line) {
        if (*line == '\n') out[length++] = '\r';
        out[length++] = *line;
    }
    return static_cast<DWORD>(length);
}

bool cut_at(HANDLE file, LONGLONG length)
{
    LARGE_INTEGER at;
    at.QuadPart = length;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool is_nul_at(HANDLE file, LONGLONG offset)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    char byte = 1;
    DWORD got = 0;
    return ReadFile(file, &byte, 1, &got, &at) && got == 1 && byte == '\0';
}

// Takes the last `pieceLength` bytes, the piece of a line that did not fit, off the end of the
// file again, so that the next line does not continue it.
void cut_piece(HANDLE file, DWORD pieceLength)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart < pieceLength) return;   // emptied since
    LONGLONG start = size.QuadPart - pieceLength;
    if (!cut_at(file, start) || start == 0) return;
    // Another process that emptied the log just before the cut made the cut lengthen it again,
    // with zeros. Then the log begins with NUL, and the byte before the cut is NUL instead of
    // the LF that ends a line: it is emptied once more, as that process wanted.
    if (is_nul_at(file, start - 1) && is_nul_at(file, 0)) cut_at(file, 0);
}

// Writes the line with one call at the end that the file has at that moment, so a line written
// after another process emptied the log starts the file. A line that does not fit whole (a full
// disk) leaves nothing behind, and later lines are written as soon as there is room again.
void append_line(HANDLE file, const char* text, DWORD length)
{
    OVERLAPPED atEnd = {};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    if (WriteFile(file, text, length, &written, &atEnd) && written == length) return;
    if (written > 0 && written < length) cut_piece(file, written);
}

}  // namespace

int emq_open_log(const char* fileName)
{
    // Shared as the C library's _SH_DENYNO shares: others may read, write and truncate the log.
    // Reading is for the check after a cut.
    HANDLE file = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    EnterCriticalSection(&emq_session_lock);
    HANDLE old = openLog;
    openLog = file;
    LeaveCriticalSection(&emq_session_lock);
    if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
    return 0;
}

void emq_close_log(void)
{
    EnterCriticalSection(&emq_session_lock);
    HANDLE old = openLog;
    openLog = INVALID_HANDLE_VALUE;
    LeaveCriticalSection(&emq_session_lock);
    if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
}

void emq_log(SessionSlot* slot, const SmtpTransaction* transaction, int level,
             const char* format, ...)
{
    if (openLog == INVALID_HANDLE_VALUE || level > emq_config.logThreshold) return;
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
    char bytes[2 * EMQ_LOG_LINE_SIZE];
    if (openLog != INVALID_HANDLE_VALUE) append_line(openLog, bytes, with_crlf(line, bytes, sizeof bytes));
    LeaveCriticalSection(&emq_session_lock);
}
