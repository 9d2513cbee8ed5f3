// The log reader's errors with texts: error information with the reader's class as GUID and
// its registered ProgID as source.
#pragma once

#include <windows.h>

#define READER_E_CANT_OPEN MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 1)
#define READER_E_INDEX MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 2)
#define READER_E_NO_PATH MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 3)
#define READER_E_NOT_STRING MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 4)
#define READER_E_NOT_OPEN MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 5)

extern const char kIndexOutOfRange[];
extern const char kNoSettingsKey[];
extern const char kNoPathValue[];
extern const char kNotAString[];
extern const char kOpenFirst[];

HRESULT readerError(HRESULT hr, const char* text);
// "Can't open log file: "NAME" (TEXT)": the name in the ANSI code page, "(null)" for none, and
// the C library's text for error.
HRESULT readerCantOpen(const wchar_t* name, int error);
