// The service status block: reporting a state, waiting for a control or a wake-up.
#include "agent/service/engine.h"

EmqStatusBlock emq_status_block;
EmqStatusBlock* volatile emq_engine_block = NULL;
volatile LONG reconfigurePending = 0;
volatile LONG stopRequested = 0;

static DWORD take_pending_control(EmqStatusBlock* block)
{
    DWORD control = block->pendingControl;
    block->pendingControl = 0;
    return control;
}

DWORD emq_report_and_wait(EmqStatusBlock* block, DWORD waitMs, DWORD state,
                          DWORD win32Exit, DWORD specificExit)
{
    EnterCriticalSection(&block->lock);
    DWORD control = take_pending_control(block);

    // Pending states are re-reported with a new checkpoint each time; running and paused
    // only when they are new.
    bool steady = state == SERVICE_RUNNING || state == SERVICE_PAUSED;
    if (state != 0 && (state != block->status.dwCurrentState || !steady)) {
        if (control == 0)
            block->status.dwCurrentState = state;  // else the state the handler set stands
        block->status.dwWin32ExitCode = win32Exit;
        block->status.dwServiceSpecificExitCode = specificExit;
        block->status.dwCheckPoint++;
        block->status.dwWaitHint = EMQ_WAIT_HINT_MS;
        svktSetStatus(block->record, &block->status);
    }

    // The event is set only together with the wake flag, under the lock, and it is reset
    // whenever the flag is cleared: with the flag clear it is not set, and a wait that ended
    // by it has already reset it (auto-reset). Each reset spared is a call into the system.
    bool consumed = false;
    if (control == 0 && waitMs != 0 && block->wakeFlag == 0) {
        LeaveCriticalSection(&block->lock);
        consumed = WaitForSingleObject(block->wakeEvent, waitMs) == WAIT_OBJECT_0;
        EnterCriticalSection(&block->lock);
        control = take_pending_control(block);
    }
    if (block->wakeFlag != 0) {
        block->wakeFlag = 0;
        if (!consumed) ResetEvent(block->wakeEvent);
    }
    LeaveCriticalSection(&block->lock);
    return control;
}

void emq_wake(EmqStatusBlock* block)
{
    if (block == NULL)
        return;
    EnterCriticalSection(&block->lock);
    if (block->wakeFlag == 0) {
        block->wakeFlag = 1;
        SetEvent(block->wakeEvent);
    }
    LeaveCriticalSection(&block->lock);
}
