// A throw-away service for the control-side tests, written on the bare service API.
//   svkt_control_service NAME LOGFILE
// Accepts stop, pause and continue, and shutdown; every control it receives is appended to
// LOGFILE as "control N".
#include <windows.h>

#include <stdio.h>

// Shared by main(), service_main() and the control handler. The log path and the stop event are
// set before the dispatcher starts, so both are ready when the first control arrives.
static SERVICE_STATUS_HANDLE g_handle = NULL;
static SERVICE_STATUS g_status;
static HANDLE g_stop = NULL;
static const char* g_log = NULL;

static void log_control(DWORD control)
{
    // Opened and closed for each control, so that a test can read the line while the service is
    // still running.
    FILE* f = fopen(g_log, "ab");
    if (f != NULL) {
        fprintf(f, "control %lu\n", control);
        fclose(f);
    }
}

static void report(DWORD state)
{
    g_status.dwCurrentState = state;
    // Controls are accepted only while running or paused, so the manager sends no pause or stop
    // during a transition.
    g_status.dwControlsAccepted =
        state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_STOPPED
            ? 0
            : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
    ++g_status.dwCheckPoint;
    SetServiceStatus(g_handle, &g_status);
}

static DWORD WINAPI handler(DWORD control, DWORD /*type*/, void* /*data*/, void* /*context*/)
{
    log_control(control);
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // Reported before the event is set. The other way round, service_main() could report the
        // stopped state first and this report would then replace it.
        report(SERVICE_STOP_PENDING);
        SetEvent(g_stop);
        return NO_ERROR;
    case SERVICE_CONTROL_PAUSE: report(SERVICE_PAUSED); return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE: report(SERVICE_RUNNING); return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    // 130 is answered with success, while 127 counts as not implemented.
    default: return control >= 128 && control <= 255 ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
    }
}

static void WINAPI service_main(DWORD /*argc*/, char** argv)
{
    g_handle = RegisterServiceCtrlHandlerExA(argv[0], handler, NULL);
    if (g_handle == NULL)
        return;
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwWaitHint = 3000;
    report(SERVICE_START_PENDING);
    report(SERVICE_RUNNING);
    WaitForSingleObject(g_stop, INFINITE);
    report(SERVICE_STOPPED);
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    g_log = argv[2];
    // Manual reset and initially unset: service_main() waits on it until the handler signals a
    // stop or shutdown.
    g_stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    SERVICE_TABLE_ENTRYA table[] = {{argv[1], service_main}, {NULL, NULL}};
    // Returns only after the service has stopped, or at once with a failure when the program was
    // not started by the service manager.
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
