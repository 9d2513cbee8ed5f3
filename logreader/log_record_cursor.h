// Splits the activity log into records: one line (up to its line feed) is one record. Plain byte
// work without platform headers, over any source of bytes (the open log, or memory in tests).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Bytes of the log, read at a byte offset.
class LogByteSource {
public:
    virtual ~LogByteSource() = default;
    // Copies up to size bytes from offset into buffer; returns the number copied (0 at the end
    // of the file) or -1 when reading failed.
    virtual int64_t ReadAt(uint64_t offset, char* buffer, size_t size) = 0;
    // Changes whenever the bytes already in the file may have changed (a truncation), so that
    // readers drop what they read ahead.
    virtual uint32_t Generation() const { return 0; }
};

// The longest record handed out: a longer line (never written by the agent, whose lines are at
// most 4095 bytes) gives its first kLogRecordLimit bytes and the rest of it is skipped.
const size_t kLogRecordLimit = 65536;

enum class LogRead { Record, End, Failed };

// Where a cursor stands: the offset of the next line and what it knows of the line it read last
// (its start, and the hash of its bytes up to the offset), so that it can tell later whether the
// file still holds that line there.
struct LogCursorPlace {
    uint64_t offset = 0;
    bool knowsLine = false;
    uint64_t lineStart = 0;
    uint64_t lineHash = 0;
};

// A cursor over the records of a source. Records are read in binary: one CR right before the
// line feed is removed, every other byte (NUL and Ctrl-Z included) is data. A last line that has
// no line feed yet (still being written) is not consumed: it is read once it is ended.
class LogRecordCursor {
public:
    LogRecordCursor();

    void Attach(LogByteSource* source, uint64_t offset);
    void Attach(LogByteSource* source, const LogCursorPlace& place);
    void Detach() { Attach(nullptr, 0); }
    bool Attached() const { return m_source != nullptr; }

    // The byte offset of the next record's line.
    uint64_t Offset() const { return m_place.offset; }
    // Moves to a line start given by an earlier Offset(); forgets what was read ahead.
    void Seek(uint64_t offset);

    LogCursorPlace Place() const { return m_place; }
    // Moves back to an earlier Place(); forgets what was read ahead.
    void MoveTo(const LogCursorPlace& place);

    // Whether the file, read afresh, still holds the line last read where it was read (else, at
    // least, whether the offset is still a line start: the byte before it a line feed). Another
    // process may have truncated and rewritten the log since: then the offset can fall inside
    // a line. True at offset 0. Also drops what was read ahead before, which may be stale.
    bool StillInPlace();

    // Reads the next record into record (when not null) and moves past its line.
    LogRead Next(std::string* record);

private:
    bool Buffered(uint64_t offset) const;
    void DropBuffer() { m_bufferOffset = 0; m_bufferLength = 0; }

    LogByteSource* m_source;
    LogCursorPlace m_place;
    std::vector<char> m_buffer;
    uint64_t m_bufferOffset;
    size_t m_bufferLength;
    uint32_t m_generation;
};
