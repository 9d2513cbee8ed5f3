// Takes one activity-log record apart by the layout the agent writes:
//   "2024/01/02 03:04:05.678 File:abc From:<a@b> To:<c@d> SUCCESS: ..."
// Plain text work without platform headers, for any character type (the record objects hold
// UTF-16 lines). Every search is case-sensitive.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum class LogStatus { None, Received, Success, Failure, Error, System };

// "RECEIVED", "SUCCESS", "FAILURE", "ERROR", "SYSTEM", or "" for None.
const char* logStatusWord(LogStatus status);

// A part of the line: [begin, begin + length).
struct LogSpan {
    size_t begin = 0;
    size_t length = 0;
};

// The seven parts of a time stamp at the start of a line.
struct LogTimeStamp {
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

namespace logfields {

template <class Ch>
size_t find(const Ch* line, size_t length, const char* text, size_t from = 0)
{
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    if (n == 0 || length < n)
        return length;
    for (size_t i = from; i + n <= length; ++i) {
        size_t k = 0;
        while (k < n && line[i + k] == (Ch)(unsigned char)text[k])
            ++k;
        if (k == n)
            return i;
    }
    return length;
}

inline size_t textLength(const char* text)
{
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// From begin up to, not including, the first character of stops (or the end of the line).
template <class Ch>
LogSpan valueFrom(const Ch* line, size_t length, size_t begin, const char* stops)
{
    size_t end = begin;
    for (; end < length; ++end) {
        bool stop = false;
        for (const char* s = stops; *s != '\0' && !stop; ++s)
            stop = line[end] == (Ch)(unsigned char)*s;
        if (stop)
            break;
    }
    LogSpan span;
    span.begin = begin;
    span.length = end - begin;
    return span;
}

template <class Ch>
bool isScanSpace(Ch c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%hd": blanks, an optional sign, at least one digit; a value that does not fit fails.
template <class Ch>
bool scanShort(const Ch* line, size_t length, size_t* at, int16_t* value)
{
    size_t i = *at;
    while (i < length && isScanSpace(line[i]))
        ++i;
    bool negative = false;
    if (i < length && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    size_t digits = 0;
    int32_t number = 0;
    for (; i < length && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        number = number * 10 + (int32_t)(line[i] - '0');
        if (number > 32768)
            return false;
    }
    if (digits == 0)
        return false;
    number = negative ? -number : number;
    if (number > 32767 || number < -32768)
        return false;
    *value = (int16_t)number;
    *at = i;
    return true;
}

} // namespace logfields

namespace logfields {

struct StatusRow {
    const char* text;
    LogStatus status;
};

// The rows a status word is known by; at the same place the receipt row wins over its prefix.
inline const StatusRow* statusRows(size_t* count)
{
    static const StatusRow rows[] = {
        {" SUCCESS: Received message ", LogStatus::Received},
        {" SUCCESS: ", LogStatus::Success},
        {" FAILURE: ", LogStatus::Failure},
        {" ERROR: ", LogStatus::Error},
        {" SYSTEM: ", LogStatus::System},
    };
    *count = sizeof rows / sizeof rows[0];
    return rows;
}

template <class Ch>
bool startsWith(const Ch* line, size_t length, size_t at, const char* text)
{
    size_t n = textLength(text);
    if (at > length || length - at < n)
        return false;
    for (size_t k = 0; k < n; ++k) {
        if (line[at + k] != (Ch)(unsigned char)text[k])
            return false;
    }
    return true;
}

// The length of the time stamp exactly as the agent writes it, "dddd/dd/dd dd:dd:dd.ddd "
// with its blank; 0 when the line does not begin with one.
template <class Ch>
size_t agentStampLength(const Ch* line, size_t length)
{
    static const char shape[] = "0000/00/00 00:00:00.000 ";
    size_t n = sizeof shape - 1;
    if (length < n)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        bool fits = shape[i] == '0' ? line[i] >= '0' && line[i] <= '9' : line[i] == (Ch)shape[i];
        if (!fits)
            return 0;
    }
    return n;
}

// Where the agent's own message begins: past the time stamp and the fields "File:NAME ",
// "From:<ADDRESS> " and "To:<ADDRESS> " (each only once, in this order), ended as the agent ends
// them: a name at its blank, an address at the first '>' followed by a blank, since a quoted
// local part may hold blanks and colons. False when the line does not have this shape.
template <class Ch>
bool agentMessageBegin(const Ch* line, size_t length, size_t* begin)
{
    size_t at = agentStampLength(line, length);
    if (at == 0)
        return false;
    if (startsWith(line, length, at, "File:")) {
        size_t blank = find(line, length, " ", at + 5);
        if (blank == length)
            return false;
        at = blank + 1;
    }
    const char* addresses[] = {"From:<", "To:<"};
    for (const char* mark : addresses) {
        if (!startsWith(line, length, at, mark))
            continue;
        size_t end = find(line, length, "> ", at + textLength(mark));
        if (end == length)
            return false;
        at = end + 2;
    }
    *begin = at;
    return true;
}

// The leftmost of the rows anywhere in the line.
template <class Ch>
LogStatus leftmostStatus(const Ch* line, size_t length)
{
    size_t count = 0;
    const StatusRow* rows = statusRows(&count);
    LogStatus best = LogStatus::None;
    size_t bestAt = length;
    for (size_t r = 0; r < count; ++r) {
        size_t at = find(line, length, rows[r].text);
        if (at < bestAt) {
            bestAt = at;
            best = rows[r].status;
        }
    }
    return best;
}

} // namespace logfields

// The status word of the agent: on a line in the agent's layout, the row that begins its own
// message (each row's leading blank is the blank that ends the field before it), else none; the
// fields before the message are never searched, so an address cannot lend its words. A line
// without that layout falls back to the leftmost row found anywhere (the agent's word comes
// before any text a server sent).
template <class Ch>
LogStatus logLineStatus(const Ch* line, size_t length)
{
    size_t begin = 0;
    if (!logfields::agentMessageBegin(line, length, &begin))
        return logfields::leftmostStatus(line, length);
    size_t count = 0;
    const logfields::StatusRow* rows = logfields::statusRows(&count);
    for (size_t r = 0; r < count; ++r) {
        if (logfields::startsWith(line, length, begin - 1, rows[r].text))
            return rows[r].status;
    }
    return LogStatus::None;
}

// The recipient: on a receipt line (the leftmost row is the receipt row) the address after
// "Original-Recipient=", else the "To:<" field; up to the first blank, '>' or TAB. Empty when
// there is none.
template <class Ch>
LogSpan logLineRecipient(const Ch* line, size_t length)
{
    const char* marks[] = {"Original-Recipient=", "To:<"};
    size_t first = logfields::leftmostStatus(line, length) == LogStatus::Received ? 0 : 1;
    for (size_t m = first; m < 2; ++m) {
        size_t at = logfields::find(line, length, marks[m]);
        if (at < length)
            return logfields::valueFrom(line, length, at + logfields::textLength(marks[m]), " >\t");
    }
    return LogSpan();
}

// The file name: after "File:"; on receipt lines (as for the recipient) and "Requeued as"
// lines, which name a full path, after the last backslash; up to the first blank or TAB. Empty
// when there is none.
template <class Ch>
LogSpan logLineFileName(const Ch* line, size_t length)
{
    size_t at = logfields::find(line, length, "File:");
    if (at < length)
        return logfields::valueFrom(line, length, at + 5, " \t");
    bool namesPath = logfields::leftmostStatus(line, length) == LogStatus::Received ||
                     logfields::find(line, length, " SUCCESS Requeued as ") < length;
    if (!namesPath)
        return LogSpan();
    for (size_t i = length; i > 0; --i) {
        if (line[i - 1] == '\\')
            return logfields::valueFrom(line, length, i, " \t");
    }
    return LogSpan();
}

// The time stamp "%hd/%hd/%hd %hd:%hd:%hd.%hd" at the start of the line. True only when all
// seven parts were read and each is in range (year 100 to 9999, month 1 to 12, day 1 to 31,
// hour below 24, minute and second below 60, milliseconds below 1000).
template <class Ch>
bool logLineTimeStamp(const Ch* line, size_t length, LogTimeStamp* stamp)
{
    int16_t* parts[] = {&stamp->year, &stamp->month, &stamp->day, &stamp->hour,
                        &stamp->minute, &stamp->second, &stamp->milliseconds};
    const char separators[] = {'/', '/', ' ', ':', ':', '.'};
    *stamp = LogTimeStamp();
    size_t at = 0;
    for (int i = 0; i < 7; ++i) {
        if (!logfields::scanShort(line, length, &at, parts[i]))
            return false;
        if (i == 6)
            break;
        if (separators[i] == ' ') {
            while (at < length && logfields::isScanSpace(line[at]))
                ++at;
        } else {
            if (at >= length || line[at] != (Ch)separators[i])
                return false;
            ++at;
        }
    }
    return stamp->year >= 100 && stamp->year <= 9999 && stamp->month >= 1 && stamp->month <= 12 &&
           stamp->day >= 1 && stamp->day <= 31 && stamp->hour >= 0 && stamp->hour < 24 &&
           stamp->minute >= 0 && stamp->minute < 60 && stamp->second >= 0 && stamp->second < 60 &&
           stamp->milliseconds >= 0 && stamp->milliseconds < 1000;
}
