#include "logreader/log_record_cursor.h"

#include <string.h>

namespace {

const size_t kReadAhead = 16384;

} // namespace

LogRecordCursor::LogRecordCursor()
    : m_source(nullptr), m_offset(0), m_buffer(kReadAhead), m_bufferOffset(0), m_bufferLength(0), m_generation(0)
{
}

void LogRecordCursor::Attach(LogByteSource* source, uint64_t offset)
{
    m_source = source;
    Seek(offset);
}

void LogRecordCursor::Seek(uint64_t offset)
{
    m_offset = offset;
    m_bufferOffset = 0;
    m_bufferLength = 0;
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
    uint64_t at = m_offset;
    uint64_t lineLength = 0;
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
        lineLength += taken;
        at += taken;
        if (feed != nullptr) {
            m_offset = at + 1;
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
