// Registration of the type library a module carries as its resource TYPELIB 1.
#pragma once

#include <windows.h>
#include <oleauto.h>

// Registers the module's type library, with the module's folder as the help folder. For a dual
// or automation interface this also registers the platform's type-library marshaler.
HRESULT comRegisterModuleTypeLib(HINSTANCE module);
// Unregisters the library libid major.minor, for the locale and platform recorded in the
// module's own copy (locale neutral, this platform, when the module has none).
HRESULT comUnregisterModuleTypeLib(HINSTANCE module, REFGUID libid, WORD major, WORD minor);
