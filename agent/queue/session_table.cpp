#include "agent/queue/session_table.h"

#include <process.h>

#include "agent/queue/config.h"
#include "agent/queue/spool.h"
#include "agent/service/engine.h"

SessionSlot emq_sessions[EMQ_SESSION_SLOTS];
CRITICAL_SECTION emq_session_lock;

namespace {

const DWORD kOutcomeShownMs = 4000;

DWORD nonzero_tick(void)
{
    DWORD tick = GetTickCount();
    return tick ? tick : 1;
}

// NumSession as used by the service thread: at most 64, and stored back so.
unsigned used_slots(void)
{
    if (emq_config.numSession > EMQ_SESSION_SLOTS) emq_config.numSession = EMQ_SESSION_SLOTS;
    return emq_config.numSession;
}

void wake_loop(void)
{
    EmqStatusBlock* block = emq_engine_block;
    if (block) emq_wake(block);
}

void __cdecl session_thread(void* argument)
{
    SessionSlot* slot = static_cast<SessionSlot*>(argument);
    slot->sessionMain(slot);
}

}  // namespace

void emq_session_table_init(void)
{
    InitializeCriticalSection(&emq_session_lock);
}

void emq_session_table_term(void)
{
    DeleteCriticalSection(&emq_session_lock);
}

SessionSlot* emq_free_slot(void)
{
    unsigned n = used_slots();
    SessionSlot* withEnd = nullptr;
    SessionSlot* anyFree = nullptr;
    for (unsigned k = 0; k < n; ++k) {
        SessionSlot* slot = &emq_sessions[k];
        if (slot->busy) continue;
        if (slot->startTick == 0) return slot;
        if (!withEnd && slot->endTick != 0) withEnd = slot;
        if (!anyFree) anyFree = slot;
    }
    return withEnd ? withEnd : anyFree;
}

uintptr_t emq_start_session(SessionSlot* slot, EmqSessionMain sessionMain)
{
    slot->startTick = GetTickCount();
    slot->sessionMain = sessionMain;
    EnterCriticalSection(&emq_session_lock);
    slot->busy = 1;
    // A status read between the two steps saw a free slot and cleared the start tick.
    if (slot->startTick == 0) slot->startTick = nonzero_tick();
    // Started under the lock, so the thread cannot log or end before its slot is complete.
    uintptr_t thread = _beginthread(session_thread, 0, slot);
    if (thread == static_cast<uintptr_t>(-1)) {
        slot->busy = 0;
        slot->result = 1;
        LeaveCriticalSection(&emq_session_lock);
        emq_finish_file(slot, nullptr, 1);
        return thread;
    }
    LeaveCriticalSection(&emq_session_lock);
    return thread;
}

void emq_end_session(SessionSlot* slot)
{
    slot->endTick = nonzero_tick();
    EnterCriticalSection(&emq_session_lock);
    slot->busy = 0;
    // Woken under the table lock: the loop counts this session as ended only after the wake-up
    // is done, so a stop cannot end the process (deleting the lock and closing the event the
    // wake-up uses) while this thread is still in it.
    wake_loop();
    LeaveCriticalSection(&emq_session_lock);
}

void emq_session_stats(SessionStatusWord* words, size_t count)
{
    if (!words) return;
    DWORD now = GetTickCount();
    EnterCriticalSection(&emq_session_lock);
    size_t n = emq_config.numSession;
    if (n > EMQ_SESSION_SLOTS) n = EMQ_SESSION_SLOTS;
    for (size_t k = n; k < count; ++k) words[k] = EMQ_STATE_DISABLED;
    if (count > n) count = n;
    for (size_t k = 0; k < count; ++k) {
        SessionSlot* slot = &emq_sessions[k];
        if (slot->startTick == 0 && slot->endTick == 0) {
            words[k] = EMQ_STATE_IDLE;
            continue;
        }
        int32_t elapsed = static_cast<int32_t>(now - slot->startTick) / 100;
        uint32_t word = static_cast<uint32_t>(elapsed) << 8;
        if (slot->busy) {
            word |= EMQ_STATE_ACTIVE;
        } else {
            slot->startTick = 0;
            if (now - slot->endTick < kOutcomeShownMs) {
                word |= static_cast<uint32_t>(4 - slot->result) & 0xFF;
            } else {
                slot->endTick = 0;
                word = EMQ_STATE_IDLE;
            }
        }
        words[k] = word;
    }
    LeaveCriticalSection(&emq_session_lock);
}

void emq_reconfigure(void)
{
    EnterCriticalSection(&emq_session_lock);
    reconfigurePending = 1;
    LeaveCriticalSection(&emq_session_lock);
    wake_loop();
}

int emq_sessions_busy(void)
{
    EnterCriticalSection(&emq_session_lock);
    unsigned n = used_slots();
    int busy = 0;
    for (unsigned k = 0; k < n; ++k)
        if (emq_sessions[k].busy) ++busy;
    LeaveCriticalSection(&emq_session_lock);
    return busy;
}
