// The three filters of the message copy. Each walks one block and tracks how much of the
// terminator CR LF '.' CR LF the bytes seen so far end with.
#include "agent/conn/data_copy.h"

#include <string.h>

// Scans message bytes for the end mark and reports how many to write and how many to consume, two
// counts that differ where a dot is added or dropped. A match may straddle two blocks, so progress
// lives in `matched` and carries over from call to call. The caller has to set `data` and `length`
// before every call, since a filter may point `data` at text of its own, and then advance the
// source by `used`.
static const char kTerminator[] = "\r\n.\r\n";
enum { kTerminatorLength = 5, kLineStart = 2, kAfterDot = 3, kAfterDotCr = 4 };

void emq_filter_init(CopyFilterState* state) {
    if (!state) return;
    memset(state, 0, sizeof *state);
    // Two, as if CR LF had just been seen: a dot in the very first byte then counts as leading,
    // and an empty message is complete after `.` CR LF.
    state->matched = kLineStart;
}

// Index of the next CR at or after `from`, or `length`.
static int next_cr(const char* data, int from, int length) {
    const void* cr = memchr(data + from, '\r', (size_t)(length - from));
    return cr ? (int)((const char*)cr - data) : length;
}

static int continues_terminator(const CopyFilterState* state, char c) {
    // A finished message leaves 5 here, which no byte continues. A state reused for another
    // message must be initialised again, or a dot in its first byte would not count as leading.
    return state->matched >= 0 && state->matched < kTerminatorLength && c == kTerminator[state->matched];
}

int emq_filter_pass(CopyFilterState* state) {
    state->out = state->used = 0;
    if (state->length <= 0) return -1;
    const char* data = state->data;
    int length = state->length;
    int i = 0;
    while (i < length) {
        if (!continues_terminator(state, data[i])) {
            // The mismatching byte may itself be a CR. It is looked at again with `matched` at 0,
            // so CR CR LF still matches from the second CR.
            state->matched = 0;
            int cr = next_cr(data, i, length);
            state->offset += cr - i;
            i = cr;
            continue;
        }
        // At a line start, `..x` CR LF adds 0 for the first dot, 2 for `.x` and 2 for the line
        // end: 4, the size without the stuffed dot.
        state->matched++;
        state->offset++;
        // A dot that begins a line is not counted unless a CR follows it.
        if (state->matched == kAfterDot) state->offset--;
        else if (state->matched == kAfterDotCr) state->offset++;
        i++;
        if (state->matched == kTerminatorLength) {
            state->out = state->used = i;
            return 1;
        }
    }
    state->out = state->used = length;
    return 0;
}

int emq_filter_stuff(CopyFilterState* state) {
    state->out = state->used = 0;
    if (state->length <= 0) {
        int matched = state->matched;
        // Text that ended in CR LF needs 3 more bytes, text that ended in a lone CR needs 4, and
        // other text the full 5.
        if (matched < 0 || matched > kLineStart) matched = 0;
        state->data = kTerminator + matched;
        state->out = kTerminatorLength - matched;
        return 1;
    }
    const char* data = state->data;
    int length = state->length;
    int i = 0;
    while (i < length) {
        if (state->matched == kLineStart && data[i] == '.') {
            // Written now and read again as the first byte of the next call: it goes out twice.
            state->out = i + 1;
            state->used = i;
            // For `a` CR LF `.b`, 4 bytes go out and 3 are used. The next call meets the dot with
            // `matched` at 0 and copies it as ordinary text; without this reset it would be
            // doubled again and again.
            state->matched = 0;
            return 0;
        }
        if (!continues_terminator(state, data[i])) {
            state->matched = 0;
            int cr = next_cr(data, i, length);
            state->offset += cr - i;
            i = cr;
            continue;
        }
        state->matched++;
        state->offset++;
        i++;
    }
    state->out = state->used = length;
    return 0;
}

int emq_filter_unstuff(CopyFilterState* state) {
    static const char kHeldCr[] = "\r";
    state->out = state->used = 0;
    if (state->length <= 0) return -1;
    const char* data = state->data;
    int length = state->length;
    if (state->matched == kAfterDotCr) {
        // A CR held back at the end of the previous block.
        if (data[0] == '\n') {
            state->used = 1;
            state->offset += 1;
            state->matched = kTerminatorLength;
            return 1;
        }
        // The CR was consumed by an earlier call and is gone from the block, so it is written from
        // a constant with nothing used. The current byte waits for the next call.
        state->data = kHeldCr;
        state->out = 1;
        state->matched = 0;
        return 0;
    }
    int i = 0;
    while (i < length) {
        char c = data[i];
        if (state->matched == kLineStart && c == '.') {
            state->out = i;
            state->used = i + 1;
            state->offset += state->used;
            state->matched = kAfterDot;
            return 0;
        }
        if (state->matched == kAfterDot) {
            if (c == '\r') {
                if (i > 0) {
                    state->out = state->used = i;
                    state->offset += i;
                    return 0;
                }
                // Whether LF follows is not known yet, so the CR is consumed but not written.
                if (i + 1 >= length) {
                    state->used = 1;
                    state->offset += 1;
                    state->matched = kAfterDotCr;
                    return 0;
                }
                if (data[i + 1] == '\n') {
                    state->used = 2;
                    state->offset += 2;
                    state->matched = kTerminatorLength;
                    return 1;
                }
                state->data = kHeldCr;
                state->out = 1;
                state->used = 1;
                state->offset += 1;
                state->matched = 0;
                return 0;
            }
            // The dropped dot was stuffing, not the terminator. In `..x` the second dot lands here
            // and is kept as text.
            state->matched = 0;
        }
        if (continues_terminator(state, c)) {
            state->matched++;
            i++;
            continue;
        }
        state->matched = 0;
        i = next_cr(data, i, length);
    }
    state->out = state->used = length;
    // Early returns have already added their own bytes; this counts a block that ran to its end.
    state->offset += length;
    return 0;
}
