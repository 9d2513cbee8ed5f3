// The Win95 emulation of the service control manager: its service database in the registry
// Run keys, the emulator window with its menu and tray icon, the service threads, and the
// control client that reaches a host through the window. The public entry points
// (svktRunServ95, svktStatus95, svktControl95, ...) are declared in svkt.h and svkt_control.h.
#pragma once

#include "svchost/svkt_control.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- service database -----------------------------------------------------------------------
extern const char svktRunServicesKey95[];  // started at system start: automatic services
extern const char svktRunKey95[];          // started at every log-on

// Reads HKLM\subkey's value into buffer (size bytes, last byte set to NUL); a NULL buffer only
// tests that the value exists. Returns the registry result (234 when the buffer is too small).
int svktReadKey95(const char* subkey, const char* name, char* buffer, DWORD size);
// Writes text as the REG_SZ value name of HKLM\subkey; returns the registry result.
int svktWriteKey95(const char* subkey, const char* name, const char* text);
// Deletes the value name of HKLM\subkey; returns the registry result, 2 when there is none.
int svktDeleteKey95(const char* subkey, const char* name);
// Removes the service from both keys; 1060 when neither held it.
int svktDelete95(const char* name);
// Writes (command line given) or deletes (NULL) the value under Run alone.
int svktSetRun95(svktContext* context, const char* name, const char* commandLine);

// --- the emulator menu: the protocol between a host and its clients ---------------------------
//
// The emulator window (class svktWindowClass95, titled with the first service's name, hidden)
// carries a popup menu that is both the tray icon's menu and the table through which other
// processes reach the host's services. A command id is the low word of a WM_COMMAND's wParam;
// the menu's item ids are the same numbers.
//
//   SVKT95_FIRST_BASE + SVKT95_BLOCK * i + offset   service i of the host's table (from 0; room
//                                                   for 254), its menu base + offset:
//       SVKT95_OFFSET_START .. _INTERROGATE (0..4)  items "Start" .. "Interrogate"
//       SVKT95_OFFSET_SHUTDOWN (5)                  no item: Shutdown to the handler
//       SVKT95_STATE_OFFSET (64)                    the state line: its text is the shown state
//                                                   (svktStateName); posted, it re-reads the
//                                                   service's status and redraws line and grays
//       SVKT95_USER_FIRST .. SVKT95_USER_LAST       no item: the offset is a user control code
//   SVKT95_ALL_BASE + offset                        that offset for every service in turn
//   SVKT95_START_TYPE_AUTO, _MANUAL, _DISABLED      "Start Type" of the first service
//   nwCmdWmSHOW, nwCmdWmHIDE, nwCmdWmEXIT, nwCmdWmQUIETEXIT   the window's own commands
//
// Layout of the top menu, in order: per service a popup named by the service with items 0..4;
// the first service's state line and a separator follow its popup on the top menu, every other
// service's stand at the head of its popup; a separator when there is more than one service;
// popup "Start Type" ("Auto", "Manual", "Disabled": the held start type checked, all grayed
// while none is held), a separator; popup "Special" ("Hide", "Exit").
//
// A client finds the window by class and title, or walks each emulator window's popups for the
// service's name (its position among the popups is i). It reads the state from the state line's
// text, the accepted controls from which of the items 0..5 are enabled (an item is grayed exactly
// when svktRefused95 refuses its offset; a missing Interrogate or Shutdown item counts as
// accepted), and a shared process from a second block's Start item. It posts WM_COMMAND with the
// command's id; nothing answers, and only the window's thread changes the menu.
extern const char svktWindowClass95[];

enum {
    SVKT95_ALL_BASE = 256,     // the all-services block
    SVKT95_FIRST_BASE = 512,   // menu base of the first service
    SVKT95_BLOCK = 256,        // ids per service
    SVKT95_OFFSET_MASK = SVKT95_BLOCK - 1,

    // Offsets within a block; 0..5 are the rows of svktCtlTable95.
    SVKT95_OFFSET_START = 0,
    SVKT95_OFFSET_STOP = 1,
    SVKT95_OFFSET_PAUSE = 2,
    SVKT95_OFFSET_CONTINUE = 3,
    SVKT95_OFFSET_INTERROGATE = 4,
    SVKT95_OFFSET_SHUTDOWN = 5,
    SVKT95_MENU_ITEMS = 5,     // offsets 0..4 have menu items
    SVKT95_CONTROL_ROWS = 6,
    SVKT95_STATE_OFFSET = 64,  // the state line; also the refresh command
    SVKT95_USER_FIRST = 128,
    SVKT95_USER_LAST = 255,

    // command_for_all's offset that sends nothing and only counts the running services.
    SVKT95_RUNNING_ONLY = -1,

    SVKT95_START_TYPE_AUTO = 65,
    SVKT95_START_TYPE_MANUAL = 66,
    SVKT95_START_TYPE_DISABLED = 67,
    nwCmdWmSHOW = 68,
    nwCmdWmHIDE = 69,
    nwCmdWmEXIT = 70,
    nwCmdWmQUIETEXIT = 71,

    SVKT95_TRAY_ID = 111,
    SVKT95_TRAY_MESSAGE = WM_USER + 1,
};

// The command id of offset in service index's block.
static inline UINT svkt95_command_id(int index, int offset)
{
    return (UINT)(SVKT95_FIRST_BASE + SVKT95_BLOCK * index + offset);
}

typedef struct svktCtlRow95 {
    DWORD control;   // control code for the handler; 0 for Start
    DWORD accepted;  // accepted-controls bit the command needs; 0 for Start and Interrogate
    const char* label;
} svktCtlRow95;
// One row per offset 0..5: what the command sends, the bit it needs, its item's label.
extern const svktCtlRow95 svktCtlTable95[SVKT95_CONTROL_ROWS];

typedef struct svktStartTypeRow95 {
    const char* label;
    DWORD startType;
    UINT id;
} svktStartTypeRow95;
// The "Start Type" items: Auto, Manual, Disabled.
extern const svktStartTypeRow95 svktStartTypes95[3];

// Non-zero (the item's gray flag) when the service refuses the command of that offset now.
int svktRefused95(svktServRec* record, int offset);
// Fills the empty top menu with the layout above and sets every record's menuBase; 0 or an error.
int svktBuildMenu95(void);
// Adds the tray icon for `window` with the tip, or (window NULL) deletes the emulator's icon.
int svktTrayIcon95(HWND window, const char* tip);
// Icon-group enumeration callback: keeps the first group whose small icon loads.
BOOL CALLBACK svktIconProc95(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param);
// Creates the hidden emulator window with its menu and tray icon; 1056 when one of that name runs.
int svktCreateWindow95(int show, const char* name);
// The emulator window's procedure: menu commands, tray clicks, closing and the session's end.
LRESULT CALLBACK svktWndProc95(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// --- service threads and run loop ------------------------------------------------------------
// Thread procedure of one started service: runs its main and reports it stopped afterwards.
DWORD WINAPI sw_main(LPVOID record);
// Carries out command id on its service (Start, a control, a refresh); 0, or -1 when refused.
int wnd_ctl(UINT id, int interactive);
// Sends offset to every service (none for SVKT95_RUNNING_ONLY); counts those that took it and run.
unsigned command_for_all(int offset);
// Registers (on 1) or unregisters the process as a Windows 9x service process, where it can.
int svktRegServProc(int on);

// --- control client ----------------------------------------------------------------------------
// Reads service index's status from a host's menu; *requested (an offset) becomes 1 if its item is gray.
int enum_menus(svktContext* context, HMENU menu, int index, svktStatus* status, int* requested);
// Starts a stopped service's host from its stored command line, detached; 0 or an error.
int svktLaunch95(svktContext* context, const char* name);

// --- test seam ---------------------------------------------------------------------------------
// Places where the window's thread acts on a service's running flag it has just read.
enum {
    SVKT95_HOLD_EXIT_COUNTED = 1,     // a confirmed Exit has sent Stop and counted the running
    SVKT95_HOLD_START_FINISHING = 2,  // a Start found the service's thread still running
};
// NULL in the product. A test sets it to let a service's thread move on at one of those places.
extern void (*svkt95_hold_hook)(int place);

#ifdef __cplusplus
}

// The emulator window that hosts the service name, with the service's index there; NULL if none.
HWND enum_winds(const char* name, int* index);
HWND enum_winds(svktContext* context, const char* name, int* index);
#endif
