// The agent's engine state shared by the service loop, the sessions and the COM monitor.
#pragma once

#include <windows.h>
#include <stdint.h>
#include "svchost/svkt.h"

#ifdef __cplusplus
extern "C" {
#endif

// The service status block: the status record reported to the service host, plus the
// engine's wake-up machinery. Every field is guarded by `lock`.
typedef struct EmqStatusBlock {
    svktStatus status;
    CRITICAL_SECTION lock;
    HANDLE wakeEvent;          // auto-reset
    svktServRec* record;       // written by the service host through the table's slot
    DWORD pendingControl;      // 0: none
    DWORD wakeFlag;            // 1: the event is set and not yet consumed
} EmqStatusBlock;

extern EmqStatusBlock emq_status_block;

// The block the running loop works on (NULL when no loop runs); sessions wake it.
extern EmqStatusBlock* volatile emq_engine_block;

// Engine flags: plain words, readers tolerate a value one pass stale.
extern volatile LONG reconfigurePending;
extern volatile LONG stopRequested;

enum {
    EMQ_WAIT_HINT_MS = 10000,
    EMQ_ACCEPTED_RUNNING = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN,
    EMQ_PENDING_WAIT_MS = 1000,
    EMQ_SETTLE_MS = 100,
};

// Sets the wake event once; wakes given while the loop is busy are kept for its next wait.
void emq_wake(EmqStatusBlock* block);
DWORD emq_report_and_wait(EmqStatusBlock* block, DWORD waitMs, DWORD state,
                          DWORD win32Exit, DWORD specificExit);
DWORD emq_service_loop(EmqStatusBlock* block);
// The loop's wait for PollDelay seconds, in milliseconds.
DWORD emq_poll_wait_ms(uint32_t seconds);

void svktMain(svktServRec* record, DWORD argc, char** argv);
void WINAPI svktHandler(DWORD control);

#ifdef __cplusplus
}
#endif
