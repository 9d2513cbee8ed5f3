// The process-wide state of the emulation, shared by its window, run loop and service threads.
#pragma once

#include "svchost/svkt_emulation.h"

// The running flag (`handle` of a record) in the emulation: 0 while no thread runs.
enum {
    SVKT95_RUN_ACTIVE = 1,     // the thread runs
    SVKT95_RUN_RESTART = 2,    // the thread runs and a Start came while it was finishing
    SVKT95_RUN_LAUNCHING = 3,  // Start carried out; the thread has not reported yet
};

struct svktEmulation95 {
    HWND volatile window;
    HMENU menu;
    HICON smallIcon;
    HICON largeIcon;
    bool iconShown;            // the emulator window's tray icon is up
    svktConfig* held;          // first service's configuration, or NULL
    svktContext* context;
    DWORD lastReread;          // tick of the last tray re-read
    volatile LONG exitPending;
    volatile LONG exitCommitted;
    int exitDepth;
    UINT taskbarCreated;
    HINSTANCE instance;
    CRITICAL_SECTION lock;     // guards status, lastState and shownAccepted of every record
    bool lockInitialized;      // the lock exists (it is never destroyed)
    volatile LONG lockReady;   // status pushes are taken
};

extern svktEmulation95 svkt_emu;

// Atomic access to a record's running flag.
ULONG_PTR svkt95_run_flag(svktServRec* record);
bool svkt95_swap_run_flag(svktServRec* record, ULONG_PTR expected, ULONG_PTR value);
ULONG_PTR svkt95_clear_run_flag(svktServRec* record);

// Calls the test's hold hook, when one is set.
void svkt95_hold(int place);

// Rewrites the "Start Type" items from the held configuration.
void svkt95_show_start_type(void);
// The held start type, 4 (disabled) while none is held.
DWORD svkt95_held_start_type(void);
