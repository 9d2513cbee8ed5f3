// comlayer: a small COM-server layer (module, object map, class objects, dispatch through the
// registered type library, registry scripts, error information). One module record per binary.
#pragma once

#include <windows.h>
#include <objbase.h>

// Makes an object of a class: outer unknown (NULL when not aggregated), interface, result.
typedef HRESULT (*ComCreatorFn)(IUnknown* outer, REFIID riid, void** object);
// Makes the class object of a class, given the class's instance creator.
typedef HRESULT (*ComClassObjectFn)(ComCreatorFn createInstance, REFIID riid, void** object);
// Applies (TRUE) or removes (FALSE) the class's registry entries.
typedef HRESULT (*ComUpdateRegistryFn)(BOOL registering);

// One class of the module. A map is an array ended by an entry whose clsid is NULL.
struct ComObjectEntry {
    const CLSID* clsid;
    ComUpdateRegistryFn updateRegistry;
    ComClassObjectFn createClassObject;
    ComCreatorFn createInstance;
    const char* description;
    DWORD cookie;            // of the class object's registration while it is registered
    IUnknown* classObject;   // the registered class object (COM holds the reference)
};

struct ComModule {
    HINSTANCE instance;
    ComObjectEntry* objects;
    const GUID* libid;
    volatile LONG lockCount;   // objects alive plus server locks
};

// The module of this binary; NULL until comModuleInit.
extern ComModule* comModule;

// Sets up the record. No COM call is made.
HRESULT comModuleInit(ComModule* module, HINSTANCE instance, ComObjectEntry* objects, const GUID* libid);

LONG comModuleLock(void);
LONG comModuleUnlock(void);
LONG comModuleLockCount(void);

// Registers the class object of every entry with CoRegisterClassObject; stops at the first
// failure and returns the last result.
HRESULT comModuleRegisterClassObjects(DWORD classContext, DWORD flags);
// Revokes the registered class objects, stopping at the first failure. The clients of a
// comlayer class object (and of the object a singleton factory keeps) are disconnected first:
// another process may have reached the class object while it was registered.
HRESULT comModuleRevokeClassObjects(void);
// The class object of one class of the map (the in-process server's DllGetClassObject).
HRESULT comModuleGetClassObject(REFCLSID clsid, REFIID riid, void** object);
// Runs the registry function of every entry: registering stops at the first failure,
// unregistering goes through all and returns the first failure.
HRESULT comModuleUpdateRegistry(BOOL registering);
