#include "logreader/log_record_cursor.h"

#include <string.h>

namespace {

const size_t kReadAhead = 16384;
// Read past the line checked again: room for the next line of the agent's (at most 4095 bytes).
const size_t kReadPastCheck = 4096;

const uint64_t kHashStart = 14695981039346656037ULL;

// FNV-1a, continued over the pieces of one line.
uint64_t hash_bytes(uint64_t hash, const char* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        hash ^= (unsigned char)bytes[i];
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace

LogRecordCursor::LogRecordCursor()
    : m_source(nullptr), m_buffer(kReadAhead), m_bufferOffset(0), m_bufferLength(0), m_generation(0)
{
}

void LogRecordCursor::Attach(LogByteSource* source, uint64_t offset)
{
    m_source = source;
    Seek(offset);
}

void LogRecordCursor::Attach(LogByteSource* source, const LogCursorPlace& place)
{
    m_source = source;
    MoveTo(place);
}

void LogRecordCursor::Seek(uint64_t offset)
{
    LogCursorPlace place;
    place.offset = offset;
    MoveTo(place);
}

void LogRecordCursor::MoveTo(const LogCursorPlace& place)
{
    m_place = place;
    DropBuffer();
}

bool LogRecordCursor::StillInPlace()
{
    DropBuffer();
    if (m_source == nullptr || m_place.offset == 0)
        return true;
    uint64_t from = m_place.knowsLine ? m_place.lineStart : m_place.offset - 1;
    uint64_t need = m_place.offset - from;
    uint64_t hash = kHashStart;
    for (uint64_t checked = 0; checked < need;) {
        // A walk that asks for one record at a time checks at every call: read little.
        uint64_t wanted = need - checked + kReadPastCheck;
        size_t size = wanted < m_buffer.size() ? (size_t)wanted : m_buffer.size();
        int64_t got = m_source->ReadAt(from + checked, m_buffer.data(), size);
        if (got <= 0) {
            DropBuffer();
            return false;
        }
        // What was read is fresh: reading on starts from it.
        m_bufferOffset = from + checked;
        m_bufferLength = (size_t)got;
        m_generation = m_source->Generation();
        uint64_t use = need - checked < (uint64_t)got ? need - checked : (uint64_t)got;
        if (!m_place.knowsLine)
            return m_buffer[0] == '\n';
        hash = hash_bytes(hash, m_buffer.data(), (size_t)use);
        checked += use;
    }
    return hash == m_place.lineHash;
}

bool LogRecordCursor::Buffered(uint64_t offset) const
{
    return offset >= m_bufferOffset && offset - m_bufferOffset < m_bufferLength;
}

LogRead LogRecordCursor::Next(std::string* record)
{
    if (m_source == nullptr)
        return LogRead::End;
    if (m_source->Generation() != m_generation) {
        m_generation = m_source->Generation();
        m_bufferLength = 0;
    }
    if (record != nullptr)
        record->clear();
    uint64_t at = m_place.offset;
    uint64_t lineLength = 0;
    uint64_t hash = kHashStart;
    char lastByte = '\0';
    for (;;) {
        if (!Buffered(at)) {
            // Reading again at the end also sees what was appended since the last read.
            int64_t got = m_source->ReadAt(at, m_buffer.data(), m_buffer.size());
            m_bufferOffset = at;
            m_bufferLength = got > 0 ? (size_t)got : 0;
            if (got < 0)
                return LogRead::Failed;
            if (got == 0)
                return LogRead::End;
        }
        const char* begin = m_buffer.data() + (size_t)(at - m_bufferOffset);
        size_t available = (size_t)(m_bufferOffset + m_bufferLength - at);
        const char* feed = (const char*)memchr(begin, '\n', available);
        size_t taken = feed != nullptr ? (size_t)(feed - begin) : available;
        // One byte past the limit is kept, so that a CR at the limit can still be told apart.
        if (record != nullptr && record->size() <= kLogRecordLimit) {
            size_t room = kLogRecordLimit + 1 - record->size();
            record->append(begin, taken < room ? taken : room);
        }
        if (taken > 0)
            lastByte = begin[taken - 1];
        hash = hash_bytes(hash, begin, feed != nullptr ? taken + 1 : taken);
        lineLength += taken;
        at += taken;
        if (feed != nullptr) {
            m_place.knowsLine = true;
            m_place.lineStart = m_place.offset;
            m_place.lineHash = hash;
            m_place.offset = at + 1;
            if (lineLength > 0 && lastByte == '\r')
                --lineLength;
            if (record != nullptr && record->size() > lineLength)
                record->resize((size_t)lineLength);
            if (record != nullptr && record->size() > kLogRecordLimit)
                record->resize(kLogRecordLimit);
            return LogRead::Record;
        }
    }
}
