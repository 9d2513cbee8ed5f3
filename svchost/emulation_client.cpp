// The emulation's control client: finds the emulator window that hosts a service, reads the
// service's status back from the window's menu, posts controls as menu commands, and launches
// a stopped service's host from its stored command line.
#include <stdlib.h>
#include <string.h>

#include "svchost/svkt_emulation.h"
#include "tracelog/zembra.h"

namespace {

// Controls emulated services, each of which is a popup in the menu of a window of class
// svktWindowClass95, with its state as the text of a menu line. svktControl95 maps the code to a
// menu offset, finds the host with enum_winds, reads the status with enum_menus and, unless the
// item is grayed, posts the matching command. A start without a host first goes through
// svktLaunch95, which runs the stored command line, and then searches for the new window. The
// index from enum_winds selects the service's block of command ids, so window and index belong
// together.
const int kTextChars = 255;
const DWORD kIdleWaitMs = 1200;
const int kLaunchSearches = 12;
const DWORD kLaunchPauseMs = 600;
const DWORD kLaunchFlags = CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS;
const UINT kNoItem = 0xFFFFFFFF;

const int kReadOnly = -1;    // QUERY_STATUS: the menu is read, nothing is posted
const int kNotSendable = -2;

// The menu offset that carries a control code, or kReadOnly or kNotSendable.
int menu_offset(int code)
{
    switch (code) {
    case SVKT_START: return SVKT95_OFFSET_START;
    case SVKT_STOP:
    case SERVICE_CONTROL_STOP: return SVKT95_OFFSET_STOP;
    case SVKT_PAUSE:
    case SERVICE_CONTROL_PAUSE: return SVKT95_OFFSET_PAUSE;
    case SVKT_CONTINUE:
    case SERVICE_CONTROL_CONTINUE: return SVKT95_OFFSET_CONTINUE;
    case SERVICE_CONTROL_INTERROGATE: return SVKT95_OFFSET_INTERROGATE;
    case SVKT_QUERY_STATUS: return kReadOnly;
    default: break;
    }
    // Codes in the user range serve as their own menu offset.
    return code >= SVKT95_USER_FIRST && code <= SVKT95_USER_LAST ? code : kNotSendable;
}

// Reverses svktStateName by comparing the text with each of its names, ignoring case; other text
// is read as a number. "RUNNING" gives 4, and "0x9 (unknown)" gives 9 because strtoul stops at the
// blank. Text that is neither gives 0.
DWORD state_from_text(const char* text)
{
    for (DWORD state = SERVICE_PAUSED; state >= SERVICE_STOPPED; --state)
        if (lstrcmpiA(text, svktStateName(state)) == 0)
            return state;
    return (DWORD)strtoul(text, NULL, 0);
}

// Looks for the service's popup in the menu of one emulator window; true with its index.
bool host_of(HWND window, const char* name, int* index)
{
    HMENU menu = GetMenu(window);
    if (menu == NULL) {
        zembraDebug(svkt_trace, NULL, "%!L enum_winds(%p): no menu", (void*)window);
        return false;
    }
    int count = GetMenuItemCount(menu);
    zembraDebug(svkt_trace, NULL, "enum_winds(%p): menu count=%d", (void*)window, count);
    int popups = 0;
    for (int position = 0; position < count; ++position) {
        UINT id = GetMenuItemID(menu, position);
        // GetMenuItemID returns 0xFFFFFFFF for an item that opens a popup. Only popups are
        // counted, so the index can differ from the menu position: in a menu of plain item, popup,
        // popup, a match at position 2 gives index 1.
        if (id != kNoItem) {
            zembraDebug(svkt_trace, NULL, "WND:%p: %d <%x>", (void*)window, position, id);
            continue;
        }
        char text[kTextChars + 1] = "";
        int length = GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
        if (length < 0)
            length = 0;
        zembraDebug(svkt_trace, NULL, "WND:%p: %d <%x> <%.*s>", (void*)window, position, -1, length, text);
        if (length > 0 && lstrcmpiA(text, name) == 0) {
            // A popup with the right title but no state line is not accepted as a host, and the
            // search of this window ends.
            UINT line = svkt95_command_id(popups, SVKT95_STATE_OFFSET);
            UINT state = GetMenuState(menu, line, MF_BYCOMMAND);
            zembraDebug(svkt_trace, NULL, "STATE: %d <%x> = %x", popups, line, state);
            if (state == kNoItem)
                return false;
            *index = popups;
            return true;
        }
        ++popups;
    }
    return false;
}

int finish(const char* name, int code, int result)
{
    if (result != 0)
        zembraInfo(svkt_trace, NULL, "%!l svktControl95(%s){%d} FAILED", result, name != NULL ? name : "", code);
    else
        zembraTrace(svkt_trace, NULL, "%!l svktControl95(%s){%d} Finished", 0, name, code);
    return result;
}

HWND find_after_launch(const char* name, int* index)
{
    zembraTrace(svkt_trace, NULL, "svktControl95(%s) waiting...", name);
    // The pause comes before every search but the first, so 12 searches pause for at most 11 * 600
    // = 6600 ms.
    for (int search = 0; search < kLaunchSearches; ++search) {
        if (search > 0)
            Sleep(kLaunchPauseMs);
        HWND window = enum_winds(name, index);
        if (window != NULL)
            return window;
    }
    return NULL;
}

} // namespace

HWND enum_winds(const char* name, int* index)
{
    int found = 0;
    // A window titled with the service's name is taken at once with index 0, its menu unread; the
    // scan below is for hosts with another title.
    HWND window = FindWindowA(svktWindowClass95, name);
    if (window == NULL) {
        HWND candidate = NULL;
        while ((candidate = FindWindowExA(NULL, candidate, svktWindowClass95, NULL)) != NULL) {
            if (host_of(candidate, name, &found)) {
                window = candidate;
                break;
            }
        }
    }
    if (window == NULL) {
        zembraTrace(svkt_trace, NULL, "Window Not Found<%s>", name);
        return NULL;
    }
    zembraTrace(svkt_trace, NULL, "Window Found<%s> %p:%d", name, (void*)window, found);
    if (index != NULL)
        *index = found;
    return window;
}

HWND enum_winds(svktContext* /*context*/, const char* name, int* index)
{
    return enum_winds(name, index);
}

// *requested works both ways: on entry it is the offset to look up, on return 1 if that item
// exists but is grayed, otherwise 0. An offset outside the table's rows, such as kReadOnly, gives
// 0. The early failure returns leave it unchanged.
int enum_menus(svktContext* /*context*/, HMENU menu, int index, svktStatus* status, int* requested)
{
    if (menu == NULL)
        return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    if (status == NULL)
        return ERROR_INVALID_PARAMETER;
    memset(status, 0, sizeof *status);
    // A menu that cannot be read, or one without the service's state line, is no status.
    if (GetMenuItemCount(menu) == -1)
        return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    UINT base = svkt95_command_id(index, 0);

    // A host of more than one service is a shared process: a second block exists.
    if (index > 0 || GetMenuState(menu, svkt95_command_id(1, SVKT95_OFFSET_START), MF_BYCOMMAND) != kNoItem)
        status->dwServiceType = SERVICE_WIN32_SHARE_PROCESS;
    else
        status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;

    char text[kTextChars + 1] = "";
    int length = GetMenuStringA(menu, base + SVKT95_STATE_OFFSET, text, sizeof text, MF_BYCOMMAND);
    zembraDebug(svkt_trace, NULL, "enum_menus(%p): (%.16s)", (void*)menu, length > 0 ? text : "-1");
    // The item's state, not the text length, decides whether the line exists: a line with empty
    // text is no failure and leaves dwCurrentState at 0.
    if (GetMenuState(menu, base + SVKT95_STATE_OFFSET, MF_BYCOMMAND) == kNoItem)
        return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    if (length > 0)
        status->dwCurrentState = state_from_text(text);

    int wanted = -1;
    if (requested != NULL) {
        wanted = *requested;
        *requested = 0;
    }
    for (int offset = 0; offset < SVKT95_CONTROL_ROWS; ++offset) {
        const svktCtlRow95& row = svktCtlTable95[offset];
        UINT state = GetMenuState(menu, base + offset, MF_BYCOMMAND);
        zembraDebug(svkt_trace, NULL, "enum_menus_ctl(%p)%s=>!%d", (void*)menu, row.label != NULL ? row.label : "",
                    (int)state);
        // A missing interrogate or shutdown item still counts as accepted; these two are refused
        // only when present and grayed. The other rows must exist and be enabled.
        bool exists = state != kNoItem;
        if (exists && (state & MF_GRAYED) == 0)
            status->dwControlsAccepted |= row.accepted;
        else if (!exists && (offset == SVKT95_OFFSET_INTERROGATE || offset == SVKT95_OFFSET_SHUTDOWN))
            status->dwControlsAccepted |= row.accepted;
        else if (exists && offset == wanted)
            *requested = 1;
    }
    return 0;
}

int svktLaunch95(svktContext* context, const char* name)
{
    svktConfig* config = NULL;
    int result = svktQueryConf95(context, name, &config);
    if (result != 0)
        return result;
    const char* line = config->lpBinaryPathName;
    // A value that holds no command line is never executed.
    if (line == NULL || line[0] == '\0') {
        svktFreeConfig(context, config);
        return ERROR_INVALID_DATA;
    }
    zembraTrace(svkt_trace, NULL, "svktControl95(%s) Starting <%s>", name, line);
    // CreateProcessA takes a writable command line, so it gets a copy and the record stays
    // untouched.
    char* commandLine = _strdup(line);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof process);
    if (commandLine == NULL) {
        result = ERROR_NOT_ENOUGH_MEMORY;
    } else if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, kLaunchFlags, NULL, NULL, &startup,
                               &process)) {
        DWORD error = GetLastError();
        result = error != 0 ? (int)error : -1;
    } else {
        // Gives the new process up to 1200 ms to become ready for input; the outcome is not
        // checked, as svktControl95 searches for the window afterwards.
        WaitForInputIdle(process.hProcess, kIdleWaitMs);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        result = 0;
    }
    free(commandLine);
    svktFreeConfig(context, config);
    return result;
}

int svktControl95(svktContext* context, const char* name, int code, svktStatus* status)
{
    if (name == NULL)
        return finish(name, code, ERROR_INVALID_PARAMETER);
    int index = 0;
    if (code == SVKT_DELETE) {
        int result = svktDelete95(name);
        // The host is told to quit even if no stored value was left, so a service already gone
        // from the database can still lose its window. The deletion's result is returned whatever
        // becomes of the message.
        if (result == 0 || result == ERROR_SERVICE_DOES_NOT_EXIST) {
            HWND host = enum_winds(name, &index);
            if (host != NULL)
                PostMessageA(host, WM_COMMAND, nwCmdWmQUIETEXIT, 0);
        }
        return finish(name, code, result);
    }

    int offset = menu_offset(code);
    if (offset == kNotSendable)
        return finish(name, code, ERROR_INVALID_SERVICE_CONTROL);

    bool launched = false;
    HWND host = enum_winds(name, &index);
    if (host == NULL) {
        if (code != SVKT_START)
            return finish(name, code, ERROR_SERVICE_NOT_ACTIVE);
        int result = svktLaunch95(context, name);
        if (result != 0)
            return finish(name, code, result);
        launched = true;
        host = find_after_launch(name, &index);
        if (host == NULL)
            return finish(name, code, ERROR_SERVICE_NOT_ACTIVE);
    }

    svktStatus own;
    // The menu must be read even for a caller without a status, because the reading decides
    // whether the control may be sent.
    svktStatus* read = status != NULL ? status : &own;
    int requested = offset;
    int result = enum_menus(context, GetMenu(host), index, read, &requested);
    zembraDebug(svkt_trace, NULL, "%!l svktControl95(%s)::QueryStatus()", result, name);
    if (result != 0 || code == SVKT_QUERY_STATUS)
        return finish(name, code, result);

    // Nonzero now means the item is grayed. For a start this is taken as already started: success
    // right after a launch, otherwise ERROR_SERVICE_ALREADY_RUNNING.
    if (requested != 0) {
        if (code == SVKT_START)
            return finish(name, code, launched ? 0 : ERROR_SERVICE_ALREADY_RUNNING);
        return finish(name, code, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    }
    zembraTrace(svkt_trace, NULL, "svktControl95(%s) sending command %d", name, offset);
    if (!PostMessageA(host, WM_COMMAND, svkt95_command_id(index, offset), 0))
        return finish(name, code, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    // PostMessageA only queues the command, so this reading may still show the state from before
    // the service acted. If the reading fails, that failure becomes the result although the
    // command was posted.
    if (status != NULL)
        result = enum_menus(context, GetMenu(host), index, status, NULL);
    return finish(name, code, result);
}
