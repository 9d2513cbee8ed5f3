// The agent's own resolver for mail exchangers: one MX query over UDP port 53 to one name server,
// the answer turned into host names sorted by preference. No address records, no CNAME chasing,
// no TCP fallback. No platform headers here, so the message code can be built anywhere.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    EMQ_MX_NAME_SIZE = 128,  // bytes of MxHost::hostName, NUL included
    EMQ_MX_MAX_HOSTS = 128,  // rows a delivery asks for
};

// One mail exchanger.
typedef struct MxHost {
    char hostName[EMQ_MX_NAME_SIZE];  // exchange as text without a trailing dot; "" for the root
    int32_t preference;               // 0 to 65535
} MxHost;

// What emq_mx_lookup returns besides a count n > 0 of rows filled.
enum {
    EMQ_MX_NONE = 0,           // answered without a mail exchanger: no answer records, or a
                               // response code other than 0 and 2 (name error, refused, ...)
    EMQ_MX_BAD_ARGUMENT = -1,  // no name server text, no domain, no result array or capacity
    EMQ_MX_NO_ANSWER = -3,     // query not built, socket/connect/send/select/receive failure,
                               // more than 60 seconds without an answer, or stopRequested set
    EMQ_MX_BAD_ANSWER = -4,    // server failure (code 2), a malformed name or record, or an
                               // answer record that is not MX
};

// Looks up the mail exchangers of domain at nameServer (a dotted IPv4 address, no name
// resolution) and fills at most capacity rows of hosts, sorted by preference (equal preferences
// keep the answer's order). Resends the same query every 3 seconds while no answer comes and
// looks at stopRequested at each of those steps. Only a reply that carries the query's random
// identifier, the response flag and the same question counts; other datagrams are ignored.
int emq_mx_lookup(const char* nameServer, const char* domain, MxHost* hosts, int capacity);

// The same with the pacing given: a resend every stepMs, giving up once more than silenceMs of
// steps passed without an answer. emq_mx_lookup is this with 3000 and 60000.
int emq_mx_lookup_paced(const char* nameServer, const char* domain, MxHost* hosts, int capacity,
                        unsigned stepMs, unsigned silenceMs);

#ifdef __cplusplus
}
#endif
