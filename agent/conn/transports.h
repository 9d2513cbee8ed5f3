// The three transports of a Connection: TCP socket, file opened for reading, file opened for
// writing (which answers every read with the reply line its opener put into `in`).
#pragma once

#include "agent/conn/connection.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const ConnDriver emq_tcp_driver[1];
extern const ConnDriver emq_file_read_driver[1];
extern const ConnDriver emq_file_write_driver[1];

// Limits of one socket wait.
enum {
    EMQ_TCP_SELECT_SECONDS = 3,
    EMQ_TCP_SILENCE_SECONDS = 60,
    EMQ_TCP_MAX_AGE_SECONDS = 1800,
};

// Connects to "host" or "host:port" (the default port applies otherwise): 0, or -1 with the
// connect's Winsock error left as the thread's last error.
int emq_tcp_connect(Connection* conn, const char* hostSpec, const char* defaultPort);

// Opens `path`, mode CONN_FILE_READ (1) or CONN_FILE_WRITE (2, created or truncated), binary,
// denying sharing: 0, or -1 with errno kept.
int emq_file_open(Connection* conn, int mode, const char* path);
// Puts the connection over a descriptor the caller opened; it belongs to the connection from
// then on (on success only). `path` gives the name. 0, or -1.
int emq_file_attach(Connection* conn, int fd, int mode, const char* path);

// True when the connection talks to a network peer.
static inline int emq_conn_is_network(const Connection* conn) {
    return conn && conn->driver == emq_tcp_driver;
}

// One socket wait before a receive (direction 1) or a send (2): the direction when the socket
// is ready; 0 when the wait gave up (CONN_TIMEOUT: stop flag, silence, age) or select failed.
int emq_tcp_wait(Connection* conn, int direction);

#ifdef __cplusplus
}
#endif
