// The layout of one activity-log line; plain text work without platform headers.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__MINGW32__)
#define EMQ_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define EMQ_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define EMQ_PRINTF_FORMAT(f, a)
#endif

enum { EMQ_LOG_LINE_SIZE = 4096 };

typedef struct ActivityTime {
    unsigned year, month, day, hour, minute, second, milliseconds;
} ActivityTime;

// The optional fields between the time and the message; NULL leaves a field out.
typedef struct ActivityFields {
    const char* baseName;   // "File:%s "
    const char* from;       // "From:<%s> " (a bare address, or the envelope sender)
    const char* to;         // "To:<%s> "
} ActivityFields;

// Writes time, fields, message and "\n" into `out`. A message too long for the line is cut,
// and the line still ends in its newline. Returns the length written.
size_t emq_format_activity_line(char* out, size_t outSize, const ActivityTime* time,
                                const ActivityFields* fields, const char* format, va_list args);

// Reduces a captured header value, in place, to its bare address: the text around the first
// '@' up to the nearest delimiter on each side. Without '@' the text becomes empty.
void emq_bare_address(char* text);

#ifdef __cplusplus
}
#endif
