// The run-time library's texts of its error numbers.
#include "tracelog/zembra.h"

#include <string.h>

enum { kErrnoTexts = 43 }; // the run-time library's table: 0 to 42

const char* zembraErrnoText(int value)
{
    if (value < 0 || value >= kErrnoTexts)
        return "<Unknown errno>";
    const char* text = strerror(value); // copied into a buffer of the calling thread
    return text != NULL ? text : "<Unknown errno>";
}
