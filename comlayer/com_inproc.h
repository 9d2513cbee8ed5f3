// The four entry points of an in-process server, on the module record (com_module.h):
//   STDAPI DllGetClassObject(REFCLSID c, REFIID i, void** o) { return comModuleGetClassObject(c, i, o); }
//   STDAPI DllCanUnloadNow(void)     { return comInprocCanUnloadNow(); }
//   STDAPI DllRegisterServer(void)   { return comInprocRegisterServer(); }
//   STDAPI DllUnregisterServer(void) { return comInprocUnregisterServer(1, 0); }
// with comModuleInit called from DllMain on process attach. A local server registers itself
// with the same two registration functions.
#pragma once

#include <windows.h>

#include "comlayer/rgs_parser.h"

// S_OK (after releasing the kept type information) while no object lives and no server lock
// is held; S_FALSE otherwise.
HRESULT comInprocCanUnloadNow(void);
// Applies the registry function of every class of the map, then registers the module's type
// library (resource TYPELIB 1).
HRESULT comInprocRegisterServer(void);
// Removes what comInprocRegisterServer wrote: the classes' entries and the type library
// major.minor of the module (a library that is not registered is no failure).
HRESULT comInprocUnregisterServer(WORD major, WORD minor);
// The module's full path into path (size bytes); FALSE when there is no module or it does not fit.
BOOL comModulePath(char* path, DWORD size);
// Applies or removes the module's REGISTRY resource with %MODULE% as the module's full path and
// the further replacements given: the usual registry function of a class.
HRESULT comModuleApplyRegistryResource(UINT resourceId, BOOL registering, const RgsReplacement* more = NULL,
                                       size_t count = 0);
