// The "%!" directives at the start of a record's prefix and format.
#pragma once

#include <stdarg.h>
#include <stdint.h>

typedef struct zembraDirectiveInput {
    int entryErrno;           // errno as the writer was entered (E)
    uint32_t entryLastError;  // Win32 last error as the writer was entered (L)
    uint32_t processId;       // current process (P)
    uint32_t threadId;        // current thread (T)
} zembraDirectiveInput;

typedef struct zembraDirectives {
    int levelColumn; // on unless turned off
    int processColumn;
    uint32_t processId;
    int threadColumn;
    uint32_t threadId;
    int userColumn;
    int hasErrno;
    int errnoValue;
    int hasWin32;
    uint32_t win32Code;
    int hasWinsock;
    int winsockNow; // S: the caller reads the Winsock last error after the directives
    int winsockCode;
    int hasSsp;
    uint32_t sspStatus;
    int hasRas;
    uint32_t rasCode;
} zembraDirectives;

void zembraInitDirectives(zembraDirectives* directives);

// Each returns the text behind its directives (the text itself when it has none).
const char* zembraPrefixDirectives(const char* prefix, const zembraDirectiveInput* input,
                                   zembraDirectives* directives);
// Letters that carry a value take it, a 32-bit integer each, from `args` in their order.
const char* zembraFormatDirectives(const char* format, const zembraDirectiveInput* input,
                                   zembraDirectives* directives, va_list* args);
