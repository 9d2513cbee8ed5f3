/*
 * Implements the connection driver over a MemoryPeer, whose address travels in the connection's
 * handle. Reads take bytes from input at readAt and writes append to written, while the peer's
 * switches turn either into an error reported through the status bits. The peer must outlive each
 * use of the connection attached to it.
 */
#include "memory_peer.h"

#include <string.h>

#include <algorithm>

static MemoryPeer* peer_of(Connection* conn) {
    return reinterpret_cast<MemoryPeer*>(static_cast<intptr_t>(conn->handle));
}

static int memory_close(Connection* conn) {
    // A repeated close succeeds but is not counted, so closeCalls shows real closes.
    if (conn->mode == CONN_CLOSED) return 0;
    peer_of(conn)->closeCalls++;
    conn->mode = CONN_CLOSED;
    return 0;
}

static int memory_read(Connection* conn, char* buffer, int size) {
    MemoryPeer* peer = peer_of(conn);
    conn->status &= ~(uint32_t)(CONN_EOF | CONN_READ_ERROR);
    peer->readCalls++;
    if (peer->failReads) {
        conn->status |= CONN_READ_ERROR;
        return -1;
    }
    // The smallest limit wins: a request for 100 bytes with a chunk of 4 and 2 bytes left returns
    // 2. Seeking keeps readAt within the input, so the subtraction cannot wrap.
    size_t n = std::min({(size_t)size, peer->chunk, peer->input.size() - peer->readAt});
    if (n == 0) {
        conn->status |= CONN_EOF;
        return peer->socketStyleEnd ? -1 : 0;
    }
    memcpy(buffer, peer->input.data() + peer->readAt, n);
    peer->readAt += n;
    return (int)n;
}

static int memory_write(Connection* conn, const char* data, int size) {
    MemoryPeer* peer = peer_of(conn);
    conn->status &= ~(uint32_t)CONN_WRITE_ERROR;
    peer->writeCalls++;
    // A write that would exceed the limit is refused whole: with 1400 bytes stored and a limit of
    // 1500, writing 200 adds nothing.
    if (peer->failWrites || peer->written.size() + (size_t)size > peer->writeLimit) {
        conn->status |= CONN_WRITE_ERROR;
        return -1;
    }
    peer->written.append(data, (size_t)size);
    return size;
}

static int memory_seek(Connection* conn, int64_t* positionOut, const int64_t* positionIn) {
    MemoryPeer* peer = peer_of(conn);
    bool writing = conn->mode == CONN_FILE_WRITE;
    if (positionIn) {
        size_t end = writing ? peer->written.size() : peer->input.size();
        // Position -1 means the end; other negative positions and those past the end are refused
        // below.
        size_t where = *positionIn == -1 ? end : (size_t)*positionIn;
        if (*positionIn < -1 || where > end) {
            conn->status |= CONN_WRITE_ERROR;
            return -1;
        }
        // Seeking in write mode cuts off what was written after the position, whereas in read mode
        // it moves only the reading place.
        if (writing) peer->written.resize(where);
        else peer->readAt = where;
        if (positionOut) *positionOut = (int64_t)where;
        return 0;
    }
    if (positionOut) *positionOut = (int64_t)(writing ? peer->written.size() : peer->readAt);
    return 0;
}

const ConnDriver memory_driver[1] = {{memory_close, memory_read, memory_write, memory_seek}};
static const ConnDriver memory_driver_no_seek[1] = {{memory_close, memory_read, memory_write, NULL}};

void MemoryPeer::attach(Connection* conn, int mode) {
    // The init comes first so that it cannot undo the fields set below.
    emq_conn_init(conn);
    conn->driver = seekable ? memory_driver : memory_driver_no_seek;
    conn->handle = reinterpret_cast<intptr_t>(this);
    conn->mode = mode;
    strcpy(conn->name, "memory");
}
