#include "agent/queue/spool.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "agent/delivery/delivery.h"
#include "agent/pop3/pop3_session.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "agent/service/engine.h"

volatile LONG pop3Running = 0;
DWORD lastPop3Start = 0;

namespace {

const int kGeneratedNamesMax = 1000;
const uint64_t kTicksPerSecond = 10000000ULL;           // FILETIME units
const uint64_t kUnixEpoch = 116444736000000000ULL;      // 1970-01-01 as a FILETIME
// Files stamped before this never run out of delivery time.
const uint64_t kNeverCancelBefore = kUnixEpoch + 360000ULL * kTicksPerSecond;
const size_t kQueueDirTooLong = 233;
const size_t kPatternTooLong = 16;

uint64_t as_ticks(const FILETIME& time)
{
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME as_filetime(uint64_t ticks)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

uint64_t now_ticks(void)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return as_ticks(now);
}

// Sets the given times of a file; 0, or the Win32 error.
DWORD set_file_times(const char* path, const FILETIME* created, const FILETIME* accessed,
                     const FILETIME* modified)
{
    HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = SetFileTime(file, created, accessed, modified) ? 0 : GetLastError();
    CloseHandle(file);
    return error;
}

bool fill_path(char* out, const char* folder, const char* name)
{
    int n = snprintf(out, EMQ_PATH_SIZE, "%s%s", folder, name);
    return n >= 0 && n < EMQ_PATH_SIZE;
}

void remove_file(SessionSlot* slot, const SmtpTransaction* transaction)
{
    if (remove(slot->path) != 0) {
        int error = errno;
        emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: remove FAILED: %d:%s", error,
                strerror(error));
    }
}

// Decides whether a file to be tried again has run out of delivery time; `claimStamp`, when
// not 0, is the creation time its first claim has not yet set.
bool delivery_time_exceeded(const char* path, uint64_t claimStamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    if (as_ticks(data.ftLastWriteTime) < kNeverCancelBefore) return false;
    uint64_t created = claimStamp ? claimStamp : as_ticks(data.ftCreationTime);
    int64_t age = (static_cast<int64_t>(now_ticks()) - static_cast<int64_t>(created)) /
                  static_cast<int64_t>(kTicksPerSecond);
    return age >= 0 && static_cast<uint64_t>(age) >= emq_config.cancelDelay;
}

void schedule_retry(SessionSlot* slot, const SmtpTransaction* transaction)
{
    uint64_t next = now_ticks() + emq_config.repeatDelay * kTicksPerSecond;
    FILETIME when = as_filetime(next);
    FILETIME created = as_filetime(slot->claimStamp);
    DWORD error = set_file_times(slot->path, slot->claimStamp ? &created : nullptr, &when, &when);
    slot->claimStamp = 0;
    if (error) {
        char text[256];
        emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: unable to change modtime %s",
                emq_system_error_text(error, text, sizeof text));
    }
    if (emq_unique_name(slot->path, slot->scratchPath, emq_config.queueDir, slot->baseName,
                        EMQ_EXT_NEXT, emq_rename_op) == -1) {
        int renameError = errno;
        emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: rename()->%s FAILED: %d:%s",
                EMQ_EXT_NEXT, renameError, strerror(renameError));
    }
}

void start_pop3_when_due(void)
{
    if (emq_config.pop3PollPeriod <= 0 || pop3Running) return;
    if ((GetTickCount() - lastPop3Start) / 1000 < static_cast<DWORD>(emq_config.pop3PollPeriod))
        return;
    SessionSlot* slot = emq_free_slot();
    if (!slot) return;
    slot->kind = EMQ_SESSION_POP3;
    slot->claimStamp = 0;
    slot->baseName[0] = '\0';
    slot->path[0] = '\0';
    slot->senderText[0] = '\0';
    pop3Running = 1;
    if (emq_start_session(slot, emq_pop3_session) == static_cast<uintptr_t>(-1))
        pop3Running = 0;
    else
        lastPop3Start = GetTickCount();
}

// Handles one directory entry; false ends the scan.
bool take_entry(const WIN32_FIND_DATAA& entry, uint64_t scanStart)
{
    const char* name = entry.cFileName;
    const char* dot = strrchr(name, '.');
    SessionSlot* slot = emq_free_slot();
    if (!slot) return false;
    slot->kind = EMQ_SESSION_DELIVERY;
    size_t baseLength = dot ? static_cast<size_t>(dot - name) : 0;
    if (!dot || baseLength >= EMQ_BASE_NAME_SIZE) {
        emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "emq_check_spool(): Unacceptable filename: %s",
                name);
        return true;
    }
    if (stopRequested || reconfigurePending) return false;

    bool busy = _stricmp(dot, EMQ_EXT_BUSY) == 0;
    bool isNew = _stricmp(dot, EMQ_EXT_NEW) == 0;
    bool next = _stricmp(dot, EMQ_EXT_NEXT) == 0;
    if (!busy && !isNew && !next) return true;
    if (!busy) {
        int64_t ahead = (static_cast<int64_t>(as_ticks(entry.ftLastWriteTime)) -
                         static_cast<int64_t>(scanStart)) /
                        static_cast<int64_t>(kTicksPerSecond);
        if (ahead > 2) return true;
    }
    if (!fill_path(slot->path, emq_config.queueDir, name)) return true;
    memcpy(slot->baseName, name, baseLength);
    slot->baseName[baseLength] = '\0';
    slot->senderText[0] = '\0';
    slot->scratchPath[0] = '\0';
    // The first claim starts the delivery-time clock; the session sets it as the creation
    // time when it opens the file.
    slot->claimStamp = isNew ? scanStart : 0;

    if (busy) {
        // Left busy by a session that no longer runs: put it back as one to be tried again.
        emq_finish_file(slot, nullptr, 1);
        return true;
    }
    if (emq_unique_name(slot->path, slot->scratchPath, emq_config.queueDir, slot->baseName,
                        EMQ_EXT_BUSY, emq_rename_op) == -1)
        return true;
    memcpy(slot->path, slot->scratchPath, EMQ_PATH_SIZE);
    emq_start_session(slot, emq_send_session);
    return true;
}

// Split files whose writing a crash cut short: their message is still in the busy file they
// were split from, which is split again.
void remove_unfinished_splits(void)
{
    char search[EMQ_PATH_SIZE];
    snprintf(search, sizeof search, "%s*%s", emq_config.queueDir, EMQ_EXT_WRITING);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(search, &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        char path[EMQ_PATH_SIZE];
        if (!fill_path(path, emq_config.queueDir, entry.cFileName)) continue;
        if (remove(path) == 0)
            emq_log(nullptr, nullptr, EMQ_LOG_WARNING, "SYSTEM: Removed unfinished split file %s",
                    path);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

}  // namespace

intptr_t emq_rename_op(const char* source, const char* name)
{
    return rename(source, name) == 0 ? 0 : -1;
}

intptr_t emq_create_op(const char* /*source*/, const char* name)
{
    return _sopen(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYRW,
                  _S_IREAD | _S_IWRITE);
}

intptr_t emq_unique_name(const char* source, char* out, const char* folder, const char* baseName,
                         const char* extension, EmqNameOp op)
{
    out[0] = '\0';
    if (baseName) {
        int n = snprintf(out, EMQ_PATH_SIZE, "%s%s%s", folder, baseName, extension);
        if (n < 0 || n >= EMQ_PATH_SIZE) {
            out[0] = '\0';
            errno = ENAMETOOLONG;
            return -1;
        }
        intptr_t result = op(source, out);
        if (result != -1) return result;
        if (errno != EEXIST) {
            int error = errno;
            out[0] = '\0';
            errno = error;
            return -1;
        }
    }
    DWORD tick = GetTickCount();
    for (int counter = 1; counter <= kGeneratedNamesMax; ++counter) {
        int n = snprintf(out, EMQ_PATH_SIZE, "%s%08lx%x%s", folder, static_cast<unsigned long>(tick),
                         counter, extension);
        if (n < 0 || n >= EMQ_PATH_SIZE) {
            errno = ENAMETOOLONG;
            break;
        }
        intptr_t result = op(source, out);
        if (result != -1) return result;
        if (errno != EEXIST) break;
    }
    int error = errno;
    out[0] = '\0';
    errno = error;
    return -1;
}

int emq_check_spool(const char* pattern)
{
    if (strlen(emq_config.queueDir) >= kQueueDirTooLong || strlen(pattern) >= kPatternTooLong) {
        emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "emq_check_spool() names are too log");
        return -1;
    }
    if (strcmp(pattern, EMQ_EXT_BUSY) == 0) remove_unfinished_splits();
    int result = 0;
    char search[EMQ_PATH_SIZE];
    snprintf(search, sizeof search, "%s*%s", emq_config.queueDir, pattern);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(search, &entry);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
            emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "emq_check_spool() FindFirstFile(%s) failed: %ld",
                    search, static_cast<long>(error));
            result = -1;
        }
    } else {
        uint64_t scanStart = now_ticks();
        bool more = true;
        while (more && take_entry(entry, scanStart)) {
            if (!FindNextFileA(find, &entry)) {
                if (GetLastError() != ERROR_NO_MORE_FILES) result = -1;
                more = false;
            }
        }
        FindClose(find);
    }
    start_pop3_when_due();
    return result;
}

void emq_finish_file(SessionSlot* slot, const SmtpTransaction* transaction, int result)
{
    if (slot->kind == EMQ_SESSION_POP3) {
        slot->result = result;
        return;
    }
    if (result > 0) {
        if (delivery_time_exceeded(slot->path, slot->claimStamp)) {
            emq_log(slot, transaction, EMQ_LOG_RETRY, "FAILURE: Delivery time exceeded.");
            result = -1;
        } else {
            schedule_retry(slot, transaction);
            slot->result = result;
            return;
        }
    }
    if (result < 0 || !emq_config.deleteOnSuccess) {
        const char* folder = result == 0 ? emq_config.sentDir : emq_config.failedDir;
        if (emq_unique_name(slot->path, slot->scratchPath, folder, slot->baseName, EMQ_EXT_NEW,
                            emq_rename_op) != -1) {
            slot->result = result;
            return;
        }
        int error = errno;
        emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: move to %s FAILED: %d:%s", folder,
                error, strerror(error));
        if (result < 0) {
            // Never lose a message: it stays busy, and the next recovery takes it up again.
            slot->result = result;
            return;
        }
    }
    remove_file(slot, transaction);
    slot->result = result;
}

const char* emq_system_error_text(DWORD code, char* buffer, size_t size)
{
    if (!buffer || size == 0) return "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buffer, static_cast<DWORD>(size), nullptr);
    if (n == 0) {
        snprintf(buffer, size, "error %lu", static_cast<unsigned long>(code));
        return buffer;
    }
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' '))
        buffer[--n] = '\0';
    return buffer;
}
