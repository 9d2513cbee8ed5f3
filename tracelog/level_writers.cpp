// One writer per level, plus the writer at any level and the fatal writer.
#include "tracelog/zembra.h"

// A macro, because va_start has to run in the variadic function itself; a helper function could
// not reach its caller's arguments. It needs a last named parameter called `format`, and `args`
// stays open until zembraWrite has returned. The do-while makes it one statement that takes a
// semicolon.
#define ZEMBRA_WRITE_AT(level, context, prefix, format)                                                      \
    do {                                                                                                     \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        zembraWrite(level, context, prefix, format, args);                                                   \
        va_end(args);                                                                                        \
    } while (0)

// The level is the row in zembraLevels, so 0 selects the letter 'F' with threshold 0.
void zembraFatal(zembraContext* context, const char* prefix, const char* format, ...)
{
    ZEMBRA_WRITE_AT(0, context, prefix, format);
}

void zembraError(zembraContext* context, const char* prefix, const char* format, ...)
{
    ZEMBRA_WRITE_AT(1, context, prefix, format);
}

void zembraWarning(zembraContext* context, const char* prefix, const char* format, ...)
{
    ZEMBRA_WRITE_AT(2, context, prefix, format);
}

void zembraMessage(zembraContext* context, const char* prefix, const char* format, ...)
{
    ZEMBRA_WRITE_AT(3, context, prefix, format);
}

void zembraInfo(zembraContext* context, const char* prefix, const char* format, ...)
{
    ZEMBRA_WRITE_AT(4, context, prefix, format);
}

void zembraNotice(zembraContext* context, const char* prefix, const char* format, ...)
{
    ZEMBRA_WRITE_AT(5, context, prefix, format);
}

void zembraTrace(zembraContext* context, const char* prefix, const char* format, ...)
{
    ZEMBRA_WRITE_AT(6, context, prefix, format);
}

void zembraDebug(zembraContext* context, const char* prefix, const char* format, ...)
{
    ZEMBRA_WRITE_AT(7, context, prefix, format);
}

// The level is passed on as given. Rows 8 to 10 of zembraLevels, the success and audit records
// with the letters 'S', 'a' and 'f', have no writer of their own here and are reached this way.
void zembraWriteAt(int level, zembraContext* context, const char* prefix, const char* format, ...)
{
    ZEMBRA_WRITE_AT(level, context, prefix, format);
}
