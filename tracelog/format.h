// Bounded formatting shared by the record writer and the explanation lines.
#pragma once

#include <stdarg.h>

// As zembraFormat, with an argument list; a size of 0 or less yields 0.
int zembraFormatV(char* buffer, int size, const char* format, va_list args);
