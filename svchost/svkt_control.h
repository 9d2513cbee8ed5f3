// svkt control side: install, change, delete, start, stop, pause, continue, interrogate and
// query services through the service control manager, or through the Win95 emulation on a
// system without one. Every operation returns 0, a Win32 error number, or -1 for a failure
// that left the error number 0.
#pragma once

#include "svchost/svkt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Control codes of svktControl: the negative pseudo-codes, plus the manager's own codes
// (1 stop, 2 pause, 3 continue, 4 interrogate, 128..255 user defined) passed through.
enum {
    SVKT_DELETE = -1,
    SVKT_START = -2,
    SVKT_STOP = -3,
    SVKT_PAUSE = -4,
    SVKT_CONTINUE = -5,
    SVKT_QUERY_STATUS = -6,
    SVKT_INTERROGATE = 4,
};

// The configuration record of svktQueryConfig: one block with its texts, freed by svktFreeConfig.
typedef QUERY_SERVICE_CONFIGA svktConfig;

int svktControl(svktContext* context, const char* name, int code, svktStatus* status);
int svktControlNoStatus(svktContext* context, const char* name, int code);
// With a NULL output only checks that the service exists and may be queried.
int svktQueryConfig(svktContext* context, const char* name, svktConfig** config);
int svktFreeConfig(svktContext* context, svktConfig* config);

int svktCreate(svktContext* context, const char* name, const char* displayName, DWORD serviceType,
               DWORD startType, DWORD errorControl, const char* path, const char* group,
               DWORD* tagId, const char* dependencies, const char* account, const char* password);
int svktChangeConfig(svktContext* context, const char* name, const char* displayName,
                     DWORD serviceType, DWORD startType, DWORD errorControl, const char* path,
                     const char* group, DWORD* tagId, const char* dependencies,
                     const char* account, const char* password);
// Creates the service, or brings an existing one to the given configuration.
int svktInstall(svktContext* context, const char* name, const char* displayName, DWORD serviceType,
                DWORD startType, DWORD errorControl, const char* path, const char* group,
                DWORD* tagId, const char* dependencies, const char* account, const char* password);

// Text of a service state; unknown values are formatted into one static buffer.
const char* svktStateName(DWORD state);

// The step of svktControl that works on an open service control manager.
int svktApplyControl(SC_HANDLE manager, const char* name, int code, svktStatus* status);

// Console reports on standard output.
int svktPrintConfig(svktContext* context, const char* name);
int svktPrintStatus(svktContext* context, const char* name);

// Emulation counterparts, used when a context's mode is the Win95 emulation.
// Sends a control code to the service's host through its window's menu (START may launch it).
int svktControl95(svktContext* context, const char* name, int code, svktStatus* status);
// The service's start type (2 or 3) and command line from the Run keys; 1060 when it has none.
int svktQueryConf95(svktContext* context, const char* name, svktConfig** config);
// Adds a service to the Run keys for its start type; 1073 when it has a value already.
int svktCreate95(svktContext* context, const char* name, DWORD serviceType, DWORD startType,
                 const char* path);
// Rewrites an existing service's values for a new start type or command line (NULL: stored one).
int svktChange95(svktContext* context, const char* name, DWORD serviceType, DWORD startType,
                 const char* path);

#ifdef __cplusplus
}
#endif
