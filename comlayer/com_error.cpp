// Error information objects.
#include "comlayer/com_error.h"

#include <stdlib.h>

// The error object is best effort: whichever step fails, the caller's hr comes back unchanged, so
// a method can return this call's result directly.
HRESULT comReportErrorW(REFCLSID clsid, const wchar_t* description, HRESULT hr)
{
    ICreateErrorInfo* create = NULL;
    if (FAILED(CreateErrorInfo(&create)))
        return hr;
    create->SetGUID(clsid);
    LPOLESTR progId = NULL;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId))) {
        create->SetSource(progId);
        CoTaskMemFree(progId);
    }
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = NULL;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, (void**)&info))) {
        // The thread's error slot takes its own reference, so both local pointers are released
        // here.
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
    return hr;
}

HRESULT comReportError(REFCLSID clsid, const char* description, HRESULT hr)
{
    if (description == NULL)
        description = "";
    // A source length of -1 counts the terminating null too: "abc" gives 4, hence 8 bytes below.
    // When conversion is impossible, the error is still reported, with an empty description.
    int length = MultiByteToWideChar(CP_ACP, 0, description, -1, NULL, 0);
    if (length <= 0)
        return comReportErrorW(clsid, L"", hr);
    wchar_t* wide = (wchar_t*)malloc(length * sizeof(wchar_t));
    if (wide == NULL)
        return comReportErrorW(clsid, L"", hr);
    MultiByteToWideChar(CP_ACP, 0, description, -1, wide, length);
    comReportErrorW(clsid, wide, hr);
    free(wide);
    return hr;
}

HRESULT comClearErrorInfo(HRESULT hr)
{
    SetErrorInfo(0, NULL);
    return hr;
}
