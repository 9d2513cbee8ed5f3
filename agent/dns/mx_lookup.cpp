// The MX lookup over UDP: one socket connected to the name server, the query resent at every
// silent step, the stop flag looked at between steps.
#include <winsock2.h>
#include <windows.h>
#include <ntsecapi.h>

#include "agent/dns/mx_lookup.h"
#include "agent/dns/mx_message.h"
#include "agent/net/winsock_start.h"
#include "agent/service/engine.h"

#include <string.h>

namespace {

enum {
    DNS_PORT = 53,
    QUERY_SIZE = 512,
    STEP_MS = 3000,
    SILENCE_MS = 60000,
};

// A fresh identifier from the system's random source, so that a reply cannot be forged by
// guessing it. False when the source fails.
bool random_id(uint16_t* id) {
    unsigned char bytes[2];
    if (!RtlGenRandom(bytes, sizeof bytes))
        return false;
    *id = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return true;
}

// Waits up to ms for the socket to become readable: 1 readable, 0 time-out, -1 error.
int wait_readable(SOCKET s, ULONGLONG ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval timeout;
    timeout.tv_sec = static_cast<long>(ms / 1000);
    timeout.tv_usec = static_cast<long>((ms % 1000) * 1000);
    int ready = select(0, &readable, nullptr, nullptr, &timeout);
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

// Sends the query and waits for its reply, one step at a time; parses the reply that matches.
int exchange(SOCKET s, const unsigned char* query, int queryLength, MxHost* hosts, int capacity,
             unsigned stepMs, unsigned silenceMs) {
    unsigned char answer[EMQ_DNS_MESSAGE_SIZE];
    ULONGLONG silent = 0;
    for (;;) {
        if (silent > silenceMs)
            return EMQ_MX_NO_ANSWER;
        if (send(s, reinterpret_cast<const char*>(query), queryLength, 0) != queryLength)
            return EMQ_MX_NO_ANSWER;

        const ULONGLONG stepEnd = GetTickCount64() + stepMs;
        for (;;) {
            ULONGLONG now = GetTickCount64();
            if (now >= stepEnd)
                break;
            int ready = wait_readable(s, stepEnd - now);
            if (ready < 0)
                return EMQ_MX_NO_ANSWER;
            if (ready == 0)
                break;
            memset(answer, 0, sizeof answer);
            int received = recv(s, reinterpret_cast<char*>(answer), sizeof answer, 0);
            if (received == SOCKET_ERROR) {
                // A datagram larger than any answer we asked for is not our reply.
                if (WSAGetLastError() == WSAEMSGSIZE)
                    continue;
                return EMQ_MX_NO_ANSWER;
            }
            if (emq_mx_reply_matches(query, queryLength, answer, received))
                return emq_mx_parse_answer(answer, received, hosts, capacity);
            // Anything else (a stray or forged datagram) is dropped and the wait goes on.
        }
        silent += stepMs;
        if (stopRequested)
            return EMQ_MX_NO_ANSWER;
    }
}

int lookup(const char* nameServer, const unsigned char* query, int queryLength, MxHost* hosts,
           int capacity, unsigned stepMs, unsigned silenceMs) {
    unsigned long address = inet_addr(nameServer);
    if (address == INADDR_NONE)
        return EMQ_MX_NO_ANSWER;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return EMQ_MX_NO_ANSWER;
    sockaddr_in server;
    memset(&server, 0, sizeof server);
    server.sin_family = AF_INET;
    server.sin_port = htons(DNS_PORT);
    server.sin_addr.s_addr = address;
    int result = EMQ_MX_NO_ANSWER;
    if (connect(s, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0 && !stopRequested)
        result = exchange(s, query, queryLength, hosts, capacity, stepMs, silenceMs);
    closesocket(s);
    return result;
}

} // namespace

int emq_mx_lookup_paced(const char* nameServer, const char* domain, MxHost* hosts, int capacity,
                        unsigned stepMs, unsigned silenceMs) {
    if (nameServer == nullptr || nameServer[0] == '\0' || domain == nullptr || domain[0] == '\0' ||
        hosts == nullptr || capacity <= 0)
        return EMQ_MX_BAD_ARGUMENT;

    if (stepMs == 0)
        stepMs = 1;
    uint16_t id;
    unsigned char query[QUERY_SIZE];
    if (!random_id(&id))
        return EMQ_MX_NO_ANSWER;
    int queryLength = emq_mx_build_query(domain, id, query, sizeof query);
    if (queryLength < 0)
        return EMQ_MX_NO_ANSWER;

    // Lookups run on many session threads at once, each with its own start-up and clean-up:
    // those must not race for the process's start-up count (see winsock_start.h).
    WSADATA wsa;
    if (emq_winsock_start(MAKEWORD(2, 2), &wsa) != 0)
        return EMQ_MX_NO_ANSWER;
    int result = lookup(nameServer, query, queryLength, hosts, capacity, stepMs, silenceMs);
    emq_winsock_stop();
    return result;
}

int emq_mx_lookup(const char* nameServer, const char* domain, MxHost* hosts, int capacity) {
    return emq_mx_lookup_paced(nameServer, domain, hosts, capacity, STEP_MS, SILENCE_MS);
}
