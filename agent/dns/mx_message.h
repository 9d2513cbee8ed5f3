// MX query and answer messages: building the query, recognising its reply, reading the answer.
// Pure byte work over caller-owned buffers.
#pragma once

#include "agent/dns/mx_lookup.h"

#include <stdint.h>

enum {
    EMQ_DNS_HEADER_SIZE = 12,
    EMQ_DNS_MESSAGE_SIZE = 4096,  // the most of an answer that is read
    EMQ_DNS_TYPE_MX = 15,
    EMQ_DNS_CLASS_IN = 1,
};

// Writes the MX query for domain with the identifier id (standard query, recursion desired, one
// question of type MX, class IN). Returns its length, or -1 when the domain is not a valid name
// (a label over 63 bytes, a name over 255 bytes, a bad escape) or size is too small.
int emq_mx_build_query(const char* domain, uint16_t id, unsigned char* query, int size);

// Whether reply answers query: the same identifier, the response flag set, and exactly one
// question equal to the query's (name compared without regard to ASCII case, type and class).
bool emq_mx_reply_matches(const unsigned char* query, int queryLength,
                          const unsigned char* reply, int replyLength);

// Reads an answer of length bytes (nothing beyond is touched) into at most capacity rows of
// hosts. Returns the rows filled, or EMQ_MX_NONE or EMQ_MX_BAD_ANSWER.
int emq_mx_parse_answer(const unsigned char* reply, int length, MxHost* hosts, int capacity);
