/*
 * Builds one log line in a caller's buffer and cuts addresses out of header text. The line grows
 * from left to right: each append takes the current length and returns the new one, so a piece
 * that does not fit is cut and later ones add nothing. Neither public function allocates memory.
 */
#include "agent/queue/activity_line.h"

#include <stdio.h>
#include <string.h>

namespace {

// Appends formatted text at `length`, never past `size` - 1; returns the new length.
size_t append(char* out, size_t size, size_t length, const char* format, ...)
    EMQ_PRINTF_FORMAT(4, 5);

size_t append_v(char* out, size_t size, size_t length, const char* format, va_list args)
{
    if (length + 1 >= size) return length;
    int n = vsnprintf(out + length, size - length, format, args);
    if (n < 0) {
        out[length] = '\0';
        return length;
    }
    size_t added = static_cast<size_t>(n);
    // vsnprintf returns the length it wanted, not what it wrote. With size 10, length 4 and 20
    // wanted, 5 are counted and the result 9 is the index of the NUL.
    if (added > size - length - 1) added = size - length - 1;
    return length + added;
}

size_t append(char* out, size_t size, size_t length, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    length = append_v(out, size, length, format, args);
    va_end(args);
    return length;
}

// Bytes from 128 up also end an address, so only ASCII text is kept around the '@'.
bool is_delimiter(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 32 || u >= 128 || c == '<' || c == '>' || c == ',' || c == '"' || c == '\'' ||
           c == '\t';
}

}  // namespace

size_t emq_format_activity_line(char* out, size_t outSize, const ActivityTime* time,
                                const ActivityFields* fields, const char* format, va_list args)
{
    if (!out || outSize < 2) {
        if (out && outSize) out[0] = '\0';
        return 0;
    }
    out[0] = '\0';
    // Room for the newline is kept back while the fields and the message are written.
    size_t room = outSize - 1;
    size_t length = append(out, room, 0, "%04u/%02u/%02u %02u:%02u:%02u.%03u ", time->year,
                           time->month, time->day, time->hour, time->minute, time->second,
                           time->milliseconds);
    if (fields) {
        if (fields->baseName) length = append(out, room, length, "File:%s ", fields->baseName);
        if (fields->from) length = append(out, room, length, "From:<%s> ", fields->from);
        if (fields->to) length = append(out, room, length, "To:<%s> ", fields->to);
    }
    if (format) length = append_v(out, room, length, format, args);
    // Always fits: for 4096 bytes, room is 4095 and length at most 4094, which leaves the last two
    // bytes for newline and NUL.
    out[length++] = '\n';
    out[length] = '\0';
    return length;
}

void emq_bare_address(char* text)
{
    if (!text) return;
    char* at = strchr(text, '@');
    if (!at) {
        text[0] = '\0';
        return;
    }
    char* start = at;
    while (start > text && !is_delimiter(start[-1])) --start;
    char* end = at + 1;
    while (*end && !is_delimiter(*end)) ++end;
    size_t length = static_cast<size_t>(end - start);
    // Source and target overlap in the same buffer, hence memmove.
    memmove(text, start, length);
    text[length] = '\0';
}
