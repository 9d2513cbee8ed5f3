// Self-registration: the queue files' shell types and the agent's default settings.
#pragma once

#include <windows.h>

namespace applet {

// Registers one queue-file type under HKEY_CLASSES_ROOT; ERROR_SUCCESS or the first error.
LONG RegisterFileType(const char* extension, const char* progId, const char* description, int iconIndex,
                      const char* command);

// DllRegisterServer: the four file types, then every default setting that is absent.
// S_OK, or a failure HRESULT when some key or value could not be written (after doing all
// that could be done).
HRESULT RegisterApplet();
// DllUnregisterServer: removes the file types and the settings key (its parents stay).
HRESULT UnregisterApplet();

}  // namespace applet
