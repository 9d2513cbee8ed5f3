// svkt: the in-house service library. Shared types, control contexts and the host side.
// The control side (install, control, query) is declared in svkt_control.h.
#pragma once

#include <windows.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Control context: which service control manager, and whether one exists.
typedef struct svktContext {
    const char* machine;   // NULL: local machine
    const char* database;  // NULL: active database
    int32_t mode;          // 0 undecided, 1 service control manager, -1 Win95 emulation
} svktContext;

enum { SVKT_MODE_UNDECIDED = 0, SVKT_MODE_SCM = 1, SVKT_MODE_95 = -1 };

extern svktContext* const svktForceNT;
extern svktContext* const svktForce95;

// The library's default context when a caller passes NULL.
svktContext* svktDefaultContext(void);
// Settles an undecided mode after a failed call: 120 means emulation, anything else the SCM.
int svktDecideMode(svktContext* context, DWORD error);

// Seven words in the order of the service control manager's status record.
typedef SERVICE_STATUS svktStatus;

struct svktServRec;
typedef void (*svktMainProc)(struct svktServRec* record, DWORD argc, char** argv);
typedef void (WINAPI *svktHandlerProc)(DWORD control);

typedef struct svktServiceEntry {
    const char* name;
    svktMainProc main;
    svktHandlerProc handler;
    svktStatus* initialStatus;
    struct svktServRec** recordSlot;
} svktServiceEntry;

typedef struct svktServRec {
    svktServiceEntry* entry;      // NULL in the terminating record
    svktStatus status;
    ULONG_PTR handle;             // SCM status handle, or the emulation's running flag
    int32_t menuBase;             // 0 under the SCM
    volatile LONG lastState;
    int32_t shownAccepted;
} svktServRec;

extern svktServRec* svkt_servlist;
extern int svkt_servcount;

typedef int (*svktInitCallback)(void* userData, HWND window);

int svktRunService(svktContext* context, svktServiceEntry* table, int count,
                   svktInitCallback initCallback, void* userData);
int svktRunServiceNoInit(svktContext* context, svktServiceEntry* table, int count);
void WINAPI svktServiceMain(DWORD argc, char** argv);
int svktSetStatus(svktServRec* record, const svktStatus* status);

// Emulation side (Win95 mode).
// Runs the whole published table behind the emulator window until it is destroyed; 0 or an error.
int svktRunServ95(svktContext* context, svktInitCallback initCallback, void* userData);
// Takes a service's status report and has the window redraw it on a change; -1 once the run ended.
int svktStatus95(svktServRec* record, const svktStatus* status);

#ifdef __cplusplus
}
#endif
