// The file and shared-file sinks: appending a record and keeping the file under its size cap.
#include "tracelog/context_internal.h"
#include "tracelog/file_lock.h"
#include "tracelog/file_sink.h"

#include <io.h>
#include <stdio.h>
#include <string.h>

enum { kBlockSize = 4096 };

// Moves the text that follows the first newline at or beyond `half` to the start of the file.
// Returns the length of the text moved: the file's new length.
static int64_t moveNewerHalf(int fd, int64_t half)
{
    char block[kBlockSize];
    int64_t readAt = half;
    int count;
    int start;
    for (;;) {
        if (_lseeki64(fd, readAt, SEEK_SET) < 0)
            return 0;
        count = _read(fd, block, kBlockSize);
        if (count <= 0)
            return 0;
        readAt += count;
        const char* newline = static_cast<const char*>(memchr(block, '\n', static_cast<size_t>(count)));
        if (newline != NULL) {
            start = static_cast<int>(newline - block) + 1;
            break;
        }
        if (count < kBlockSize)
            return 0; // no newline follows the half-way offset
    }

    // A copy that fails part-way keeps only the lines it copied whole: the file never ends
    // inside a record that the next one would continue.
    int64_t writeAt = 0;
    int64_t lineEnd = 0;
    for (;;) {
        int chunk = count - start;
        if (chunk > 0) {
            if (_lseeki64(fd, writeAt, SEEK_SET) < 0)
                return lineEnd;
            int written = _write(fd, block + start, static_cast<unsigned>(chunk));
            for (int i = written; i > 0; --i) {
                if (block[start + i - 1] == '\n') {
                    lineEnd = writeAt + i;
                    break;
                }
            }
            if (written != chunk)
                return lineEnd;
            writeAt += written;
        }
        if (count < kBlockSize)
            break;
        if (_lseeki64(fd, readAt, SEEK_SET) < 0)
            return lineEnd;
        count = _read(fd, block, kBlockSize);
        if (count < 0)
            return lineEnd;
        if (count == 0)
            break;
        readAt += count;
        start = 0;
    }
    return writeAt;
}

// A record that did not fit whole (a full disk) leaves no piece for the next record to continue:
// what it wrote past the old end is cut off again. Only a file that grew is cut, so that a file
// emptied meanwhile is never lengthened.
static void cutPiece(int fd, int64_t oldLength)
{
    if (_lseeki64(fd, 0, SEEK_END) > oldLength)
        _chsize_s(fd, oldLength);
}

void zembraCapFile(int fd, int sink, int maxKB, int64_t oldLength, int recordLength)
{
    if (maxKB < 1 || oldLength + recordLength <= static_cast<int64_t>(maxKB) * 1024)
        return;
    zembraRangeLock range;
    const bool plainFile = sink == ZEMBRA_SINK_FILE;
    if (plainFile && !zembraLockFileEnd(fd, &range))
        return; // another process holds the file: leave it as it is
    int64_t kept = moveNewerHalf(fd, static_cast<int64_t>(maxKB) * 512);
    _chsize_s(fd, kept);
    if (plainFile)
        zembraUnlockFileEnd(fd, &range);
}

void zembraWriteFile(zembraContext* context, const char* text, int length)
{
    EnterCriticalSection(&context->lock);
    const int sink = context->sink;
    const int fd = context->fd;
    if (zembraIsValid(context) && fd != -1 && (sink == ZEMBRA_SINK_FILE || sink == ZEMBRA_SINK_SHARED_FILE)) {
        zembraRangeLock range;
        const bool shared = sink == ZEMBRA_SINK_SHARED_FILE;
        if (!shared || zembraLockFileEnd(fd, &range)) {
            int64_t oldLength = _lseeki64(fd, 0, SEEK_END);
            if (oldLength >= 0) {
                if (_write(fd, text, static_cast<unsigned>(length)) != length)
                    cutPiece(fd, oldLength);
                zembraCapFile(fd, sink, context->maxKB, oldLength, length);
            }
            if (shared)
                zembraUnlockFileEnd(fd, &range);
        }
    }
    LeaveCriticalSection(&context->lock);
}
