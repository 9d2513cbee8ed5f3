// Copy of one message in the SMTP wire form (CR LF lines, leading dots doubled, ended by
// CR LF '.' CR LF) from one connection to another, with a pass, a stuffing or an unstuffing
// filter, a byte limit and a state that lets a caller resume.
#pragma once

#include <stdint.h>

#include "agent/conn/connection.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CopyFilterState {
    int32_t matched;      // bytes of the terminator the bytes seen so far end with (0..5)
    const char* data;     // the block, or text of the filter's own to be written
    int32_t length;       // bytes in the block; 0: the source has ended
    int32_t out;          // bytes of `data` to write
    int32_t used;         // bytes of the block consumed
    int32_t offset;       // message bytes counted so far; the limit is measured in it
} CopyFilterState;

// Flags of emq_copy_data.
enum {
    COPY_STUFF = 2,       // make the wire form
    COPY_UNSTUFF = 4,     // undo it
    COPY_STOP_AT_ONCE = 8 // stop when the limit is exceeded or a write fails
};

// Copy results (0 or more: bytes written).
enum {
    COPY_WRITE_FAILED = -2,
    COPY_TOO_LARGE = -3,
    COPY_READ_FAILED = -4,
    COPY_PREMATURE_END = -5,
};

// Filter results: -1 the source ended before the terminator, 0 go on, 1 message complete.
void emq_filter_init(CopyFilterState* state);
int emq_filter_pass(CopyFilterState* state);
int emq_filter_stuff(CopyFilterState* state);
int emq_filter_unstuff(CopyFilterState* state);

// Copies one message from the source's current read position. `target` none: count only.
// `limit` 0 or less: none. `state` none: a fresh one, not kept; else the starting state,
// which receives the final state.
int emq_copy_data(Connection* target, Connection* source, int limit, uint32_t flags,
                  CopyFilterState* state);
int emq_copy_message(Connection* target, Connection* source, int limit, uint32_t flags);

// The reply text that stands for a copy result, or none.
const char* emq_copy_result_text(int result);

#ifdef __cplusplus
}
#endif
