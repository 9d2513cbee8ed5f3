/*
 * Implements line reading, buffered writing and file positioning for a Connection on top of its
 * driver. Input blocks land in `in`, are shown to the input taps and are cut into lines in place;
 * output gathers in `out` and leaves through emq_conn_send, which shows the output taps what the
 * driver accepted. emq_conn_init must run first, since it sets the capacities and offsets the rest
 * relies on. The formatting and base64 calls do not flush, so callers make room with
 * emq_conn_flush beforehand. A recorded time-out or read error stops further reads, but complete
 * lines already buffered are still served.
 */
#include "agent/conn/connection.h"

#include <stdio.h>
#include <string.h>

#include "agent/auth/base64.h"
#include "agent/conn/conn_clock.h"
#include "agent/conn/header_tap.h"

int emq_conn_init(Connection* conn) {
    if (!conn) return -1;
    conn->driver = NULL;
    conn->status = 0;
    conn->nameSize = CONN_NAME_SIZE;
    memset(conn->name, 0, sizeof conn->name);
    conn->created = emq_conn_clock();
    conn->handle = -1;
    conn->mode = CONN_CLOSED;
    conn->inputTaps = NULL;
    conn->outputTaps = NULL;
    conn->out[0] = 0;
    conn->outCap = CONN_BUFFER_SIZE;
    conn->outUsed = 0;
    conn->in[0] = 0;
    conn->inCap = CONN_BUFFER_SIZE;
    conn->inFilled = 0;
    conn->line = NULL;
    conn->inConsumed = 0;
    return 0;
}

int emq_conn_close(Connection* conn) {
    if (!conn) return -1;
    // Pending output is not flushed here; a caller that needs it sent must flush first.
    if (conn->driver && conn->mode != CONN_CLOSED) return conn->driver->close(conn);
    return 0;
}

// Moves the unconsumed input to the start of `in`.
static void compact_input(Connection* conn) {
    // With 100 bytes filled and 60 consumed, the last 40 move to the front and inFilled becomes
    // 40. This overwrites the text `line` points to, so callers clear `line` first.
    if (conn->inConsumed <= 0) return;
    int rest = conn->inFilled - conn->inConsumed;
    if (rest > 0) {
        memmove(conn->in, conn->in + conn->inConsumed, (size_t)rest);
        conn->inFilled = rest;
    } else {
        conn->inFilled = 0;
    }
    conn->inConsumed = 0;
}

// One driver read into the free part of `in`; the taps see every block read.
static int read_more(Connection* conn) {
    if (!conn->driver || !conn->driver->read) {
        conn->status |= CONN_READ_ERROR;
        return -1;
    }
    char* at = conn->in + conn->inFilled;
    int count = conn->driver->read(conn, at, conn->inCap - conn->inFilled);
    // A count beyond the space offered would push inFilled past the buffer.
    if (count > conn->inCap - conn->inFilled) count = conn->inCap - conn->inFilled;
    if (count > 0) {
        if (conn->inputTaps) emq_tap_feed(conn->inputTaps, 0, at, count);
        conn->inFilled += count;
    }
    return count;
}

// Searches the buffered input first and reads only when it holds no LF. The line stays in `in` and
// is valid only until the next call that reads or resets input.
int emq_conn_read_line(Connection* conn) {
    if (!conn) return -1;
    conn->status &= ~(uint32_t)CONN_TOO_LONG;
    conn->line = NULL;
    for (;;) {
        if (conn->inConsumed < conn->inFilled) {
            char* start = conn->in + conn->inConsumed;
            char* lf = (char*)memchr(start, '\n', (size_t)(conn->inFilled - conn->inConsumed));
            if (lf) {
                // The test against `start` keeps a lone LF from looking at the byte before the
                // line; it gives an empty line.
                if (lf > start && lf[-1] == '\r') lf[-1] = 0;
                *lf = 0;
                conn->line = start;
                conn->inConsumed = (int32_t)(lf - conn->in) + 1;
                // Rewinding only resets the offsets; the bytes stay, so `line` remains readable
                // and the next read gets the whole buffer.
                if (conn->inConsumed >= conn->inFilled) conn->inConsumed = conn->inFilled = 0;
                return 0;
            }
        }
        if (conn->inConsumed == 0 && conn->inFilled >= conn->inCap) {
            // One unfinished line fills the whole buffer; it holds no terminator.
            conn->status |= CONN_TOO_LONG;
            // Its length is inFilled. Nothing is consumed, so further calls end here again until
            // emq_conn_reset_input drops the text.
            conn->line = conn->in;
            return -1;
        }
        conn->line = NULL;
        compact_input(conn);
        if (conn->inFilled >= conn->inCap) return -1;
        if (conn->status & (CONN_TIMEOUT | CONN_READ_ERROR)) return -1;
        // At end of file an unfinished last line is not returned: `line` stays NULL and the bytes
        // remain in `in`.
        if (read_more(conn) <= 0) return -1;
    }
}

int emq_conn_fill(Connection* conn) {
    if (!conn) return -1;
    conn->line = NULL;
    compact_input(conn);
    if (conn->inFilled >= conn->inCap) return 0;
    if (conn->status & (CONN_TIMEOUT | CONN_READ_ERROR)) return -1;
    return read_more(conn);
}

void emq_conn_reset_input(Connection* conn) {
    if (!conn) return;
    conn->inFilled = 0;
    conn->inConsumed = 0;
    conn->line = NULL;
    // CONN_TIMEOUT and CONN_WRITE_ERROR stay set, so a connection that timed out still refuses to
    // read.
    conn->status &= ~(uint32_t)(CONN_EOF | CONN_READ_ERROR | CONN_TOO_LONG);
}

// Bypasses `out`, so text still pending there would go out after this block unless it is flushed
// first.
int emq_conn_send(Connection* conn, const char* data, int length) {
    if (!conn) return -1;
    if (!conn->driver || !conn->driver->write) {
        conn->status |= CONN_WRITE_ERROR;
        return -1;
    }
    int count = conn->driver->write(conn, data, length);
    if (count > length) count = length;
    if (count > 0 && conn->outputTaps) emq_tap_feed(conn->outputTaps, 0, data, count);
    return count;
}

int emq_conn_flush(Connection* conn, int minFree) {
    if (!conn || (conn->status & CONN_WRITE_ERROR)) return -1;
    // More than the whole buffer can never become free, so larger requests mean a full flush.
    if (minFree == -1 || minFree > conn->outCap) minFree = conn->outCap;
    // The pending text can then be read as a string, also after it was sent.
    if (conn->outUsed < conn->outCap) conn->out[conn->outUsed] = 0;
    // With 1000 of 1300 bytes used, a request for 300 sends nothing and returns 300; a request for
    // 500 sends all pending text and returns 1300.
    while (conn->outCap - conn->outUsed < minFree) {
        int count = emq_conn_send(conn, conn->out, conn->outUsed);
        // A driver never writes nothing of a block that is not empty; treat it as failure
        // rather than loop forever.
        if (count <= 0) return -1;
        int rest = conn->outUsed - count;
        // After a partial write the unsent tail moves to the front, keeping the byte order.
        if (rest > 0) memmove(conn->out, conn->out + count, (size_t)rest);
        conn->outUsed = rest;
    }
    return conn->outCap - conn->outUsed;
}

int emq_conn_write(Connection* conn, const char* data, int length) {
    if (!conn || (conn->status & CONN_WRITE_ERROR) || length < 0) return -1;
    if (length == 0) return 0;
    int room = conn->outCap - conn->outUsed;
    // With 1000 of 1300 bytes used, 300 more are copied and fill the buffer, while 301 force a
    // flush and are then buffered alone. A block of 1300 or more meeting an empty buffer skips the
    // copy and goes straight to the driver.
    if (length < room || (length == room && conn->outUsed > 0)) {
        memcpy(conn->out + conn->outUsed, data, (size_t)length);
        conn->outUsed += length;
        return length;
    }
    if (conn->outUsed > 0 && emq_conn_flush(conn, -1) < 0) return -1;
    if (length < conn->outCap) {
        memcpy(conn->out, data, (size_t)length);
        conn->outUsed = length;
        return length;
    }
    int count = emq_conn_send(conn, data, length);
    // On this direct path the count may be short if the driver took less; the rest is not
    // buffered.
    return count < 0 ? -1 : count;
}

int emq_conn_putc(Connection* conn, int ch) {
    char c = (char)ch;
    return emq_conn_write(conn, &c, 1);
}

int emq_conn_puts(Connection* conn, const char* text) {
    if (!text) return -1;
    return emq_conn_write(conn, text, (int)strlen(text));
}

int emq_conn_vprintf(Connection* conn, const char* format, va_list args) {
    if (!conn || !format) return -1;
    int room = conn->outCap - conn->outUsed;
    if (room < 0 || room > CONN_BUFFER_SIZE) return -1;
    // Formatted aside first: a text that fills the free part exactly fits, although its
    // terminator would not.
    char text[CONN_BUFFER_SIZE + 1];
    int length = vsnprintf(text, sizeof text, format, args);
    // vsnprintf returns the length the full text needs, so a cut text shows up here and `out` is
    // left unchanged.
    if (length < 0 || length > room) return -1;
    memcpy(conn->out + conn->outUsed, text, (size_t)length);
    conn->outUsed += length;
    // The terminator is not counted in outUsed; the next append overwrites it.
    if (conn->outUsed < conn->outCap) conn->out[conn->outUsed] = 0;
    return 0;
}

int emq_conn_printf(Connection* conn, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = emq_conn_vprintf(conn, format, args);
    va_end(args);
    return result;
}

int emq_conn_base64(Connection* conn, const void* data, int length) {
    if (!conn) return -1;
    int result = emq_base64_encode(conn->out + conn->outUsed, conn->outCap - conn->outUsed, data, length);
    // Only a positive length advances outUsed, so a failed encoding adds nothing to the pending
    // output.
    if (result > 0) conn->outUsed += result;
    return result;
}

int emq_conn_base64_str(Connection* conn, const char* text) {
    if (!conn) return -1;
    int result = emq_base64_encode_str(conn->out + conn->outUsed, conn->outCap - conn->outUsed,
                                       text ? text : "");
    if (result > 0) conn->outUsed += result;
    return result;
}

int emq_conn_seek(Connection* conn, const int64_t* position) {
    if (!conn || !conn->driver || !conn->driver->seek || !position) return -1;
    int64_t where = *position;
    // Buffers are dropped only after the driver has moved; a failed seek keeps them. Pending
    // output is discarded, not written, so flush before seeking if it matters.
    if (conn->driver->seek(conn, NULL, &where) < 0) return -1;
    emq_conn_reset_input(conn);
    conn->outUsed = 0;
    return 0;
}

int emq_conn_tell(Connection* conn, int64_t* position) {
    if (!conn || !conn->driver || !conn->driver->seek || !position) return -1;
    int64_t where = 0;
    if (conn->driver->seek(conn, &where, NULL) < 0) return -1;
    if (conn->mode == CONN_FILE_WRITE) {
        where += conn->outUsed;
    } else {
        // The driver's position is ahead of the reader by what is still buffered: at 1300 with
        // 1300 filled and 200 consumed, 1100 are unread and the result is 200.
        int unread = conn->inFilled - conn->inConsumed;
        if (unread > 0) where -= unread;
        if (where < 0) where = 0;
    }
    *position = where;
    return 0;
}
