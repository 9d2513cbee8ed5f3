// Type-library registration from the module's own resource.
#include "comlayer/com_typelib.h"

#include <wchar.h>

namespace {

// The module's full path; false when it cannot be read whole.
bool module_path(HINSTANCE module, wchar_t* path, DWORD size)
{
    // A result equal to size means a truncated path, which would name the wrong file.
    DWORD length = GetModuleFileNameW(module, path, size);
    return length != 0 && length < size;
}

} // namespace

HRESULT comRegisterModuleTypeLib(HINSTANCE module)
{
    wchar_t path[MAX_PATH * 2];
    if (!module_path(module, path, sizeof path / sizeof path[0]))
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    ITypeLib* library = NULL;
    // REGKIND_NONE keeps the load from registering anything, so that RegisterTypeLib below does it
    // once, with the help folder.
    HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &library);
    if (FAILED(hr))
        return hr;
    wchar_t folder[MAX_PATH * 2];
    wcscpy(folder, path);
    wchar_t* slash = wcsrchr(folder, L'\\');
    // Cuts C:\app\server.dll to C:\app.
    if (slash != NULL)
        *slash = L'\0';
    hr = RegisterTypeLib(library, path, folder);
    library->Release();
    return hr;
}

HRESULT comUnregisterModuleTypeLib(HINSTANCE module, REFGUID libid, WORD major, WORD minor)
{
    LCID lcid = 0;
    // A registration is found by locale and platform as well as by id and version, so these start
    // values are replaced when the module's library can be read.
    SYSKIND syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
    wchar_t path[MAX_PATH * 2];
    ITypeLib* library = NULL;
    if (module_path(module, path, sizeof path / sizeof path[0]) &&
        SUCCEEDED(LoadTypeLibEx(path, REGKIND_NONE, &library))) {
        TLIBATTR* attributes = NULL;
        if (SUCCEEDED(library->GetLibAttr(&attributes))) {
            lcid = attributes->lcid;
            syskind = attributes->syskind;
            // The attributes belong to the library, so the fields are copied out before both are
            // released.
            library->ReleaseTLibAttr(attributes);
        }
        library->Release();
    }
    return UnRegisterTypeLib(libid, major, minor, lcid, syskind);
}
