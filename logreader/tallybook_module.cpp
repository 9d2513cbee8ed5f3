// Tallybook.dll: the module record with its one registered class, and the server's entry points.
#include <windows.h>

#include "comlayer/com_factory.h"
#include "comlayer/com_inproc.h"
#include "comlayer/com_module.h"
#include "logreader/tallybook_idl.h"
#include "logreader/tallybook_object.h"

namespace {

const UINT kRegistryScript = 101;

// The flag is passed through, so one script serves both registration and removal.
HRESULT UpdateTallybookRegistry(BOOL registering)
{
    return comModuleApplyRegistryResource(kRegistryScript, registering);
}

// The entry of nulls ends the map; a new class goes before it.
ComObjectEntry tallybookObjectMap[] = {
    {&CLSID_Tallybook, UpdateTallybookRegistry, comCreateClassFactory, comCreateObject<Tallybook>, NULL, 0, NULL},
    {NULL, NULL, NULL, NULL, NULL, 0, NULL},
};

ComModule tallybookModule;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // Only process attach is acted on, so notices about threads are not needed.
        DisableThreadLibraryCalls(instance);
        // The entry points below pass no module along, so the record has to be set up here, before
        // the first of them can be called.
        comModuleInit(&tallybookModule, instance, tallybookObjectMap, &LIBID_TALLYBOOKLib);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    return comModuleGetClassObject(clsid, riid, object);
}

STDAPI DllCanUnloadNow(void)
{
    return comInprocCanUnloadNow();
}

STDAPI DllRegisterServer(void)
{
    return comInprocRegisterServer();
}

STDAPI DllUnregisterServer(void)
{
    return comInprocUnregisterServer(1, 0);
}
