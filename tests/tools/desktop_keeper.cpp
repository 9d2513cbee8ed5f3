// Keeps Wine's desktop process up for a whole test session. The desktop process is started by
// the first program that needs it and inherits that program's standard handles; a test that
// happened to start it would leave its output pipe open (and its runner waiting) for as long
// as other windows keep the desktop alive. Started first, with its output going nowhere, this
// program owns the desktop's start and holds it open until the session's wineserver ends.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"PostriderTestDesktopKeeper";
    if (!RegisterClassW(&windowClass))
        return 1;
    // A hidden top-level window: a desktop client, never drawn, never in a screenshot.
    HWND window = CreateWindowW(windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1,
                                nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
