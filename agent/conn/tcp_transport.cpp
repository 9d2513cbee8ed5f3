// TCP transport. The socket stays blocking; every receive and send is preceded by a wait of
// 3-second selects that gives up on the agent's stop flag, after more than 60 seconds of
// silence, or at any silence once the connection is older than 30 minutes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdlib.h>
#include <string.h>

#include "agent/conn/conn_clock.h"
#include "agent/conn/transports.h"
#include "agent/service/engine.h"

static int tcp_close(Connection* conn);
static int tcp_read(Connection* conn, char* buffer, int size);
static int tcp_write(Connection* conn, const char* data, int size);

const ConnDriver emq_tcp_driver[1] = {{tcp_close, tcp_read, tcp_write, NULL}};

enum { kHostMax = 127, kWaitReadable = 1, kWaitWritable = 2 };

int emq_tcp_wait(Connection* conn, int direction) {
    if (direction != kWaitReadable && direction != kWaitWritable) {
        conn->status |= CONN_TIMEOUT;
        return 0;
    }
    SOCKET sock = (SOCKET)conn->handle;
    unsigned silence = 0;
    for (;;) {
        if (stopRequested || silence > EMQ_TCP_SILENCE_SECONDS) break;
        fd_set set;
        FD_ZERO(&set);
        FD_SET(sock, &set);
        struct timeval wait = {EMQ_TCP_SELECT_SECONDS, 0};
        int ready = select(0, direction == kWaitReadable ? &set : NULL,
                           direction == kWaitWritable ? &set : NULL, NULL, &wait);
        if (ready == SOCKET_ERROR) {
            conn->status |= direction == kWaitReadable ? CONN_READ_ERROR : CONN_WRITE_ERROR;
            return 0;
        }
        if (ready == 0) {
            uint32_t ageSeconds = (emq_conn_clock() - conn->created) / 1000u;
            if (ageSeconds > EMQ_TCP_MAX_AGE_SECONDS) break;
            silence += EMQ_TCP_SELECT_SECONDS;
            continue;
        }
        return direction;
    }
    conn->status |= CONN_TIMEOUT;
    return 0;
}

static int tcp_read(Connection* conn, char* buffer, int size) {
    conn->status &= ~(uint32_t)(CONN_EOF | CONN_READ_ERROR);
    if (size <= 0) return 0;
    if (!emq_tcp_wait(conn, kWaitReadable)) return -1;
    int count = recv((SOCKET)conn->handle, buffer, size, 0);
    if (count > 0) return count;
    if (count == 0) {
        conn->status |= CONN_EOF;
        return -1;
    }
    // A broken socket also refuses every further write.
    conn->status |= CONN_READ_ERROR | CONN_TOO_LONG | CONN_WRITE_ERROR;
    return -1;
}

static int tcp_write(Connection* conn, const char* data, int size) {
    conn->status &= ~(uint32_t)CONN_WRITE_ERROR;
    if (size <= 0) return 0;
    int done = 0;
    while (done < size) {
        if (!emq_tcp_wait(conn, kWaitWritable)) return -1;
        int count = send((SOCKET)conn->handle, data + done, size - done, 0);
        if (count == SOCKET_ERROR || count == 0) {
            conn->status |= CONN_WRITE_ERROR;
            return -1;
        }
        done += count;
    }
    return size;
}

static int tcp_close(Connection* conn) {
    if (conn->mode == CONN_CLOSED) return 0;
    int result = closesocket((SOCKET)conn->handle);
    conn->mode = CONN_CLOSED;
    return result;
}

// Port text: a whole unsigned decimal number from 1 to 65535, else a TCP service name.
// Host byte order; 0 when there is none.
static unsigned short resolve_port(const char* text) {
    if (!text || !*text) return 0;
    char* end = NULL;
    unsigned long value = strtoul(text, &end, 10);
    if (text[0] >= '0' && text[0] <= '9' && end && *end == 0 && value >= 1 && value <= 65535)
        return (unsigned short)value;
    struct servent* service = getservbyname(text, "tcp");
    return service ? ntohs((unsigned short)service->s_port) : 0;
}

int emq_tcp_connect(Connection* conn, const char* hostSpec, const char* defaultPort) {
    if (emq_conn_init(conn) < 0 || !hostSpec) return -1;
    char host[kHostMax + 1];
    const char* portText = defaultPort;
    const char* colon = strchr(hostSpec, ':');
    size_t hostLength = strlen(hostSpec);
    if (colon && colon != hostSpec && colon[1] != 0) {
        hostLength = (size_t)(colon - hostSpec);
        portText = colon + 1;
    }
    if (hostLength > kHostMax) hostLength = kHostMax;
    memcpy(host, hostSpec, hostLength);
    host[hostLength] = 0;

    unsigned short port = resolve_port(portText);
    if (port == 0) return -1;

    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr(host);
    if (address.sin_addr.s_addr == INADDR_NONE) {
        struct hostent* entry = gethostbyname(host);
        if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0])
            return -1;
        memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
    }

    SOCKET sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock == INVALID_SOCKET) return -1;
    // The client hands over whole commands and waits for each reply: with Nagle's algorithm
    // the tail of a block would wait for the peer's delayed acknowledgement of its head.
    BOOL noDelay = TRUE;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, (const char*)&noDelay, sizeof noDelay);
    if (connect(sock, (struct sockaddr*)&address, sizeof address) == SOCKET_ERROR) {
        int error = WSAGetLastError();
        closesocket(sock);
        WSASetLastError(error);
        return -1;
    }
    size_t nameLength = strlen(hostSpec);
    if (nameLength > (size_t)conn->nameSize - 1) nameLength = (size_t)conn->nameSize - 1;
    memcpy(conn->name, hostSpec, nameLength);
    conn->name[nameLength] = 0;
    conn->mode = CONN_SOCKET;
    conn->handle = (int64_t)sock;
    conn->driver = emq_tcp_driver;
    return 0;
}
