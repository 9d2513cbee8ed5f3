#include "agent/queue/spool.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <wchar.h>

#include "agent/delivery/delivery.h"
#include "agent/pop3/pop3_session.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/file_problems.h"
#include "agent/queue/kept_busy.h"
#include "agent/queue/queue_names.h"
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
DWORD set_file_times(const wchar_t* path, const FILETIME* created, const FILETIME* accessed,
                     const FILETIME* modified)
{
    HANDLE file = emq_open_queue_file(path, FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = SetFileTime(file, created, accessed, modified) ? 0 : GetLastError();
    CloseHandle(file);
    return error;
}

// folder + name + extension into `out` (EMQ_PATH_SIZE characters); false when it does not fit.
bool join_name(wchar_t* out, const wchar_t* folder, const wchar_t* name, const wchar_t* extension)
{
    size_t a = wcslen(folder);
    size_t b = wcslen(name);
    size_t c = extension ? wcslen(extension) : 0;
    if (a + b + c >= EMQ_PATH_SIZE) return false;
    wmemcpy(out, folder, a);
    wmemcpy(out + a, name, b);
    if (c) wmemcpy(out + a + b, extension, c);
    out[a + b + c] = L'\0';
    return true;
}

// A settings folder and a file name in it; false when it does not fit.
bool fill_path(wchar_t* out, const char* folder, const wchar_t* name)
{
    wchar_t wideFolder[EMQ_PATH_SIZE];
    return emq_settings_to_wide(folder, wideFolder, EMQ_PATH_SIZE) && join_name(out, wideFolder, name, nullptr);
}

// The file may be read-only: a delivered or failed message is filed all the same.
void clear_read_only(const wchar_t* path)
{
    wchar_t longForm[EMQ_LONG_PATH_SIZE];
    const wchar_t* name = emq_long_path(path, longForm, EMQ_LONG_PATH_SIZE);
    DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(name, attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
}

// The detail of a stuck busy file's problem: the step that failed and its errors, so that a
// change of either is logged again.
int64_t stuck_detail(int step, long first, long second)
{
    return static_cast<int64_t>(step) << 48 | static_cast<int64_t>(first & 0xffffff) << 16 |
           (second & 0xffff);
}

void schedule_retry(SessionSlot* slot, const SmtpTransaction* transaction)
{
    uint64_t next = now_ticks() + emq_config.repeatDelay * kTicksPerSecond;
    FILETIME when = as_filetime(next);
    FILETIME created = as_filetime(slot->claimStamp);
    DWORD error = set_file_times(slot->path, slot->claimStamp ? &created : nullptr, &when, &when);
    slot->claimStamp = 0;
    int renameError = 0;
    if (emq_unique_name(slot->path, slot->scratchPath, emq_config.queueDir, slot->baseName,
                        EMQ_EXT_NEXT, emq_rename_op) == -1)
        renameError = errno;
    // A busy file that cannot be renamed is found again by every recovery pass: its lines are
    // written once, and again only when its errors change.
    if (renameError &&
        !emq_problem_is_new(EMQ_PROBLEM_STUCK, slot->path,
                            stuck_detail(1, static_cast<long>(error), renameError)))
        return;
    if (!renameError) emq_problem_forget(EMQ_PROBLEM_STUCK, slot->path);
    if (error) {
        char text[256];
        emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: unable to change modtime %s",
                emq_system_error_text(error, text, sizeof text));
    }
    if (renameError)
        emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: rename()->%s FAILED: %d:%s",
                EMQ_EXT_NEXT, renameError, strerror(renameError));
}

// Moves the slot's file to `folder` under its base name; 0, or the error number.
int move_to(SessionSlot* slot, const char* folder)
{
    clear_read_only(slot->path);
    if (emq_unique_name(slot->path, slot->scratchPath, folder, slot->baseName, EMQ_EXT_NEW,
                        emq_rename_op) != -1)
        return 0;
    return errno;
}

int remove_busy(SessionSlot* slot)
{
    clear_read_only(slot->path);
    return emq_remove_file(slot->path) == 0 ? 0 : errno;
}

void forget_file(const wchar_t* path)
{
    emq_problem_forget(EMQ_PROBLEM_STUCK, path);
    emq_problem_forget(EMQ_PROBLEM_DELIVERED, path);
}

// A delivered message never goes back to the queue: the file is deleted or filed in Sent as
// the settings say, else the other of the two, else it gets a name no scan takes. Only when
// even that fails does it stay busy, noted as delivered so that the recovery files it instead
// of queuing it again.
void file_delivered(SessionSlot* slot, const SmtpTransaction* transaction)
{
    int removeError = 0;
    int moveError = 0;
    if (emq_config.deleteOnSuccess) {
        removeError = remove_busy(slot);
        if (removeError) moveError = move_to(slot, emq_config.sentDir);
    } else {
        moveError = move_to(slot, emq_config.sentDir);
        if (moveError) removeError = remove_busy(slot);
    }
    int parkError = 0;
    if (removeError && moveError &&
        emq_unique_name(slot->path, slot->scratchPath, emq_config.queueDir, slot->baseName,
                        EMQ_EXT_DELIVERED, emq_rename_op) == -1)
        parkError = errno;
    bool done = !removeError || !moveError || !parkError;
    if (done)
        forget_file(slot->path);
    else
        emq_problem_is_new(EMQ_PROBLEM_DELIVERED, slot->path, 0);
    if (!removeError && !moveError) return;
    bool report = done || emq_problem_is_new(EMQ_PROBLEM_STUCK, slot->path,
                                             stuck_detail(3, removeError << 16 | moveError,
                                                          parkError));
    if (!report) return;
    // The lines in the order of the steps taken.
    if (emq_config.deleteOnSuccess) {
        if (removeError)
            emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: remove FAILED: %d:%s",
                    removeError, strerror(removeError));
        if (removeError && moveError)
            emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: move to %s FAILED: %d:%s",
                    emq_config.sentDir, moveError, strerror(moveError));
    } else {
        if (moveError)
            emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: move to %s FAILED: %d:%s",
                    emq_config.sentDir, moveError, strerror(moveError));
        if (moveError && removeError)
            emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: remove FAILED: %d:%s",
                    removeError, strerror(removeError));
    }
    if (!removeError || !moveError) return;
    if (!parkError) {
        char name[EMQ_LOG_NAME_SIZE];
        emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: Delivered file kept as %s",
                emq_log_name(slot->scratchPath, name, sizeof name));
    } else {
        emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: rename()->%s FAILED: %d:%s",
                EMQ_EXT_DELIVERED, parkError, strerror(parkError));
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
    slot->baseName[0] = L'\0';
    slot->path[0] = L'\0';
    slot->senderText[0] = '\0';
    pop3Running = 1;
    if (emq_start_session(slot, emq_pop3_session) == static_cast<uintptr_t>(-1))
        pop3Running = 0;
    else
        lastPop3Start = GetTickCount();
}

// Handles one directory entry; false ends the scan.
bool take_entry(const WIN32_FIND_DATAW& entry, uint64_t scanStart, FileProblem nameProblem)
{
    const wchar_t* name = entry.cFileName;
    const wchar_t* dot = wcsrchr(name, L'.');
    SessionSlot* slot = emq_free_slot();
    if (!slot) return false;
    slot->kind = EMQ_SESSION_DELIVERY;
    size_t baseLength = dot ? static_cast<size_t>(dot - name) : 0;
    if (!dot || baseLength >= EMQ_BASE_NAME_SIZE) {
        // The name stays what it is: one line for the file in this run, not one per pass.
        wchar_t path[EMQ_PATH_SIZE];
        if (emq_problem_is_new(nameProblem,
                               fill_path(path, emq_config.queueDir, name) ? path : name, 0)) {
            char text[EMQ_LOG_NAME_SIZE];
            emq_log(nullptr, nullptr, EMQ_LOG_ERROR,
                    "emq_check_spool(): Unacceptable filename: %s",
                    emq_log_name(name, text, sizeof text));
        }
        return true;
    }
    if (stopRequested || reconfigurePending) return false;

    bool busy = _wcsicmp(dot, L"" EMQ_EXT_BUSY) == 0;
    bool isNew = _wcsicmp(dot, L"" EMQ_EXT_NEW) == 0;
    bool next = _wcsicmp(dot, L"" EMQ_EXT_NEXT) == 0;
    if (!busy && !isNew && !next) return true;
    if (!busy) {
        int64_t ahead = (static_cast<int64_t>(as_ticks(entry.ftLastWriteTime)) -
                         static_cast<int64_t>(scanStart)) /
                        static_cast<int64_t>(kTicksPerSecond);
        if (ahead > 2) return true;
    }
    if (!fill_path(slot->path, emq_config.queueDir, name)) return true;
    wmemcpy(slot->baseName, name, baseLength);
    slot->baseName[baseLength] = L'\0';
    slot->senderText[0] = '\0';
    slot->scratchPath[0] = L'\0';
    // The first claim starts the delivery-time clock; the session sets it as the creation
    // time when it opens the file.
    slot->claimStamp = isNew ? scanStart : 0;

    if (busy) {
        emq_problem_seen(EMQ_PROBLEM_STUCK, slot->path);
        emq_problem_seen(EMQ_PROBLEM_DELIVERED, slot->path);
        // Kept busy on purpose: the scan starts its session when it is due.
        if (emq_kept_held(slot->path)) return true;
        // Delivered already, only not yet filed: file it, never queue it again.
        if (emq_problem_noted(EMQ_PROBLEM_DELIVERED, slot->path)) {
            emq_finish_file(slot, nullptr, 0);
            return true;
        }
        // Left busy by a session that no longer runs: put it back as one to be tried again.
        emq_finish_file(slot, nullptr, 1);
        return true;
    }
    if (emq_unique_name(slot->path, slot->scratchPath, emq_config.queueDir, slot->baseName,
                        EMQ_EXT_BUSY, emq_rename_op) == -1)
        return true;
    memcpy(slot->path, slot->scratchPath, sizeof slot->path);
    emq_start_session(slot, emq_send_session);
    return true;
}

// Busy files kept on purpose (their message went out, a part of the work is left): a session
// for each one due, which does that part and nothing else.
void start_due_filings(void)
{
    while (!stopRequested && !reconfigurePending) {
        SessionSlot* slot = emq_free_slot();
        if (!slot) return;
        if (!emq_kept_next_due(slot->path, sizeof slot->path / sizeof slot->path[0],
                               slot->baseName, EMQ_BASE_NAME_SIZE))
            return;
        slot->kind = EMQ_SESSION_DELIVERY;
        slot->senderText[0] = '\0';
        slot->scratchPath[0] = L'\0';
        slot->claimStamp = 0;
        if (emq_start_session(slot, emq_send_session) == static_cast<uintptr_t>(-1)) {
            emq_kept_put_back(slot->path);
            return;
        }
    }
}

// Split files whose writing a crash cut short: their message is still in the busy file they
// were split from, which is split again.
void remove_unfinished_splits(void)
{
    wchar_t search[EMQ_PATH_SIZE];
    if (!fill_path(search, emq_config.queueDir, L"*" EMQ_EXT_WRITING)) return;
    wchar_t longForm[EMQ_LONG_PATH_SIZE];
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(emq_long_path(search, longForm, EMQ_LONG_PATH_SIZE), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        wchar_t path[EMQ_PATH_SIZE];
        if (!fill_path(path, emq_config.queueDir, entry.cFileName)) continue;
        if (emq_remove_file(path) == 0) {
            char text[EMQ_LOG_NAME_SIZE];
            emq_log(nullptr, nullptr, EMQ_LOG_WARNING, "SYSTEM: Removed unfinished split file %s",
                    emq_log_name(path, text, sizeof text));
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

}  // namespace

HANDLE emq_open_queue_file(const wchar_t* path, DWORD access, DWORD share)
{
    wchar_t longForm[EMQ_LONG_PATH_SIZE];
    return CreateFileW(emq_long_path(path, longForm, EMQ_LONG_PATH_SIZE), access, share, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int emq_remove_file(const wchar_t* path)
{
    wchar_t longForm[EMQ_LONG_PATH_SIZE];
    return _wremove(emq_long_path(path, longForm, EMQ_LONG_PATH_SIZE)) == 0 ? 0 : -1;
}

intptr_t emq_rename_op(const wchar_t* source, const wchar_t* name)
{
    wchar_t from[EMQ_LONG_PATH_SIZE];
    wchar_t to[EMQ_LONG_PATH_SIZE];
    return _wrename(emq_long_path(source, from, EMQ_LONG_PATH_SIZE),
                    emq_long_path(name, to, EMQ_LONG_PATH_SIZE)) == 0
               ? 0
               : -1;
}

intptr_t emq_create_op(const wchar_t* /*source*/, const wchar_t* name)
{
    wchar_t longForm[EMQ_LONG_PATH_SIZE];
    return _wsopen(emq_long_path(name, longForm, EMQ_LONG_PATH_SIZE),
                   _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYRW,
                   _S_IREAD | _S_IWRITE);
}

intptr_t emq_unique_name(const wchar_t* source, wchar_t* out, const char* folder,
                         const wchar_t* baseName, const char* extension, EmqNameOp op)
{
    out[0] = L'\0';
    wchar_t wideFolder[EMQ_PATH_SIZE];
    wchar_t wideExtension[EMQ_PATH_SIZE];
    if (!emq_settings_to_wide(folder, wideFolder, EMQ_PATH_SIZE) ||
        !emq_settings_to_wide(extension, wideExtension, EMQ_PATH_SIZE)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (baseName) {
        if (!join_name(out, wideFolder, baseName, wideExtension)) {
            out[0] = L'\0';
            errno = ENAMETOOLONG;
            return -1;
        }
        intptr_t result = op(source, out);
        if (result != -1) return result;
        if (errno != EEXIST) {
            int error = errno;
            out[0] = L'\0';
            errno = error;
            return -1;
        }
    }
    DWORD tick = GetTickCount();
    for (int counter = 1; counter <= kGeneratedNamesMax; ++counter) {
        wchar_t generated[32];
        swprintf(generated, sizeof generated / sizeof generated[0], L"%08lx%x",
                 static_cast<unsigned long>(tick), counter);
        if (!join_name(out, wideFolder, generated, wideExtension)) {
            errno = ENAMETOOLONG;
            break;
        }
        intptr_t result = op(source, out);
        if (result != -1) return result;
        if (errno != EEXIST) break;
    }
    int error = errno;
    out[0] = L'\0';
    errno = error;
    return -1;
}

int emq_delivery_time_exceeded(const wchar_t* path, uint64_t claimStamp)
{
    wchar_t longForm[EMQ_LONG_PATH_SIZE];
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(emq_long_path(path, longForm, EMQ_LONG_PATH_SIZE),
                              GetFileExInfoStandard, &data))
        return 0;
    if (as_ticks(data.ftLastWriteTime) < kNeverCancelBefore) return 0;
    uint64_t created = claimStamp ? claimStamp : as_ticks(data.ftCreationTime);
    int64_t age = (static_cast<int64_t>(now_ticks()) - static_cast<int64_t>(created)) /
                  static_cast<int64_t>(kTicksPerSecond);
    return age >= 0 && static_cast<uint64_t>(age) >= emq_config.cancelDelay;
}

int emq_check_spool(const char* pattern)
{
    if (strlen(emq_config.queueDir) >= kQueueDirTooLong || strlen(pattern) >= kPatternTooLong) {
        emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "emq_check_spool() names are too log");
        return -1;
    }
    bool recovery = strcmp(pattern, EMQ_EXT_BUSY) == 0;
    if (recovery)
        remove_unfinished_splits();
    else
        start_due_filings();
    FileProblem nameProblem = recovery ? EMQ_PROBLEM_NAME_BUSY : EMQ_PROBLEM_NAME_NEW;
    int result = 0;
    char search[EMQ_PATH_SIZE];
    snprintf(search, sizeof search, "%s*%s", emq_config.queueDir, pattern);
    wchar_t wideSearch[EMQ_PATH_SIZE];
    wchar_t longForm[EMQ_LONG_PATH_SIZE];
    WIN32_FIND_DATAW entry;
    HANDLE find = INVALID_HANDLE_VALUE;
    emq_problem_scan_start(nameProblem);
    if (recovery) {
        emq_problem_scan_start(EMQ_PROBLEM_STUCK);
        emq_problem_scan_start(EMQ_PROBLEM_DELIVERED);
    }
    // Only a scan that saw every entry knows which noted files are gone.
    bool whole = true;
    if (emq_settings_to_wide(search, wideSearch, EMQ_PATH_SIZE))
        find = FindFirstFileW(emq_long_path(wideSearch, longForm, EMQ_LONG_PATH_SIZE), &entry);
    else
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
            emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "emq_check_spool() FindFirstFile(%s) failed: %ld",
                    search, static_cast<long>(error));
            result = -1;
            whole = false;
        }
    } else {
        uint64_t scanStart = now_ticks();
        bool more = true;
        while (more) {
            if (!take_entry(entry, scanStart, nameProblem)) {
                whole = false;
                break;
            }
            if (!FindNextFileW(find, &entry)) {
                if (GetLastError() != ERROR_NO_MORE_FILES) {
                    result = -1;
                    whole = false;
                }
                more = false;
            }
        }
        FindClose(find);
    }
    if (whole) {
        emq_problem_sweep(nameProblem);
        if (recovery) {
            emq_problem_sweep(EMQ_PROBLEM_STUCK);
            emq_problem_sweep(EMQ_PROBLEM_DELIVERED);
        }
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
    bool exceeded = false;
    if (result > 0) {
        if (emq_delivery_time_exceeded(slot->path, slot->claimStamp)) {
            exceeded = true;
            result = -1;
        } else {
            schedule_retry(slot, transaction);
            slot->result = result;
            return;
        }
    }
    slot->result = result;
    if (result == 0) {
        file_delivered(slot, transaction);
        return;
    }
    int error = move_to(slot, emq_config.failedDir);
    if (!error) {
        forget_file(slot->path);
        if (exceeded)
            emq_log(slot, transaction, EMQ_LOG_RETRY, "FAILURE: Delivery time exceeded.");
        return;
    }
    // Never lose a message: it stays busy, and the next recovery takes it up again. Its lines
    // are written once, and again only when its error changes.
    if (!emq_problem_is_new(EMQ_PROBLEM_STUCK, slot->path, stuck_detail(2, exceeded, error)))
        return;
    if (exceeded) emq_log(slot, transaction, EMQ_LOG_RETRY, "FAILURE: Delivery time exceeded.");
    emq_log(slot, transaction, EMQ_LOG_WARNING, "SYSTEM: move to %s FAILED: %d:%s",
            emq_config.failedDir, error, strerror(error));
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
