// Console output of the agent's command line.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Prints the caller's text, then " [<system text>(<code>)]" and a newline, on standard output.
void emq_console_error(DWORD code, const char* format, ...);

#ifdef __cplusplus
}
#endif
