// Buffered connection: every byte the agent exchanges with a server or a queue file passes
// through one of these records. Fixed buffers, no allocation; the transport is a driver table.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// printf-style checking of format arguments (mingw's printf understands the C99 formats).
#if defined(__MINGW32__)
#define EMQ_CONN_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define EMQ_CONN_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define EMQ_CONN_PRINTF(f, a)
#endif

struct HeaderTap;
typedef struct Connection Connection;

// Status bits; the cause of a failed operation. See emq_conn_read_line for who clears which.
enum {
    CONN_TIMEOUT = 1,
    CONN_EOF = 2,
    CONN_READ_ERROR = 4,
    CONN_TOO_LONG = 8,
    CONN_WRITE_ERROR = 16,
};

// Values of `mode`.
enum {
    CONN_CLOSED = 0,
    CONN_FILE_READ = 1,
    CONN_FILE_WRITE = 2,
    CONN_SOCKET = 3,
};

enum {
    CONN_NAME_SIZE = 48,
    CONN_BUFFER_SIZE = 1300,
};

// The transport's operations.
typedef struct ConnDriver {
    // Closes the handle, sets CONN_CLOSED; the system close's result, 0 when nothing was open.
    int (*close)(Connection* conn);
    // At most `size` bytes: the count (> 0), 0 (file at its end, CONN_EOF), or -1.
    int (*read)(Connection* conn, char* buffer, int size);
    // The whole block: `size`, or -1 with CONN_WRITE_ERROR or CONN_TIMEOUT.
    int (*write)(Connection* conn, const char* data, int size);
    // Optional. Moves to *positionIn (-1: end of file) when given, reports the position in
    // *positionOut when given. 0 or -1.
    int (*seek)(Connection* conn, int64_t* positionOut, const int64_t* positionIn);
} ConnDriver;

struct Connection {
    const ConnDriver* driver;      // none while empty
    uint32_t status;               // CONN_* status bits
    int32_t nameSize;              // CONN_NAME_SIZE
    char name[CONN_NAME_SIZE];     // peer name for log lines
    uint32_t created;              // tick count (ms) at initialisation
    int64_t handle;                // socket or run-time library file descriptor
    int32_t mode;                  // CONN_CLOSED .. CONN_SOCKET
    struct HeaderTap* inputTaps;   // fed every block the driver reads
    struct HeaderTap* outputTaps;  // fed every block the driver writes
    char out[CONN_BUFFER_SIZE];    // pending output
    int32_t outCap;
    int32_t outUsed;
    char in[CONN_BUFFER_SIZE];     // input read from the driver
    int32_t inCap;
    int32_t inFilled;
    char* line;                    // current line inside `in`, NUL-terminated, or none
    int32_t inConsumed;            // offset of the first byte after the current line
};

int emq_conn_init(Connection* conn);
int emq_conn_close(Connection* conn);

// 0 with `line` set, or -1 (see the status bits). A line ends at LF; one CR before it is dropped.
int emq_conn_read_line(Connection* conn);
// Reads once into the free part of `in`: bytes added, 0 when there is no room, or the
// driver's 0 / -1; -1 at once when a time-out or read error is already set.
int emq_conn_fill(Connection* conn);
// Forgets all buffered input; clears CONN_EOF, CONN_READ_ERROR and CONN_TOO_LONG.
void emq_conn_reset_input(Connection* conn);

// Flushes until `minFree` bytes of `out` are free (-1: everything); the free space, or -1.
int emq_conn_flush(Connection* conn, int minFree);
int emq_conn_write(Connection* conn, const char* data, int length);
int emq_conn_putc(Connection* conn, int ch);
int emq_conn_puts(Connection* conn, const char* text);
// Formats into the free part of `out`, never flushing: 0, or -1 when the text does not fit.
int emq_conn_printf(Connection* conn, const char* format, ...) EMQ_CONN_PRINTF(2, 3);
int emq_conn_vprintf(Connection* conn, const char* format, va_list args);
// Base64 of the data into the free part of `out`: the length added, or -1 when it does not fit.
int emq_conn_base64(Connection* conn, const void* data, int length);
int emq_conn_base64_str(Connection* conn, const char* text);
// Hands a block straight to the driver (output taps fed); the driver's result.
int emq_conn_send(Connection* conn, const char* data, int length);

// Files only. `*position` -1 means end of file. Seek drops buffered input and pending output.
int emq_conn_seek(Connection* conn, const int64_t* position);
// Pending output counts as written, unread buffered input as not read.
int emq_conn_tell(Connection* conn, int64_t* position);

#ifdef __cplusplus
}
#endif
