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

// A cursor over the records of a source. Records are read in binary: one CR right before the
// line feed is removed, every other byte (NUL and Ctrl-Z included) is data. A last line that has
// no line feed yet (still being written) is not consumed: it is read once it is ended.
class LogRecordCursor {
public:
    LogRecordCursor();

    void Attach(LogByteSource* source, uint64_t offset);
    void Detach() { Attach(nullptr, 0); }
    bool Attached() const { return m_source != nullptr; }

    // The byte offset of the next record's line.
    uint64_t Offset() const { return m_offset; }
    // Moves to a line start given by an earlier Offset(); forgets what was read ahead.
    void Seek(uint64_t offset);

    // Reads the next record into record (when not null) and moves past its line.
    LogRead Next(std::string* record);

private:
    bool Buffered(uint64_t offset) const;

    LogByteSource* m_source;
    uint64_t m_offset;
    std::vector<char> m_buffer;
    uint64_t m_bufferOffset;
    size_t m_bufferLength;
    uint32_t m_generation;
};
