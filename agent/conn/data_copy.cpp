/*
 * Moves a message from one connection's input buffer to another connection by running a filter
 * over whatever is buffered, refilling when it is used up. The filter decides what to write and
 * consume, while the loop enforces the limit and remembers the first failure in `pending`. After a
 * failure it normally keeps reading to the terminator without writing, which leaves the source at
 * the start of whatever follows the message.
 */
#include "agent/conn/data_copy.h"

#include <stddef.h>

typedef int (*CopyFilter)(CopyFilterState* state);

static CopyFilter choose_filter(uint32_t flags) {
    // Stuffing wins when both flags are set.
    if (flags & COPY_STUFF) return emq_filter_stuff;
    if (flags & COPY_UNSTUFF) return emq_filter_unstuff;
    return emq_filter_pass;
}

int emq_copy_data(Connection* target, Connection* source, int limit, uint32_t flags,
                  CopyFilterState* state) {
    CopyFilterState fresh;
    emq_filter_init(&fresh);
    CopyFilterState* st = state ? state : &fresh;
    if (!source) return COPY_READ_FAILED;
    CopyFilter filter = choose_filter(flags);
    int pending = 0;
    int total = 0;
    int stopAtOnce = (flags & COPY_STOP_AT_ONCE) != 0;

    for (;;) {
        if (source->inConsumed >= source->inFilled) {
            // A fill that brings nothing without CONN_READ_ERROR counts as the end: the filter
            // sees length 0, on which stuffing adds the terminator and the others report a
            // premature end.
            if (emq_conn_fill(source) <= 0 && (source->status & CONN_READ_ERROR)) return COPY_READ_FAILED;
        }
        int available = source->inFilled - source->inConsumed;
        if (available < 0) available = 0;
        st->data = source->in + source->inConsumed;
        st->length = available;
        st->out = st->used = 0;

        if (limit > 0 && pending != COPY_TOO_LARGE && (int64_t)st->offset + st->length > limit) {
            if (st->offset >= limit) {
                pending = COPY_TOO_LARGE;
                if (stopAtOnce) break;
                continue;
            }
            // With limit 10, offset 8 and 5 bytes of plain text, the filter gets 2; the next round
            // finds offset 10 with 3 bytes left and sets COPY_TOO_LARGE.
            st->length = limit - st->offset;
        }

        int result = filter(st);
        if (st->used > 0) {
            source->inConsumed += st->used;
            if (source->inConsumed > source->inFilled) source->inConsumed = source->inFilled;
        }
        if (result < 0) {
            if (target) emq_conn_flush(target, -1);
            return COPY_PREMATURE_END;
        }
        // The pass filter can overshoot the trimmed length: at limit 10 and offset 9, a CR after
        // an uncounted dot adds 2 and gives 11.
        if (pending == 0 && limit > 0 && st->offset > limit) {
            pending = COPY_TOO_LARGE;
            if (stopAtOnce) break;
        }
        if (pending == 0 && st->out > 0) {
            if (target) {
                int written = emq_conn_write(target, st->data, st->out);
                if (written != st->out) {
                    pending = COPY_WRITE_FAILED;
                    if (stopAtOnce) break;
                } else {
                    total += written;
                }
            } else {
                total += st->out;
            }
        }
        if (result == 1) break;
    }
    // Written bytes may still sit in the target's buffer, so success depends on this flush; an
    // earlier failure keeps precedence.
    if (target && emq_conn_flush(target, -1) < 0 && pending == 0) pending = COPY_WRITE_FAILED;
    return pending ? pending : total;
}

int emq_copy_message(Connection* target, Connection* source, int limit, uint32_t flags) {
    return emq_copy_data(target, source, limit, flags, NULL);
}

const char* emq_copy_result_text(int result) {
    if (result >= 0) return "250 Message submitted successfully\r\n";
    if (result == COPY_WRITE_FAILED) return "452 insufficient system storage\r\n";
    if (result == COPY_TOO_LARGE) return "552 message exceeds fixed maximum size\r\n";
    // A failed read or a premature end has no reply text, so callers must expect null.
    return 0;
}
