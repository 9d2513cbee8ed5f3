// The emulator window's procedure: service commands, start types, Hide/Show/Exit, the tray
// icon's clicks and the end of the Windows session.
#include "svchost/emulation_state.h"
#include "tracelog/zembra.h"

namespace {

const DWORD kRereadMs = 6000;
const int kShutdownPolls = 32;
const DWORD kShutdownPauseMs = 200;

const char* first_name()
{
    return svkt_servcount > 0 ? svkt_servlist[0].entry->name : "";
}

void destroy_when_idle(HWND window)
{
    if (command_for_all(SVKT95_RUNNING_ONLY) == 0) {
        InterlockedExchange(&svkt_emu.exitCommitted, 1);
        DestroyWindow(window);
    }
}

void change_start_type(HWND window, DWORD startType)
{
    svktConfig* held = svkt_emu.held;
    int result = ERROR_SERVICE_DOES_NOT_EXIST;
    if (held != NULL) {
        // An empty held line (the stored value was no command line) is never written back.
        const char* line = held->lpBinaryPathName != NULL && held->lpBinaryPathName[0] != '\0'
                               ? held->lpBinaryPathName
                               : NULL;
        if (held->dwStartType == SERVICE_DISABLED)
            result = svktCreate95(svkt_emu.context, first_name(), held->dwServiceType, startType, line);
        else
            result = svktChange95(svkt_emu.context, first_name(), held->dwServiceType, startType, line);
    }
    if (result == 0) {
        held->dwStartType = startType;
        svkt95_show_start_type();
    } else {
        MessageBoxA(window, "Failed to change start type", first_name(), MB_ICONERROR | MB_OK);
    }
}

void hide(void)
{
    zembraDebug(svkt_trace, NULL, "svkt::nwCmdWmHIDE");
    if (svkt_emu.held != NULL && svkt_emu.held->dwStartType != SERVICE_DEMAND_START)
        svktSetRun95(svkt_emu.context, first_name(), NULL);
    svktTrayIcon95(NULL, NULL);
}

void exit_command(HWND window)
{
    ++svkt_emu.exitDepth;
    zembraDebug(svkt_trace, NULL, "svkt::nwCmdWmEXIT %p", (void*)window);
    bool go = command_for_all(SVKT95_RUNNING_ONLY) == 0 ||
              MessageBoxA(window, "The service will be stopped", first_name(), MB_ICONWARNING | MB_OKCANCEL) == IDOK;
    if (go) {
        zembraDebug(svkt_trace, NULL, "svkt95::process exit");
        // Pending before the services are told to stop: a service thread that ends from here on
        // sees it and posts Exit again; one that ended before is no longer counted below.
        InterlockedExchange(&svkt_emu.exitPending, 1);
        command_for_all(SVKT95_OFFSET_STOP);
        svkt95_hold(SVKT95_HOLD_EXIT_COUNTED);
        destroy_when_idle(window);
    }
    zembraDebug(svkt_trace, NULL, "svkt::nwCmdWmEXIT finish %p", (void*)window);
    --svkt_emu.exitDepth;
}

// A closing request (taskkill without /f, the task list's End task) ends the emulation as Exit
// does without asking, and never before the services have stopped.
void close_request(HWND window)
{
    zembraDebug(svkt_trace, NULL, "svkt::WM_CLOSE");
    command_for_all(SVKT95_OFFSET_STOP);
    InterlockedExchange(&svkt_emu.exitPending, 1);
    destroy_when_idle(window);
}

// Only an ending session (wParam TRUE) of the whole system (lParam 0) stops the services: a
// cancelled shutdown stops nothing and a log-off leaves them running. Shutdown is passed once;
// the window then waits for the services' threads within the budget.
void end_session(HWND window, WPARAM ending, LPARAM flags)
{
    zembraTrace(svkt_trace, NULL, "svkt::WM_ENDSESSION received %x", (unsigned)flags);
    if (flags != 0 || !ending)
        return;
    command_for_all(SVKT95_OFFSET_SHUTDOWN);
    for (int pass = 0; pass < kShutdownPolls && command_for_all(SVKT95_RUNNING_ONLY) != 0; ++pass)
        Sleep(kShutdownPauseMs);
    destroy_when_idle(window);
}

void reread_start_type(void)
{
    DWORD before = svkt95_held_start_type();
    svktConfig* fresh = NULL;
    if (svktQueryConf95(svkt_emu.context, first_name(), &fresh) == 0) {
        if (svkt_emu.held != NULL)
            svktFreeConfig(svkt_emu.context, svkt_emu.held);
        svkt_emu.held = fresh;
    } else if (svkt_emu.held != NULL) {
        svkt_emu.held->dwStartType = SERVICE_DISABLED;
    }
    if (svkt95_held_start_type() != before)
        svkt95_show_start_type();
}

void tray_click(HWND window, LPARAM lParam)
{
    UINT mouse = LOWORD(lParam);
    if (mouse != WM_LBUTTONDOWN && mouse != WM_LBUTTONDBLCLK && mouse != WM_RBUTTONDOWN)
        return;
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    if (svkt_emu.exitDepth > 0) {
        SetForegroundWindow(window);
        return;
    }
    DWORD now = GetTickCount();
    if (now - svkt_emu.lastReread > kRereadMs) {
        reread_start_type();
        svkt_emu.lastReread = now;
    }
    if (SetForegroundWindow(window) || mouse == WM_LBUTTONDBLCLK) {
        TrackPopupMenu(svkt_emu.menu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window, NULL);
        PostMessageA(window, WM_NULL, 0, 0);
    }
}

LRESULT command(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    UINT id = LOWORD(wParam);
    switch (id) {
    case SVKT95_START_TYPE_AUTO:
    case SVKT95_START_TYPE_MANUAL:
    case SVKT95_START_TYPE_DISABLED:
        change_start_type(window, svktStartTypes95[id - SVKT95_START_TYPE_AUTO].startType);
        return 0;
    case nwCmdWmSHOW:
        zembraDebug(svkt_trace, NULL, "svkt::nwCmdWmSHOW");
        svktTrayIcon95(window, first_name());
        return 0;
    case nwCmdWmHIDE:
        hide();
        return 0;
    case nwCmdWmEXIT:
        exit_command(window);
        return 0;
    case nwCmdWmQUIETEXIT:
        zembraDebug(svkt_trace, NULL, "svkt::nwCmdWmQUIETEXIT");
        InterlockedExchange(&svkt_emu.exitPending, 1);
        destroy_when_idle(window);
        return 0;
    default:
        break;
    }
    zembraDebug(svkt_trace, NULL, "WM_COMMAND{ 0x%X %d }/%p", id, id, (void*)window);
    if (id >= (UINT)SVKT95_FIRST_BASE)
        wnd_ctl(id, 1);
    else if (id >= (UINT)SVKT95_ALL_BASE)
        command_for_all((int)id - SVKT95_ALL_BASE);
    else
        return DefWindowProcA(window, message, wParam, lParam);
    return 0;
}

} // namespace

LRESULT CALLBACK svktWndProc95(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        zembraMessage(svkt_trace, NULL, "svkt::WM_DESTROY received");
        // The icon goes while its window still exists: the shell needs the window to remove it.
        if (window == svkt_emu.window && svkt_emu.iconShown)
            svktTrayIcon95(NULL, NULL);
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        close_request(window);
        return 0;
    case WM_ENDSESSION:
        end_session(window, wParam, lParam);
        return 0;
    case WM_COMMAND:
        return command(window, message, wParam, lParam);
    case SVKT95_TRAY_MESSAGE:
        tray_click(window, lParam);
        return 0;
    default:
        break;
    }
    if (svkt_emu.taskbarCreated != 0 && message == svkt_emu.taskbarCreated)
        svktTrayIcon95(window, first_name());
    return DefWindowProcA(window, message, wParam, lParam);
}
