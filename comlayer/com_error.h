// Error information: a text for the caller's error, as the thread's current error object.
#pragma once

#include <windows.h>
#include <oleauto.h>

// Sets the thread's error information (GUID clsid, source the ProgID registered for clsid or
// none, the description) and returns hr. The text is in the ANSI code page.
HRESULT comReportError(REFCLSID clsid, const char* description, HRESULT hr);
HRESULT comReportErrorW(REFCLSID clsid, const wchar_t* description, HRESULT hr);

