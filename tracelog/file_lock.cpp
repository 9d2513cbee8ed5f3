#include "tracelog/file_lock.h"

#include <io.h>
#include <windows.h>

// The byte-range lock of the run-time library's file locking, taken on the descriptor's handle
// directly: its length argument cannot express a range that reaches 4 GB, and its blocking retry
// is not one second apart everywhere.
static const uint64_t kFourGigabytes = 0x100000000ULL;
static const uint64_t kDistanceFromEnd = 65536;
enum { kTries = 10, kRetryMilliseconds = 1000 };

int zembraLockFileEnd(int fd, zembraRangeLock* lock)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    __int64 end = _filelengthi64(fd);
    if (end < 0)
        return 0;
    // Past 4 GB the last byte below 4 GB still lies in every other writer's range.
    uint64_t start = static_cast<uint64_t>(end) + kDistanceFromEnd;
    if (start > kFourGigabytes - 1)
        start = kFourGigabytes - 1;
    lock->offset = start;
    lock->length = kFourGigabytes - start;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0)
            Sleep(kRetryMilliseconds);
        if (LockFile(handle, static_cast<DWORD>(lock->offset), static_cast<DWORD>(lock->offset >> 32),
                     static_cast<DWORD>(lock->length), static_cast<DWORD>(lock->length >> 32)))
            return 1;
    }
    return 0;
}

void zembraUnlockFileEnd(int fd, const zembraRangeLock* lock)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE)
        return;
    UnlockFile(handle, static_cast<DWORD>(lock->offset), static_cast<DWORD>(lock->offset >> 32),
               static_cast<DWORD>(lock->length), static_cast<DWORD>(lock->length >> 32));
}
