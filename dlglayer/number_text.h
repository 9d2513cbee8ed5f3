// The text form of the unsigned numbers that pages exchange with their edit controls.
#pragma once

#include <windows.h>

namespace dlg {

// Reads an unsigned 32-bit number: blanks and tabs around it are allowed, otherwise digits
// only (no sign); empty text and values above 4294967295 are refused.
bool ParseUnsigned(const char* text, DWORD& value);

}  // namespace dlg
