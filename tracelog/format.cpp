/*
 * Formats text into a caller's buffer, counting a result that would be cut as 0 characters, so
 * that callers can add the return value to a length unchecked.
 */
#include "tracelog/format.h"
#include "tracelog/zembra.h"

#include <stdio.h>

int zembraFormatV(char* buffer, int size, const char* format, va_list args)
{
    if (buffer == NULL || format == NULL || size <= 0)
        return 0;
    int length = vsnprintf(buffer, static_cast<size_t>(size), format, args);
    // The terminator needs a place too: a size of 10 takes at most 9 characters.
    return length < 0 || length >= size ? 0 : length;
}

int zembraFormat(char* buffer, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = zembraFormatV(buffer, size, format, args);
    va_end(args);
    return length;
}

void zembraBlankControls(char* buffer, int length)
{
    if (buffer == NULL)
        return;
    for (int i = 0; i < length; ++i)
        if (static_cast<unsigned char>(buffer[i]) < 32)
            buffer[i] = ' ';
}
