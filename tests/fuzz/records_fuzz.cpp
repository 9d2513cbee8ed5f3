// libFuzzer target: the record cursor and the line fields on arbitrary log bytes, read in
// pieces of a size chosen by the first input byte. Records must match a plain split of the
// bytes at line feeds, and every field must lie inside its record; after the bytes are
// rewritten under a cursor, a place it keeps must still be the same line.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "logreader/log_fields.h"
#include "tests/logreader/memory_source.h"

namespace {

void check_fields(const std::string& record)
{
    LogSpan spans[] = {logLineRecipient(record.data(), record.size()), logLineFileName(record.data(), record.size())};
    for (const LogSpan& span : spans) {
        if (span.begin > record.size() || span.length > record.size() - span.begin)
            abort();
    }
    logLineStatus(record.data(), record.size());
    LogTimeStamp stamp;
    if (logLineTimeStamp(record.data(), record.size(), &stamp) && (stamp.month < 1 || stamp.month > 12))
        abort();
}

// The log rewritten under a cursor that has read some records: its place is kept only where
// the new bytes still hold the line it read last, and reading on then gives the new file's line.
void check_rewrite(const std::string& bytes, size_t piece, uint8_t choice)
{
    size_t half = bytes.size() / 2;
    std::string before = bytes.substr(0, half);
    std::string after = (choice & 1) ? before.substr(0, half / 2) + bytes.substr(half) : bytes.substr(half);
    MemorySource source(before, piece);
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    std::string record;
    for (int i = 0; i < (choice >> 1) && cursor.Next(&record) == LogRead::Record; ++i) {
    }
    LogCursorPlace place = cursor.Place();
    source.bytes = after;
    if (!cursor.StillInPlace())
        return;
    if (place.offset != 0) {
        size_t start = (size_t)place.lineStart, end = (size_t)place.offset;
        if (after.size() < end || after.compare(start, end - start, before, start, end - start) != 0)
            abort();
    }
    LogRead read = cursor.Next(&record);
    size_t feed = after.find('\n', (size_t)place.offset);
    if ((read == LogRead::Record) != (feed != std::string::npos))
        abort();
    if (read == LogRead::Record) {
        std::string line = after.substr((size_t)place.offset, feed - (size_t)place.offset);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kLogRecordLimit)
            line.resize(kLogRecordLimit);
        if (record != line)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t piece = 1 + data[0] * 13;
    std::string bytes((const char*)data + 1, size - 1);
    check_rewrite(bytes, piece, size > 1 ? data[1] : 0);
    MemorySource source(bytes, piece);
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    std::string record;
    size_t start = 0;
    for (;;) {
        LogRead read = cursor.Next(&record);
        size_t feed = bytes.find('\n', start);
        if (read != LogRead::Record) {
            if (feed != std::string::npos || cursor.Offset() != start)
                abort();
            break;
        }
        if (feed == std::string::npos)
            abort();
        std::string line = bytes.substr(start, feed - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kLogRecordLimit)
            line.resize(kLogRecordLimit);
        if (record != line || cursor.Offset() != feed + 1)
            abort();
        check_fields(record);
        start = feed + 1;
    }
    return 0;
}
