// A connection fed from the fuzz input for the native fuzz targets: reads take at most `chunk`
// bytes of the input at a time, writes are kept (up to 1 MiB) for the target to look at.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "agent/conn/connection.h"

struct FuzzSource {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t chunk;
    std::string written;
};

inline FuzzSource* fuzz_source_of(Connection* conn)
{
    return reinterpret_cast<FuzzSource*>(static_cast<intptr_t>(conn->handle));
}

inline int fuzz_no_close(Connection* conn)
{
    conn->mode = CONN_CLOSED;
    return 0;
}

inline int fuzz_source_read(Connection* conn, char* buffer, int size)
{
    FuzzSource* s = fuzz_source_of(conn);
    conn->status &= ~(uint32_t)(CONN_EOF | CONN_READ_ERROR);
    size_t n = s->size - s->at;
    if (n > s->chunk) n = s->chunk;
    if (n > (size_t)size) n = (size_t)size;
    if (n == 0) {
        conn->status |= CONN_EOF;
        return 0;
    }
    memcpy(buffer, s->data + s->at, n);
    s->at += n;
    return (int)n;
}

inline int fuzz_sink_write(Connection* conn, const char* data, int size)
{
    FuzzSource* s = fuzz_source_of(conn);
    conn->status &= ~(uint32_t)CONN_WRITE_ERROR;
    if (s->written.size() < (1u << 20)) s->written.append(data, (size_t)size);
    return size;
}
