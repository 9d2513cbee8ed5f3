// Module record, object map and class-object registration.
#include "comlayer/com_module.h"

#include "comlayer/com_factory.h"

// Keeps the binary's module record and walks its object map to publish, revoke and look up class
// objects and to update the registry. comModuleInit must run first: without a record the lock
// functions return 0 and count nothing, and the map functions fail. A NULL clsid ends the map, and
// entries lacking the function a walk needs are skipped. The lock count is shared with
// ComObjectRoot, which raises it for the lifetime of an object, and it decides whether the server
// may unload.
ComModule* comModule = NULL;

// Stores the pointers, so module, objects and libid must outlive all later use. The count restarts
// at 0, so no counted object may exist yet.
HRESULT comModuleInit(ComModule* module, HINSTANCE instance, ComObjectEntry* objects, const GUID* libid)
{
    if (module == NULL)
        return E_POINTER;
    module->instance = instance;
    module->objects = objects;
    module->libid = libid;
    module->lockCount = 0;
    comModule = module;
    return S_OK;
}

LONG comModuleLock(void)
{
    return comModule != NULL ? InterlockedIncrement(&comModule->lockCount) : 0;
}

LONG comModuleUnlock(void)
{
    return comModule != NULL ? InterlockedDecrement(&comModule->lockCount) : 0;
}

LONG comModuleLockCount(void)
{
    return comModule != NULL ? comModule->lockCount : 0;
}

HRESULT comModuleRegisterClassObjects(DWORD classContext, DWORD flags)
{
    if (comModule == NULL || comModule->objects == NULL)
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    for (ComObjectEntry* entry = comModule->objects; entry->clsid != NULL && hr == S_OK; ++entry) {
        if (entry->createClassObject == NULL)
            continue;
        IUnknown* classObject = NULL;
        hr = entry->createClassObject(entry->createInstance, IID_IUnknown, (void**)&classObject);
        if (FAILED(hr))
            break;
        // COM takes its own reference here, so the local one is released below and
        // entry->classObject is a borrowed pointer, valid until the revoke.
        hr = CoRegisterClassObject(*entry->clsid, classObject, classContext, flags, &entry->cookie);
        entry->classObject = SUCCEEDED(hr) ? classObject : NULL;
        classObject->Release();
    }
    // Entries registered before a failure stay registered until comModuleRevokeClassObjects.
    return hr;
}

HRESULT comModuleRevokeClassObjects(void)
{
    if (comModule == NULL || comModule->objects == NULL)
        return E_UNEXPECTED;
    HRESULT hr = S_OK;
    for (ComObjectEntry* entry = comModule->objects; entry->clsid != NULL && hr == S_OK; ++entry) {
        if (entry->createClassObject == NULL)
            continue;
        // Disconnecting must precede the revoke, which may drop the last reference to the factory.
        ComClassFactory* factory = dynamic_cast<ComClassFactory*>(entry->classObject);
        if (factory != NULL)
            factory->DisconnectClients();
        hr = CoRevokeClassObject(entry->cookie);
        if (hr == S_OK) {
            entry->cookie = 0;
            entry->classObject = NULL;
        }
    }
    return hr;
}

HRESULT comModuleGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (object == NULL)
        return E_POINTER;
    *object = NULL;
    if (comModule == NULL || comModule->objects == NULL)
        return CLASS_E_CLASSNOTAVAILABLE;
    for (ComObjectEntry* entry = comModule->objects; entry->clsid != NULL; ++entry) {
        if (IsEqualCLSID(*entry->clsid, clsid) && entry->createClassObject != NULL)
            return entry->createClassObject(entry->createInstance, riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT comModuleUpdateRegistry(BOOL registering)
{
    if (comModule == NULL || comModule->objects == NULL)
        return E_UNEXPECTED;
    HRESULT first = S_OK;
    for (ComObjectEntry* entry = comModule->objects; entry->clsid != NULL; ++entry) {
        if (entry->updateRegistry == NULL)
            continue;
        HRESULT hr = entry->updateRegistry(registering);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
        // What earlier entries wrote is not rolled back.
        if (FAILED(hr) && registering)
            break;
    }
    return first;
}
