// The POP3 poll session. Implemented by the POP3 area; the queue scan starts it on a thread of
// its own once per poll period (emq_start_session).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct SessionSlot;

// Thread body: polls the mailbox, clears pop3Running, then calls emq_finish_file and
// emq_end_session.
void emq_pop3_session(struct SessionSlot* slot);

#ifdef __cplusplus
}
#endif
