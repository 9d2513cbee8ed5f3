// Builders for DNS messages in tests, written without the code under test.
#pragma once

#include "tests/dnsname/wire_bytes.h"

#include <stdint.h>
#include <string>
#include <vector>

// A two-byte compression pointer to offset.
Bytes pointer_to(unsigned offset);

Bytes header(unsigned id, unsigned flags, unsigned questions, unsigned answers);
Bytes question(const Bytes& name, unsigned type = 15, unsigned klass = 1);
// A resource record; the data length is that of data.
Bytes record(const Bytes& owner, unsigned type, const Bytes& data, unsigned klass = 1, uint32_t ttl = 300);
Bytes mx_data(unsigned preference, const Bytes& exchange);
// An MX record owned by the question name (a pointer to offset 12).
Bytes mx_record(unsigned preference, const std::string& exchange);

// A reply to query: its identifier and question, flags QR RD RA and rcode, the given answer
// records (the answer count is their number unless given).
Bytes reply_to(const Bytes& query, const std::vector<Bytes>& answers, unsigned rcode = 0,
               int answerCount = -1, unsigned extraFlags = 0);

// The query for domain as the agent sends it, with identifier id.
Bytes query_for(const std::string& domain, unsigned id);

unsigned read16(const Bytes& b, size_t at);
