// The delivery session. Implemented by the delivery area; the queue scan starts it on a thread
// of its own for every claimed queue file (emq_start_session).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct SessionSlot;

// Thread body: delivers the slot's busy file, then calls emq_finish_file and emq_end_session.
void emq_send_session(struct SessionSlot* slot);

#ifdef __cplusplus
}
#endif
