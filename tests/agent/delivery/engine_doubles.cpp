// The service loop's side and the POP3 session, as the delivery tests need them: the engine
// flags, a wake that does nothing and a POP3 session that is never started here.
#include "agent/pop3/pop3_session.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"
#include "agent/service/engine.h"

EmqStatusBlock emq_status_block;
EmqStatusBlock* volatile emq_engine_block = nullptr;
volatile LONG reconfigurePending = 0;
volatile LONG stopRequested = 0;

void emq_wake(EmqStatusBlock*) {}

void emq_pop3_session(SessionSlot* slot)
{
    pop3Running = 0;
    emq_finish_file(slot, nullptr, 2);
    emq_end_session(slot);
}
