// Controlling and querying a service: svktControl and its step on an open manager.
#include <stdio.h>

#include "svchost/control_frame.h"
#include "tracelog/zembra.h"

namespace {

// Sends a control code to a service through the service control manager or, in the 95 mode,
// through svktControl95. svktControl resolves the context, opens the manager and passes the work
// to svktApplyControl, which opens the service with the access looked up for the code and closes
// it again. The manager handle stays with the caller, so one handle can serve two attempts.
// Callers that pass no status share one static block, and states without a name share one text
// buffer, so the contents last only until the next such use.
svktStatus svkt_status_block;
char svkt_state_text[40];

struct ControlCode {
    const char* label;
    DWORD access;
};

ControlCode svkt_code_info(int code)
{
    switch (code) {
    case SVKT_DELETE: return {"DELETE", DELETE};
    case SVKT_START: return {"START", SERVICE_START};
    case SVKT_STOP:
    case SERVICE_CONTROL_STOP: return {"STOP", SERVICE_STOP};
    case SVKT_PAUSE:
    case SERVICE_CONTROL_PAUSE: return {"PAUSE", SERVICE_PAUSE_CONTINUE};
    case SVKT_CONTINUE:
    case SERVICE_CONTROL_CONTINUE: return {"CONTINUE", SERVICE_PAUSE_CONTINUE};
    case SERVICE_CONTROL_INTERROGATE: return {"INTERROGATE", SERVICE_INTERROGATE};
    case SVKT_QUERY_STATUS: return {"QUERY_STATUS", SERVICE_QUERY_STATUS};
    default: break;
    }
    // Windows leaves the codes 128 to 255 to services for controls of their own; any other unknown
    // code asks for full access and is traced with an empty label.
    if (code >= 128 && code <= 255)
        return {"USER_DEFINED", SERVICE_USER_DEFINED_CONTROL};
    return {"", SERVICE_ALL_ACCESS};
}

// The control code sent to the manager for a code that is not an operation of its own.
DWORD svkt_manager_control(int code)
{
    switch (code) {
    case SVKT_STOP: return SERVICE_CONTROL_STOP;
    case SVKT_PAUSE: return SERVICE_CONTROL_PAUSE;
    case SVKT_CONTINUE: return SERVICE_CONTROL_CONTINUE;
    default: return (DWORD)code;
    }
}

} // namespace

svktContext* svkt_resolve_context(svktContext* context)
{
    return context != NULL ? context : svktDefaultContext();
}

int svkt_error_result(DWORD error)
{
    // Since 0 means success to callers, -1 keeps a failure that left no error code from passing as
    // one.
    return error != 0 ? (int)error : -1;
}

SC_HANDLE svkt_open_manager(svktContext* context, DWORD access, bool* emulate, int* result)
{
    *emulate = false;
    *result = 0;
    SC_HANDLE manager = OpenSCManagerA(context->machine, context->database, access);
    if (manager != NULL)
        return manager;
    DWORD error = GetLastError();
    // With svktForceNT this never asks for emulation, even on ERROR_CALL_NOT_IMPLEMENTED, because
    // that context's mode is already fixed.
    if (svktDecideMode(context, error) == SVKT_MODE_95)
        *emulate = true;
    else
        *result = svkt_error_result(error);
    // Deciding the mode may trace and so disturb the thread's last error; the saved value is put
    // back for the caller.
    SetLastError(error);
    return NULL;
}

svktStatus* svkt_static_status(void)
{
    return &svkt_status_block;
}

int svktApplyControl(SC_HANDLE manager, const char* name, int code, svktStatus* status)
{
    if (status == NULL)
        status = &svkt_status_block;
    ControlCode info = svkt_code_info(code);
    SC_HANDLE service = OpenServiceA(manager, name, info.access);
    if (service == NULL) {
        int result = svkt_error_result(GetLastError());
        zembraInfo(svkt_trace, NULL, "%!l svktControl(%s):%s{%d}OpenService() FAILED", result, name,
                   info.label, code);
        return result;
    }

    BOOL ok;
    // Starting and deleting leave *status as it was; only the query and the control calls are
    // given it to fill.
    switch (code) {
    case SVKT_QUERY_STATUS: ok = QueryServiceStatus(service, status); break;
    case SVKT_START: ok = StartServiceA(service, 0, NULL); break;
    case SVKT_DELETE: ok = DeleteService(service); break;
    default: ok = ControlService(service, svkt_manager_control(code), status); break;
    }
    // The error has to be read before CloseServiceHandle, which could replace it.
    int result = ok ? 0 : svkt_error_result(GetLastError());
    CloseServiceHandle(service);

    if (result != 0)
        zembraInfo(svkt_trace, NULL, "%!l svktControl(%s) %s{%d} FAILED", result, name, info.label, code);
    else
        zembraTrace(svkt_trace, NULL, "%!l svktControl(%s) %s{%d} Finished", 0, name, info.label, code);
    return result;
}

int svktControl(svktContext* context, const char* name, int code, svktStatus* status)
{
    context = svkt_resolve_context(context);
    if (context->mode == SVKT_MODE_95)
        return svktControl95(context, name, code, status);

    bool emulate;
    int result;
    SC_HANDLE manager = svkt_open_manager(context, SC_MANAGER_CONNECT, &emulate, &result);
    if (manager == NULL) {
        if (emulate)
            return svktControl95(context, name, code, status);
        zembraInfo(svkt_trace, NULL, "%!l svktControl(%s):{%d}OpenSCManager() FAILED", result, name, code);
        return result;
    }

    if (status == NULL)
        status = &svkt_status_block;
    // The second attempt asks for a different right, SERVICE_INTERROGATE instead of
    // SERVICE_QUERY_STATUS or the reverse, so an account granted only one of them can still get a
    // status. Its result replaces the first one.
    result = svktApplyControl(manager, name, code, status);
    // A status query that is refused is tried as an interrogation, and the other way round.
    if (result != 0 && code == SVKT_QUERY_STATUS)
        result = svktApplyControl(manager, name, SERVICE_CONTROL_INTERROGATE, status);
    else if (result != 0 && code == SERVICE_CONTROL_INTERROGATE)
        result = svktApplyControl(manager, name, SVKT_QUERY_STATUS, status);

    CloseServiceHandle(manager);
    return result;
}

int svktControlNoStatus(svktContext* context, const char* name, int code)
{
    return svktControl(context, name, code, NULL);
}

const char* svktStateName(DWORD state)
{
    switch (state) {
    case 0: return "unknown";
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START-pending";
    case SERVICE_STOP_PENDING: return "STOP-pending";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE-pending";
    case SERVICE_PAUSE_PENDING: return "PAUSE-pending";
    case SERVICE_PAUSED: return "PAUSED";
    default: break;
    }
    // A state outside the list, such as 9, gives "0x9 (unknown)" in the shared buffer, which the
    // next such call overwrites; the names above are literals and stay valid.
    snprintf(svkt_state_text, sizeof svkt_state_text, "0x%X (%s)", (unsigned)state, "unknown");
    return svkt_state_text;
}
