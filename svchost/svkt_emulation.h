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
int svktWriteKey95(const char* subkey, const char* name, const char* text);
// 2 when there is no such value.
int svktDeleteKey95(const char* subkey, const char* name);
int svktDelete95(const char* name);
// Writes (command line given) or deletes (NULL) the value under Run alone.
int svktSetRun95(svktContext* context, const char* name, const char* commandLine);

// --- emulator window and menu -----------------------------------------------------------------
extern const char svktWindowClass95[];

enum {
    SVKT95_FIRST_BASE = 512,   // menu base of the first service
    SVKT95_BLOCK = 256,        // ids per service
    SVKT95_ALL_BASE = 256,     // the all-services block: 256 + offset
    SVKT95_STATE_OFFSET = 64,  // the state line; also the refresh command
    SVKT95_CONTROL_ROWS = 6,   // offsets 0..5 of svktCtlTable95
    SVKT95_TRAY_ID = 111,
    SVKT95_TRAY_MESSAGE = WM_USER + 1,
    nwCmdWmSHOW = 68,
    nwCmdWmHIDE = 69,
    nwCmdWmEXIT = 70,
    nwCmdWmQUIETEXIT = 71,
};

typedef struct svktCtlRow95 {
    DWORD control;   // control code for the handler; 0 for Start
    DWORD accepted;  // accepted-controls bit the command needs; 0 for Start and Interrogate
    const char* label;
} svktCtlRow95;
extern const svktCtlRow95 svktCtlTable95[SVKT95_CONTROL_ROWS];

typedef struct svktStartTypeRow95 {
    const char* label;
    DWORD startType;
    UINT id;
} svktStartTypeRow95;
extern const svktStartTypeRow95 svktStartTypes95[3];

// Non-zero (the item's gray flag) when the service refuses the command of that offset now.
int svktRefused95(svktServRec* record, int offset);
int svktBuildMenu95(void);
// Adds the tray icon for `window` with the tip, or (window NULL) deletes the emulator's icon.
int svktTrayIcon95(HWND window, const char* tip);
BOOL CALLBACK svktIconProc95(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param);
int svktCreateWindow95(int show, const char* name);
LRESULT CALLBACK svktWndProc95(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// --- service threads and run loop ------------------------------------------------------------
DWORD WINAPI sw_main(LPVOID record);
int wnd_ctl(UINT id, int interactive);
unsigned command_for_all(int offset);
int svktRegServProc(int on);

// --- control client ----------------------------------------------------------------------------
int enum_menus(svktContext* context, HMENU menu, int index, svktStatus* status, int* requested);
int svktLaunch95(svktContext* context, const char* name);

#ifdef __cplusplus
}

HWND enum_winds(const char* name, int* index);
HWND enum_winds(svktContext* context, const char* name, int* index);
#endif
