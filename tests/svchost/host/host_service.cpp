// A test service hosted by the service library.
//   host_service ROWNAME MODE TRACEFILE [95]
// With 95 the host runs under the Win95 emulation instead of the service control manager.
// MODE normal:   the main callback runs until stop, then returns (the library reports stopped)
// MODE selfstop: the main callback reports stopped itself with its own exit codes
// MODE hang:     the handler reports stopped and the main callback never returns
#include <windows.h>

#include <string.h>

#include "svchost/svkt.h"
#include "tracelog/zembra.h"

static svktServRec* g_record = NULL;
static HANDLE g_stop = NULL;
static const char* g_mode = "normal";

static void report(DWORD state, DWORD win32Exit, DWORD specific)
{
    svktStatus s;
    memset(&s, 0, sizeof s);
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    s.dwWin32ExitCode = win32Exit;
    s.dwServiceSpecificExitCode = specific;
    svktSetStatus(g_record, &s);
}

static void WINAPI host_handler(DWORD control)
{
    if (control != SERVICE_CONTROL_STOP)
        return;
    if (strcmp(g_mode, "hang") == 0)
        report(SERVICE_STOPPED, 0, 0);
    else
        report(SERVICE_STOP_PENDING, 0, 0);
    SetEvent(g_stop);
}

static void host_main(svktServRec* /*record*/, DWORD /*argc*/, char** /*argv*/)
{
    report(SERVICE_RUNNING, 0, 0);
    WaitForSingleObject(g_stop, INFINITE);
    if (strcmp(g_mode, "selfstop") == 0)
        report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, 42);
    else if (strcmp(g_mode, "hang") == 0)
        Sleep(INFINITE);
}

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    g_mode = argv[2];
    svkt_trace = zembraOpen(argv[3], "host", -1, 7);
    g_stop = CreateEventA(NULL, TRUE, FALSE, NULL);

    svktServiceEntry table[1] = {{argv[1], host_main, host_handler, NULL, &g_record}};
    svktContext* context = argc > 4 && strcmp(argv[4], "95") == 0 ? svktForce95 : NULL;
    int result = svktRunServiceNoInit(context, table, 1);
    zembraNotice(svkt_trace, NULL, "host result=%d", result);
    return result;
}
