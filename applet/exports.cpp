// The four entry points of PostriderCfg.cpl (exported by ordinal, see PostriderCfg.def).
#include "applet/control_panel.h"
#include "applet/registration.h"
#include "dlglayer/module.h"

#include <windows.h>

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        dlg::SetResourceModule(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

__declspec(dllexport) LONG APIENTRY CPlApplet(HWND window, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    return applet::ControlPanelMessage(window, message, lParam1, lParam2);
}

// rundll32 entry: the open command of queue files that are being sent.
__declspec(dllexport) void CALLBACK OpenMessage(HWND window, HINSTANCE, LPSTR, int)
{
    applet::ShowLockedFileWarning(window);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return applet::RegisterApplet();
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return applet::UnregisterApplet();
}

}  // extern "C"
