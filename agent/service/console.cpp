// One console error line: the caller's text, then the system's text for the code.
#include "agent/service/console.h"

#include <stdarg.h>
#include <stdio.h>

// Writes one line whatever FormatMessageA returns: the system text if there is one, else a
// fallback made from the code.
void emq_console_error(DWORD code, const char* format, ...)
{
    char* text = NULL;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, 0x400, (LPSTR)&text, 0, NULL);
    if (length > 0 && text != NULL && text[0] != '\0') {
        CharToOemA(text, text);
        // System messages end in CR LF; turning control characters into blanks keeps the output on
        // one line.
        for (char* p = text; *p != '\0'; ++p)
            if ((unsigned char)*p < 32)
                *p = ' ';
    } else {
        if (text != NULL)
            LocalFree(text);
        // Comes from LocalAlloc, like the buffer FormatMessageA allocates, so the single LocalFree
        // at the end fits both.
        text = (char*)LocalAlloc(LMEM_FIXED, 80);
        if (text != NULL)
            snprintf(text, 80, "GetLastError()=%d/0x%X/ ", (int)code, (unsigned)code);
    }

    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf(" [%s(%d)]\n", text != NULL ? text : "null", (int)code);
    fflush(stdout);
    if (text != NULL)
        LocalFree(text);
}
