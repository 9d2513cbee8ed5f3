// Entry points of an in-process server.
#include "comlayer/com_inproc.h"

#include <string>
#include <vector>

#include "comlayer/com_dispatch.h"
#include "comlayer/com_module.h"
#include "comlayer/com_registrar.h"
#include "comlayer/com_typelib.h"

// Answers whether the server may be unloaded, and registers or removes it, working from the record
// that comModuleInit stored. Registration runs through the object map first and the type library
// second. A class's registry function can call comModuleApplyRegistryResource, which supplies the
// module's path and hands the script to the registrar. Without a module record the registration
// functions fail with E_UNEXPECTED.
HRESULT comInprocCanUnloadNow(void)
{
    if (comModuleLockCount() != 0)
        return S_FALSE;
    comReleaseTypeInfoCache();
    return S_OK;
}

HRESULT comInprocRegisterServer(void)
{
    if (comModule == NULL)
        return E_UNEXPECTED;
    HRESULT hr = comModuleUpdateRegistry(TRUE);
    if (SUCCEEDED(hr))
        hr = comRegisterModuleTypeLib(comModule->instance);
    return hr;
}

HRESULT comInprocUnregisterServer(WORD major, WORD minor)
{
    if (comModule == NULL || comModule->libid == NULL)
        return E_UNEXPECTED;
    HRESULT hr = comModuleUpdateRegistry(FALSE);
    BSTR path = NULL;
    // Only a registered library is removed: unregistering twice is no failure.
    if (SUCCEEDED(QueryPathOfRegTypeLib(*comModule->libid, major, minor, 0, &path))) {
        SysFreeString(path);
        HRESULT unregistered = comUnregisterModuleTypeLib(comModule->instance, *comModule->libid, major, minor);
        // The library is removed even when a class failed, but the earlier failure stays the one
        // reported.
        if (SUCCEEDED(hr))
            hr = unregistered;
    }
    return hr;
}

BOOL comModulePath(char* path, DWORD size)
{
    if (comModule == NULL || size == 0)
        return FALSE;
    // A truncated path comes back with a length equal to size: in a 520-byte buffer 519 characters
    // fit, and 520 means cut off.
    DWORD length = GetModuleFileNameA(comModule->instance, path, size);
    return length != 0 && length < size;
}

HRESULT comModuleApplyRegistryResource(UINT resourceId, BOOL registering, const RgsReplacement* more, size_t count)
{
    if (comModule == NULL)
        return E_UNEXPECTED;
    char path[MAX_PATH * 2];
    if (!comModulePath(path, sizeof path))
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // The path may stand inside an apostrophe-quoted script string, so an apostrophe in a folder
    // name must be doubled. Values in more go in as given.
    std::string module = rgsQuote(path);
    std::vector<RgsReplacement> replacements = {{"Module", module.c_str()}};
    if (more != NULL)
        replacements.insert(replacements.end(), more, more + count);
    return comApplyRegistryResource(comModule->instance, resourceId, registering, replacements.data(),
                                    replacements.size());
}
