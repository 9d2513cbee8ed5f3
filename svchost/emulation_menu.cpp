// The emulator window's menu, icons and tray icon, and the creation of the window.
#include <string.h>

#include "svchost/emulation_state.h"

#include <shellapi.h>
#include "tracelog/zembra.h"

// Builds the emulator's popup menu, finds its icons and creates the window with its tray icon.
// svktCreateWindow95 drives the work: icons, window class, a search for an emulator already
// running, then svktBuildMenu95, the window and the tray icon. The command ids laid down here are
// those wnd_ctl decodes later, and svktRefused95 decides both which items are grayed and which
// commands are carried out. The records and the held configuration in svkt_emu must be filled in
// before the menu is built.
const char svktWindowClass95[] = "svkt95 -- NT SCM Emulator";

// The row number is the command's offset from its service's menu base: append_service adds it and
// wnd_ctl indexes the table with it, so rows cannot be reordered alone. Offset 1, for example,
// sends SERVICE_CONTROL_STOP and needs SERVICE_ACCEPT_STOP.
const svktCtlRow95 svktCtlTable95[SVKT95_CONTROL_ROWS] = {
    {0, 0, "Start"},
    {SERVICE_CONTROL_STOP, SERVICE_ACCEPT_STOP, "Stop"},
    {SERVICE_CONTROL_PAUSE, SERVICE_ACCEPT_PAUSE_CONTINUE, "Pause"},
    {SERVICE_CONTROL_CONTINUE, SERVICE_ACCEPT_PAUSE_CONTINUE, "Continue"},
    {SERVICE_CONTROL_INTERROGATE, 0, "Interrogate"},
    {SERVICE_CONTROL_SHUTDOWN, SERVICE_ACCEPT_SHUTDOWN, NULL},
};

// The window's command handler indexes this with id - SVKT95_START_TYPE_AUTO, so the rows must
// stay in the order of their ids.
const svktStartTypeRow95 svktStartTypes95[3] = {
    {"Auto", SERVICE_AUTO_START, SVKT95_START_TYPE_AUTO},
    {"Manual", SERVICE_DEMAND_START, SVKT95_START_TYPE_MANUAL},
    {"Disabled", SERVICE_DISABLED, SVKT95_START_TYPE_DISABLED},
};

namespace {

// szTip of the V1 structure holds 64 characters, the last being the terminating NUL.
const int kTipChars = 63;

int menu_failure(HMENU inHand)
{
    // Read first, because DestroyMenu and tracing may change the last error. Callers pass a popup
    // only while it is not yet attached; an attached one is destroyed with svkt_emu.menu.
    DWORD error = GetLastError();
    if (inHand != NULL)
        DestroyMenu(inHand);
    zembraError(svkt_trace, NULL, "%!l svkt::AppendMenu() FAILED", (int)error);
    return error != 0 ? (int)error : -1;
}

UINT start_type_flags(DWORD startType)
{
    if (svkt_emu.held == NULL)
        return MF_STRING | MF_GRAYED;
    return MF_STRING | (svkt_emu.held->dwStartType == startType ? MF_CHECKED : MF_UNCHECKED);
}

int append_service(int index)
{
    svktServRec* record = &svkt_servlist[index];
    UINT base = svkt95_command_id(index, 0);
    // Must be set before the service's thread runs: svktStatus95 and sw_main build their message
    // ids from it.
    record->menuBase = (int32_t)base;
    const char* state = svktStateName((DWORD)record->lastState);

    HMENU popup = CreatePopupMenu();
    if (popup == NULL)
        return menu_failure(NULL);
    // The first service shows its state in the main menu, the others inside their own popup. The
    // id is formed the same way, so refresh finds either.
    if (index > 0 && (!AppendMenuA(popup, MF_STRING, base + SVKT95_STATE_OFFSET, state) ||
                      !AppendMenuA(popup, MF_SEPARATOR, 0, NULL)))
        return menu_failure(popup);
    for (int offset = 0; offset < SVKT95_MENU_ITEMS; ++offset) {
        UINT flags = MF_STRING | (svktRefused95(record, offset) ? MF_GRAYED : MF_ENABLED);
        if (!AppendMenuA(popup, flags, base + offset, svktCtlTable95[offset].label))
            return menu_failure(popup);
    }
    if (!AppendMenuA(svkt_emu.menu, MF_POPUP | MF_STRING, (UINT_PTR)popup, record->entry->name))
        return menu_failure(popup);
    if (index == 0 && (!AppendMenuA(svkt_emu.menu, MF_STRING, base + SVKT95_STATE_OFFSET, state) ||
                       !AppendMenuA(svkt_emu.menu, MF_SEPARATOR, 0, NULL)))
        return menu_failure(NULL);
    return 0;
}

bool load_icons()
{
    // svktIconProc95 takes the first icon group that loads; the fallbacks cover a module without
    // one.
    EnumResourceNamesA(svkt_emu.instance, RT_GROUP_ICON, svktIconProc95, 0);
    if (svkt_emu.smallIcon == NULL)
        svkt_emu.smallIcon = LoadIconA(NULL, IDI_APPLICATION);
    if (svkt_emu.largeIcon == NULL)
        svkt_emu.largeIcon = svkt_emu.smallIcon;
    return svkt_emu.smallIcon != NULL;
}

} // namespace

// Returns nonzero when the service cannot take the command in its present state. A running service
// that accepts only Stop (mask 1) takes Stop, since 1 & 1 is 1, and refuses Pause, since 2 & 1 is
// 0.
int svktRefused95(svktServRec* record, int offset)
{
    DWORD state = 0, accepted = 0;
    if (svkt_emu.lockInitialized)
        EnterCriticalSection(&svkt_emu.lock);
    state = record->status.dwCurrentState;
    accepted = record->status.dwControlsAccepted;
    if (svkt_emu.lockInitialized)
        LeaveCriticalSection(&svkt_emu.lock);

    if (state == SERVICE_STOPPED || state == 0)
        return offset != SVKT95_OFFSET_START;
    if (offset < 0 || offset >= SVKT95_CONTROL_ROWS)
        return !(offset >= SVKT95_USER_FIRST && offset <= SVKT95_USER_LAST);
    if (offset == SVKT95_OFFSET_INTERROGATE)
        return 0;
    // Start has mask 0, so it is refused here whenever the service is not stopped.
    if ((svktCtlTable95[offset].accepted & accepted) == 0)
        return 1;
    if (state == SERVICE_PAUSED || state == SERVICE_PAUSE_PENDING)
        return offset == SVKT95_OFFSET_PAUSE;
    return offset == SVKT95_OFFSET_CONTINUE;
}

void svkt95_show_start_type(void)
{
    // MF_BYCOMMAND also searches submenus, so the main menu's handle reaches the items of the
    // Start Type popup.
    for (const svktStartTypeRow95& row : svktStartTypes95)
        ModifyMenuA(svkt_emu.menu, row.id, MF_BYCOMMAND | start_type_flags(row.startType), row.id, row.label);
}

DWORD svkt95_held_start_type(void)
{
    return svkt_emu.held != NULL ? svkt_emu.held->dwStartType : SERVICE_DISABLED;
}

// On failure the menu is left half built; svktCreateWindow95 destroys it along with the popups
// attached so far.
int svktBuildMenu95(void)
{
    for (int i = 0; i < svkt_servcount; ++i) {
        int result = append_service(i);
        if (result != 0)
            return result;
    }
    // append_service has already put a separator after the first service, so with a single service
    // this one would double it.
    if (svkt_servcount > 1 && !AppendMenuA(svkt_emu.menu, MF_SEPARATOR, 0, NULL))
        return menu_failure(NULL);

    HMENU types = CreatePopupMenu();
    if (types == NULL)
        return menu_failure(NULL);
    for (const svktStartTypeRow95& row : svktStartTypes95)
        if (!AppendMenuA(types, start_type_flags(row.startType), row.id, row.label))
            return menu_failure(types);
    if (!AppendMenuA(svkt_emu.menu, MF_POPUP | MF_STRING, (UINT_PTR)types, "Start Type"))
        return menu_failure(types);
    if (!AppendMenuA(svkt_emu.menu, MF_SEPARATOR, 0, NULL))
        return menu_failure(NULL);

    HMENU special = CreatePopupMenu();
    if (special == NULL)
        return menu_failure(NULL);
    if (!AppendMenuA(special, MF_STRING, nwCmdWmHIDE, "Hide") || !AppendMenuA(special, MF_STRING, nwCmdWmEXIT, "Exit"))
        return menu_failure(special);
    if (!AppendMenuA(svkt_emu.menu, MF_POPUP | MF_STRING, (UINT_PTR)special, "Special"))
        return menu_failure(special);
    return 0;
}

BOOL CALLBACK svktIconProc95(HMODULE module, LPCSTR /*type*/, LPSTR name, LONG_PTR /*param*/)
{
    HICON small = (HICON)LoadImageA(module, name, IMAGE_ICON, 16, 16, LR_SHARED);
    HICON large = (HICON)LoadImageA(module, name, IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
    // TRUE moves on to the next icon group, FALSE ends the enumeration. LR_SHARED icons belong to
    // the system and must not be destroyed.
    if (small == NULL)
        return TRUE;
    svkt_emu.smallIcon = small;
    svkt_emu.largeIcon = large;
    return FALSE;
}

int svktTrayIcon95(HWND window, const char* tip)
{
    NOTIFYICONDATAA data;
    memset(&data, 0, sizeof data);
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.uID = SVKT95_TRAY_ID;
    BOOL result;
    if (window != NULL) {
        data.hWnd = window;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = SVKT95_TRAY_MESSAGE;
        data.hIcon = svkt_emu.smallIcon;
        lstrcpynA(data.szTip, tip != NULL ? tip : "", kTipChars + 1);
        result = Shell_NotifyIconA(NIM_ADD, &data);
        zembraDebug(svkt_trace, NULL, "%!L svkt::Shell_NotifyIcon() = %d ", (int)result);
        // The window may belong to another running emulator, whose icon clean_up must not count as
        // its own.
        if (result && window == svkt_emu.window)
            svkt_emu.iconShown = true;
    } else {
        data.hWnd = svkt_emu.window;
        result = Shell_NotifyIconA(NIM_DELETE, &data);
        svkt_emu.iconShown = false;
    }
    DrawMenuBar(data.hWnd);
    return result;
}

int svktCreateWindow95(int show, const char* name)
{
    if (svkt_emu.smallIcon == NULL)
        load_icons();

    WNDCLASSEXA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = svktWndProc95;
    windowClass.hInstance = svkt_emu.instance;
    windowClass.hIcon = svkt_emu.largeIcon;
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = svktWindowClass95;
    windowClass.hIconSm = svkt_emu.smallIcon;
    if (!RegisterClassExA(&windowClass))
        zembraError(svkt_trace, NULL, "%!l svkt::RegisterClassEx() FAILED", (int)GetLastError());

    HWND other = FindWindowA(svktWindowClass95, name);
    zembraMessage(svkt_trace, NULL, "%!L svkt::FindWindow()=%p", (void*)other);
    // The title is the first service's name, so this finds an emulator of the same service. The
    // nonzero result makes svktRunServ95 skip its message loop.
    if (other != NULL) {
        svktTrayIcon95(other, name);
        ShowWindow(other, show);
        UpdateWindow(other);
        PostMessageA(other, WM_COMMAND, nwCmdWmSHOW, 0);
        return ERROR_SERVICE_ALREADY_RUNNING;
    }

    svkt_emu.menu = CreatePopupMenu();
    if (svkt_emu.menu == NULL) {
        DWORD error = GetLastError();
        zembraError(svkt_trace, NULL, "%!l svkt::CreatePopupMenu() FAILED", (int)error);
        return error != 0 ? (int)error : -1;
    }
    int result = svktBuildMenu95();
    if (result != 0) {
        DestroyMenu(svkt_emu.menu);
        svkt_emu.menu = NULL;
        return result;
    }

    // Once this succeeds the window owns the menu and destroys it with itself, so clean_up just
    // clears the handle.
    HWND window = CreateWindowExA(0, svktWindowClass95, name, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, NULL, svkt_emu.menu, svkt_emu.instance, NULL);
    if (window == NULL) {
        DWORD error = GetLastError();
        zembraError(svkt_trace, NULL, "%!l svkt::CreateWindow() FAILED", (int)error);
        DestroyMenu(svkt_emu.menu);
        svkt_emu.menu = NULL;
        return error != 0 ? (int)error : -1;
    }
    zembraDebug(svkt_trace, NULL, "svkt::CreateWindow()=%p", (void*)window);
    // Set before the icon is added, since svktTrayIcon95 compares against it to set iconShown.
    svkt_emu.window = window;
    if (!svktTrayIcon95(window, name))
        zembraWarning(svkt_trace, NULL, "%!l svkt::Shell_NotifyIcon() FAILED", (int)GetLastError());
    ShowWindow(window, show);
    UpdateWindow(window);
    return 0;
}
