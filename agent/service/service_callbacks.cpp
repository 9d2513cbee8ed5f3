// The two callbacks the service host calls: the service main and the control handler.
#include "agent/service/engine.h"

void svktMain(svktServRec* /*record*/, DWORD /*argc*/, char** /*argv*/)
{
    EmqStatusBlock* block = &emq_status_block;
    if (block->status.dwWin32ExitCode != 0)
        return;  // the wake event could not be created

    EnterCriticalSection(&block->lock);
    block->status.dwControlsAccepted = EMQ_ACCEPTED_RUNNING;
    block->status.dwCheckPoint++;
    block->status.dwCurrentState = SERVICE_START_PENDING;
    int reported = svktSetStatus(block->record, &block->status);
    LeaveCriticalSection(&block->lock);
    if (reported != 0)
        return;

    DWORD exitCode = emq_service_loop(block);

    EnterCriticalSection(&block->lock);
    block->status.dwCurrentState = SERVICE_STOPPED;
    block->status.dwControlsAccepted = 0;
    block->status.dwWin32ExitCode = exitCode;
    svktSetStatus(block->record, &block->status);
    LeaveCriticalSection(&block->lock);
}

// Applies a control to the block's state; returns false when the control is dropped.
static bool apply_control(svktStatus* status, DWORD control)
{
    DWORD state = status->dwCurrentState;
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        if (state == SERVICE_STOPPED)
            return false;
        status->dwControlsAccepted = 0;
        status->dwCurrentState = SERVICE_STOP_PENDING;
        return true;
    case SERVICE_CONTROL_PAUSE:
        if (state == SERVICE_STOPPED || state == SERVICE_STOP_PENDING || state == SERVICE_PAUSED)
            return false;
        status->dwCurrentState = SERVICE_PAUSE_PENDING;
        return true;
    case SERVICE_CONTROL_CONTINUE:
        if (state != SERVICE_PAUSE_PENDING && state != SERVICE_PAUSED)
            return false;
        status->dwCurrentState = SERVICE_CONTINUE_PENDING;
        return true;
    case SERVICE_CONTROL_INTERROGATE:
        return false;
    default:
        return true;  // kept for the loop, state unchanged
    }
}

// Stop, shutdown, pause and continue decide the loop's next state; other kept codes do not.
static bool decides_state(DWORD control)
{
    return control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN ||
           control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE;
}

void WINAPI svktHandler(DWORD control)
{
    EmqStatusBlock* block = &emq_status_block;
    EnterCriticalSection(&block->lock);
    bool kept = apply_control(&block->status, control);
    block->status.dwCheckPoint++;
    svktSetStatus(block->record, &block->status);
    if (kept) {
        // A later code the loop does not act on must not make it miss a state change not yet
        // taken: the block already shows that state.
        if (!decides_state(block->pendingControl) || decides_state(control))
            block->pendingControl = control;
        if (block->wakeFlag == 0) {
            block->wakeFlag = 1;
            SetEvent(block->wakeEvent);
        }
    }
    LeaveCriticalSection(&block->lock);
}
