// The emulation's run: window and message loop on the calling thread, one thread per started
// service, status pushes from those threads, and the commands that act on one service.
#include <string.h>

#include "svchost/emulation_state.h"
#include "tracelog/zembra.h"

// Runs the emulation: svktRunServ95 prepares the records and shared state, creates the window,
// starts the services if the configuration is automatic, pumps messages and cleans up. Commands
// reach wnd_ctl, which starts a thread in sw_main or calls the service's handler. Service threads
// leave the menu alone: svktStatus95 copies their status under the lock and posts a message, and
// refresh then redraws on the window's thread. A record's running flag links both sides, since it
// refuses or queues a Start and tells when an exit may complete.
svktEmulation95 svkt_emu;
void (*svkt95_hold_hook)(int place) = NULL;

// Marks the points where a service thread may finish between two steps of the window's thread, so
// that a hook can force that order.
void svkt95_hold(int place)
{
    if (svkt95_hold_hook != NULL)
        svkt95_hold_hook(place);
}

ULONG_PTR svkt95_run_flag(svktServRec* record)
{
    return __atomic_load_n(&record->handle, __ATOMIC_SEQ_CST);
}

// On failure the builtin writes the value it found into the local copy of expected, so a caller
// that needs it must read the flag again.
bool svkt95_swap_run_flag(svktServRec* record, ULONG_PTR expected, ULONG_PTR value)
{
    return __atomic_compare_exchange_n(&record->handle, &expected, value, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

// Returns the old value in the same step, so a restart queued at the last moment is still seen by
// sw_main.
ULONG_PTR svkt95_clear_run_flag(svktServRec* record)
{
    return __atomic_exchange_n(&record->handle, (ULONG_PTR)0, __ATOMIC_SEQ_CST);
}

namespace {

void set_status_locked(svktServRec* record, DWORD state, DWORD accepted)
{
    EnterCriticalSection(&svkt_emu.lock);
    record->status.dwCurrentState = state;
    record->status.dwControlsAccepted = accepted;
    LeaveCriticalSection(&svkt_emu.lock);
}

void refresh(svktServRec* record)
{
    EnterCriticalSection(&svkt_emu.lock);
    bool changed = (DWORD)record->lastState != record->status.dwCurrentState ||
                   (DWORD)record->shownAccepted != record->status.dwControlsAccepted;
    record->lastState = (LONG)record->status.dwCurrentState;
    record->shownAccepted = (int32_t)record->status.dwControlsAccepted;
    LeaveCriticalSection(&svkt_emu.lock);
    // Several pushes may be waiting as messages. If START_PENDING and RUNNING both arrive before
    // the first is handled, that one shows RUNNING and the second ends here.
    if (!changed)
        return;
    UINT line = record->menuBase + SVKT95_STATE_OFFSET;
    ModifyMenuA(svkt_emu.menu, line, MF_BYCOMMAND | MF_STRING, line, svktStateName((DWORD)record->lastState));
    for (int offset = 0; offset < SVKT95_MENU_ITEMS; ++offset)
        EnableMenuItem(svkt_emu.menu, record->menuBase + offset,
                       MF_BYCOMMAND | (svktRefused95(record, offset) ? MF_GRAYED : MF_ENABLED));
}

// Takes the running flag for a new thread; false when the Start is queued or refused instead.
// Only this (the window's) thread moves the flag away from 0, so the loop turns at most twice:
// once more when the service's thread ends between the look and the mark.
bool claim_for_start(svktServRec* record, int* result)
{
    for (;;) {
        ULONG_PTR flag = svkt95_run_flag(record);
        if (flag == 0) {
            if (svkt95_swap_run_flag(record, 0, SVKT95_RUN_LAUNCHING))
                return true;
        } else if (flag == SVKT95_RUN_ACTIVE) {
            // The service has reported stopped and its thread is finishing: the Start is carried
            // out once that thread has ended, instead of being dropped.
            svkt95_hold(SVKT95_HOLD_START_FINISHING);
            // If the thread clears the flag first, this swap from 1 to 2 fails, the next turn
            // reads 0 and claims the flag with 3, and the Start is carried out at once.
            if (svkt95_swap_run_flag(record, SVKT95_RUN_ACTIVE, SVKT95_RUN_RESTART)) {
                zembraTrace(svkt_trace, NULL, "wnd_ctl: start queued [%s]", record->entry->name);
                *result = 0;
                return false;
            }
        } else {
            *result = -1;
            // A thread still launching, or a restart already queued, refuses the Start, so at most
            // one restart waits.
            return false;
        }
    }
}

int start_service(svktServRec* record, int interactive)
{
    int queuedOrRefused = -1;
    if (!claim_for_start(record, &queuedOrRefused))
        return queuedOrRefused;
    // Beginning from stopped makes sw_main's START_PENDING push count as a change, so its message
    // is posted.
    set_status_locked(record, SERVICE_STOPPED, 0);
    DWORD threadId = 0;
    HANDLE thread = CreateThread(NULL, 0, sw_main, record, 0, &threadId);
    if (thread == NULL) {
        // Without this the record would count as running for good: later Starts would be refused
        // and an exit would wait for it.
        svkt95_clear_run_flag(record);
        zembraError(svkt_trace, NULL, "wnd_ctl: Failed to start thread [%s]", record->entry->name);
        if (interactive)
            MessageBoxA(svkt_emu.window, "Failed to start service", record->entry->name, MB_ICONERROR | MB_OK);
        return 1;
    }
    CloseHandle(thread);
    zembraTrace(svkt_trace, NULL, "wnd_ctl: thread started [%s]", record->entry->name);
    return 0;
}

void reset_records(void)
{
    for (int i = 0; i < svkt_servcount; ++i) {
        svktServRec* record = &svkt_servlist[i];
        record->status.dwCurrentState = SERVICE_STOPPED;
        record->status.dwControlsAccepted = 0;
        record->lastState = SERVICE_STOPPED;
        record->shownAccepted = 0;
    }
}

void set_up(svktContext* context)
{
    InterlockedExchange(&svkt_emu.exitPending, 0);
    svkt_emu.context = context;
    if (!svkt_emu.lockInitialized) {
        InitializeCriticalSection(&svkt_emu.lock);
        svkt_emu.lockInitialized = true;
    }
    // Opened after the lock exists, because svktStatus95 enters the lock as soon as it sees this
    // set.
    InterlockedExchange(&svkt_emu.lockReady, 1);
    if (svkt_emu.instance == NULL)
        svkt_emu.instance = GetModuleHandleA(NULL);
    svkt_emu.lastReread = 0;
    svkt_emu.exitDepth = 0;
    svkt_emu.taskbarCreated = 0;
}

void clean_up(void)
{
    HWND window = svkt_emu.window;
    if (window != NULL && svkt_emu.exitCommitted == 0)
        zembraWarning(svkt_trace, NULL, "svkt95::ExitInstance()... Hmm...");
    else
        zembraDebug(svkt_trace, NULL, "svkt95::ExitInstance()...");
    if (svkt_emu.iconShown)
        svktTrayIcon95(NULL, NULL);
    // A window left by a failed start is destroyed here, so that its procedure never runs on the
    // cleared state; the quit message its destruction posts is taken off the queue.
    if (window != NULL && IsWindow(window)) {
        InterlockedExchange(&svkt_emu.exitCommitted, 1);
        DestroyWindow(window);
        MSG message;
        while (PeekMessageA(&message, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    // A class cannot be unregistered while a window of it exists, so this follows the destruction
    // above.
    if (!UnregisterClassA(svktWindowClass95, svkt_emu.instance))
        zembraNotice(svkt_trace, NULL, "%!L svkt::UnRegisterClass() FAILED");
    svkt_emu.menu = NULL;
    svkt_emu.window = NULL;
    // Closing under the lock lets a push that is already copying finish; one waiting for the lock
    // finds lockReady 0 at its second check and returns -1.
    EnterCriticalSection(&svkt_emu.lock);
    InterlockedExchange(&svkt_emu.lockReady, 0);
    LeaveCriticalSection(&svkt_emu.lock);
    if (svkt_emu.held != NULL)
        svktFreeConfig(svkt_emu.context, svkt_emu.held);
    svkt_emu.held = NULL;
    svkt_emu.context = NULL;
    svkt_emu.taskbarCreated = 0;
}

} // namespace

int svktStatus95(svktServRec* record, const svktStatus* status)
{
    zembraTrace(svkt_trace, NULL, "svktStatus95 {...");
    if (svkt_emu.lockReady == 0)
        return -1;
    if (status == &record->status)
        return 0;
    EnterCriticalSection(&svkt_emu.lock);
    if (svkt_emu.lockReady == 0) {
        LeaveCriticalSection(&svkt_emu.lock);
        return -1;
    }
    // Changes in the other fields are stored too, but post no message because the menu does not
    // show them.
    bool changed = status->dwCurrentState != record->status.dwCurrentState ||
                   status->dwControlsAccepted != record->status.dwControlsAccepted;
    record->status = *status;
    LeaveCriticalSection(&svkt_emu.lock);

    HWND window = svkt_emu.window;
    if (changed && svkt_emu.exitCommitted == 0 && window != NULL) {
        UINT id = record->menuBase + SVKT95_STATE_OFFSET;
        // Posted, not sent, so the service thread does not wait for the window. The state offset
        // leads wnd_ctl to refresh.
        PostMessageA(window, WM_COMMAND, id, 0);
        zembraTrace(svkt_trace, NULL, "svktStatus95 sent %x", id);
    }
    return 0;
}

DWORD WINAPI sw_main(LPVOID parameter)
{
    svktServRec* record = (svktServRec*)parameter;
    zembraTrace(svkt_trace, NULL, "sw_main: invoking... %p", parameter);
    svktStatus local;
    if (record->entry->initialStatus != NULL)
        local = *record->entry->initialStatus;
    else
        memset(&local, 0, sizeof local);
    local.dwCurrentState = SERVICE_START_PENDING;
    local.dwControlsAccepted = 0;
    svktStatus95(record, &local);
    // Follows the START_PENDING push on purpose. Until then the status still reads stopped and
    // would let a second Start through, which LAUNCHING refuses; once ACTIVE, a Start that passes
    // svktRefused95 means the service has reported stopped.
    svkt95_swap_run_flag(record, SVKT95_RUN_LAUNCHING, SVKT95_RUN_ACTIVE);

    char* argv[2] = {(char*)record->entry->name, NULL};
    record->entry->main(record, 1, argv);
    zembraTrace(svkt_trace, NULL, "sw_main: finished %p", parameter);

    // Covers a service whose main returns without reporting stopped; if it did report so, with no
    // controls accepted, no second message is posted.
    local.dwCurrentState = SERVICE_STOPPED;
    local.dwControlsAccepted = 0;
    svktStatus95(record, &local);
    UINT startId = record->menuBase;
    // From here on the record may be freed by the host's teardown.
    ULONG_PTR flag = svkt95_clear_run_flag(record);
    HWND window = svkt_emu.window;
    // Read after the flag is cleared, while exit_command sets exitPending before it counts the
    // flags. So either that count finds 0 here or this thread sees the exit and posts it again. A
    // pending exit also overrides a queued restart.
    if (__atomic_load_n(&svkt_emu.exitPending, __ATOMIC_SEQ_CST) != 0)
        PostMessageA(window, WM_COMMAND, nwCmdWmEXIT, 0);
    else if (flag == SVKT95_RUN_RESTART)
        PostMessageA(window, WM_COMMAND, startId, 0);
    return 0;
}

int wnd_ctl(UINT id, int interactive)
{
    zembraTrace(svkt_trace, NULL, "wnd_ctl: %x", id);
    unsigned index = (id - SVKT95_FIRST_BASE) / SVKT95_BLOCK;
    // The offset is taken from the id's low bits, so a service's menu base must have none of the
    // mask's bits set.
    int offset = (int)(id & SVKT95_OFFSET_MASK);
    zembraTrace(svkt_trace, NULL, "process command{ %d %d }", (int)index, offset);
    if (id < (UINT)SVKT95_FIRST_BASE || index >= (unsigned)svkt_servcount) {
        zembraInfo(svkt_trace, NULL, "wnd_ctl: 0x%x Out of range (0x%x)", id, svkt_servcount);
        return -1;
    }
    svktServRec* record = &svkt_servlist[index];
    // Comes before svktRefused95, which would judge this id as a control although it only asks for
    // a redraw.
    if (offset == SVKT95_STATE_OFFSET) {
        refresh(record);
        return 0;
    }
    if (svktRefused95(record, offset)) {
        zembraTrace(svkt_trace, NULL, "wnd_ctl: 0x%x is not accepted by 0x%x", offset, index);
        return -1;
    }
    if (offset == SVKT95_OFFSET_START)
        return start_service(record, interactive);
    // Offsets beyond the table that got this far lie in the user-defined range and are themselves
    // the control code. The handler runs on the calling thread, so a slow one holds up the window.
    record->entry->handler(offset < SVKT95_CONTROL_ROWS ? svktCtlTable95[offset].control : (DWORD)offset);
    return 0;
}

// Counts the services that took the command and whose thread still runs. With two running services
// of which one accepts Stop, Stop gives 1 but SVKT95_RUNNING_ONLY, which sends nothing, gives 2;
// an exit must therefore wait on the latter.
unsigned command_for_all(int offset)
{
    unsigned count = 0;
    for (int i = 0; i < svkt_servcount; ++i) {
        svktServRec* record = &svkt_servlist[i];
        if (offset == SVKT95_RUNNING_ONLY || wnd_ctl(record->menuBase + offset, 0) == 0) {
            if (svkt95_run_flag(record) != 0)
                ++count;
        }
    }
    zembraDebug(svkt_trace, NULL, "svkt95::command_for_all(%d) = %u", offset, count);
    return count;
}

int svktRegServProc(int on)
{
    typedef DWORD(WINAPI * RegisterProc)(DWORD, DWORD);
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    if (kernel == NULL) {
        DWORD error = GetLastError();
        zembraNotice(svkt_trace, NULL, "%!l svktRegServProc(%d):GetModuleHandle()", (int)error, on);
        return error != 0 ? (int)error : -1;
    }
    // Windows 95 and its successors export this function, NT does not; there the lookup fails and
    // svktRunServ95 goes on regardless.
    RegisterProc registerProc = (RegisterProc)(void*)GetProcAddress(kernel, "RegisterServiceProcess");
    if (registerProc == NULL) {
        DWORD error = GetLastError();
        zembraNotice(svkt_trace, NULL, "%!l svktRegServProc(%d):GetProcAddress()", (int)error, on);
        return error != 0 ? (int)error : -1;
    }
    if (registerProc(0, (DWORD)on) == 0) {
        DWORD error = GetLastError();
        zembraNotice(svkt_trace, NULL, "%!l svktRegServProc(%d):RegisterServiceProcess()", (int)error, on);
        return error != 0 ? (int)error : -1;
    }
    zembraTrace(svkt_trace, NULL, "svktRegServProc(%d): Ok", on);
    return 0;
}

int svktRunServ95(svktContext* context, svktInitCallback initCallback, void* userData)
{
    reset_records();
    set_up(context);
    const char* name = svkt_servlist[0].entry->name;
    // Loaded before the window is created, because the menu takes its start type marks from it;
    // NULL grays those items.
    if (svktQueryConf95(context, name, &svkt_emu.held) != 0)
        svkt_emu.held = NULL;

    SetLastError(0);
    InterlockedExchange(&svkt_emu.exitCommitted, 0);
    int result = svktCreateWindow95(SW_HIDE, name);
    if (result == 0 && initCallback != NULL) {
        zembraTrace(svkt_trace, NULL, "Calling init_callback(%p, hwnd=%x)...", userData,
                    (unsigned)(ULONG_PTR)svkt_emu.window);
        // A nonzero result cancels the run before any service starts, and clean_up destroys the
        // window.
        result = initCallback(userData, svkt_emu.window);
    }
    if (result == 0) {
        FreeConsole();
        // The first service's start type decides for all of them.
        if (svkt_emu.held != NULL && svkt_emu.held->dwStartType == SERVICE_AUTO_START)
            command_for_all(SVKT95_OFFSET_START);
        svktRegServProc(1);
        // The shell broadcasts this when the taskbar is created anew, and the window procedure
        // then adds the icon again.
        svkt_emu.taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
        MSG message;
        // GetMessageA returns 0 for WM_QUIT and -1 on error; both end the loop.
        while (GetMessageA(&message, NULL, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        svktRegServProc(0);
        command_for_all(SVKT95_OFFSET_STOP);
    }

    clean_up();
    if (result != 0)
        zembraInfo(svkt_trace, NULL, "%!l svktRunServ95(%d) FAILED", result, svkt_servcount);
    else
        zembraTrace(svkt_trace, NULL, "svktRunServ95() Finished Ok");
    return result;
}
