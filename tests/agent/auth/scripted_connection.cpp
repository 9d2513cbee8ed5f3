/*
 * Runs a Connection on two strings instead of a socket: reads hand out serverSays from readAt
 * onward, and writes append to clientSent. The constructor installs the driver, whose functions
 * cast the Connection pointer back to the script that holds it.
 */
#include "scripted_connection.h"

#include <string.h>

namespace {

ScriptedConnection* script_of(Connection* conn) { return reinterpret_cast<ScriptedConnection*>(conn); }

int script_close(Connection* conn) {
    conn->mode = CONN_CLOSED;
    return 0;
}

// One server line per read, as a server answering step by step would deliver them.
int script_read(Connection* conn, char* buffer, int size) {
    ScriptedConnection* s = script_of(conn);
    // Clears the flags of an earlier read, so that the status describes this one.
    conn->status &= ~static_cast<uint32_t>(CONN_EOF | CONN_READ_ERROR);
    if (s->readAt >= s->serverSays.size()) {
        conn->status |= CONN_EOF;
        return -1;
    }
    size_t end = s->serverSays.find('\n', s->readAt);
    end = end == std::string::npos ? s->serverSays.size() : end + 1;
    // A line longer than the buffer is delivered over several reads, because readAt advances only
    // by what was copied.
    size_t count = std::min(end - s->readAt, static_cast<size_t>(size));
    memcpy(buffer, s->serverSays.data() + s->readAt, count);
    s->readAt += count;
    return static_cast<int>(count);
}

int script_write(Connection* conn, const char* data, int size) {
    ScriptedConnection* s = script_of(conn);
    conn->status &= ~static_cast<uint32_t>(CONN_WRITE_ERROR);
    // A failed write leaves clientSent unchanged.
    if (s->failWrites) {
        conn->status |= CONN_WRITE_ERROR;
        return -1;
    }
    s->clientSent.append(data, static_cast<size_t>(size));
    return size;
}

const ConnDriver kScriptDriver = {script_close, script_read, script_write, nullptr};

}  // namespace

ScriptedConnection::ScriptedConnection(const std::string& lines) : serverSays(lines) {
    emq_conn_init(&conn);
    conn.driver = &kScriptDriver;
    conn.mode = CONN_SOCKET;
}

void ScriptedConnection::pend(const char* text) { emq_conn_puts(&conn, text); }
