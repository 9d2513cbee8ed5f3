// Error information: a text for the caller's error, as the thread's current error object.
#pragma once

#include <windows.h>
#include <oleauto.h>

// Sets the thread's error information (GUID clsid, source the ProgID registered for clsid or
// none, the description) and returns hr. The text is in the ANSI code page.
HRESULT comReportError(REFCLSID clsid, const char* description, HRESULT hr);
HRESULT comReportErrorW(REFCLSID clsid, const wchar_t* description, HRESULT hr);
// Clears the thread's error information and returns hr: for a failure without a text, so that
// a caller asking GetErrorInfo finds no older error object.
HRESULT comClearErrorInfo(HRESULT hr);
