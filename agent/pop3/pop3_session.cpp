// The POP3 poll session's thread body. Kept apart from the poll so that a test program can
// bring a session body of its own.
#include "agent/pop3/pop3_session.h"

#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"

void emq_pop3_session(SessionSlot* slot)
{
    // The slot shows the outcome as the session table reads results: 0 a poll that went
    // through, with or without messages; 1 refused for now; -1 failed.
    int outcome = -1;
    emq_pop3_poll(&outcome);
    pop3Running = 0;
    emq_finish_file(slot, nullptr, outcome);
    emq_end_session(slot);
}
