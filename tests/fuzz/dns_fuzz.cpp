// libFuzzer target, built natively: a DNS reply as the agent's MX lookup reads it, and the name
// routines over every name position of it and over the input as a name in text form.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent/dns/mx_message.h"
#include "dnsname/dns_name.h"

namespace {

void check_hosts(const MxHost* hosts, int rows, int capacity)
{
    if (rows > capacity) __builtin_trap();
    for (int k = 0; k < rows; ++k) {
        if (strnlen(hosts[k].hostName, EMQ_MX_NAME_SIZE) >= EMQ_MX_NAME_SIZE) __builtin_trap();
        if (hosts[k].preference < 0 || hosts[k].preference > 65535) __builtin_trap();
        if (k > 0 && hosts[k].preference < hosts[k - 1].preference) __builtin_trap();
    }
}

// A name in uncompressed wire form survives text form and back unchanged.
void round_trip(const unsigned char* wire)
{
    char text[DNSNAME_MAX_TEXT];
    if (ns_name_ntop(wire, text, sizeof text) < 0) return;
    unsigned char again[DNSNAME_MAX_WIRE];
    if (ns_name_pton(text, again, sizeof again) < 0) __builtin_trap();
    int length = dn_skipname(wire, wire + DNSNAME_MAX_WIRE);
    if (length < 1 || memcmp(wire, again, (size_t)length) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > EMQ_DNS_MESSAGE_SIZE) return 0;
    const unsigned char* eom = data + size;

    MxHost hosts[4];
    check_hosts(hosts, emq_mx_parse_answer(data, (int)size, hosts, 4), 4);

    // The reply checked against the query the agent would have sent with its identifier.
    unsigned char query[300];
    uint16_t id = size >= 2 ? (uint16_t)(data[0] << 8 | data[1]) : 0;
    int queryLength = emq_mx_build_query("Mail.Example.test", id, query, sizeof query);
    if (queryLength < 0) __builtin_trap();
    emq_mx_reply_matches(query, queryLength, data, (int)size);

    // Every position of the message as the start of a compressed name.
    for (size_t at = 0; at < size && at < 64; ++at) {
        int skipped = dn_skipname(data + at, eom);
        unsigned char wire[DNSNAME_MAX_WIRE];
        int used = ns_name_unpack(data, eom, data + at, wire, sizeof wire);
        if (used < 0) continue;
        if (skipped != used) __builtin_trap();
        round_trip(wire);
        unsigned char packed[600];
        const unsigned char* pointers[4] = {packed, nullptr, nullptr, nullptr};
        int n = ns_name_pack(wire, packed, sizeof packed, pointers, pointers + 4);
        if (n > 0) {
            int again = ns_name_pack(wire, packed + n, (int)sizeof packed - n, pointers, pointers + 4);
            unsigned char back[DNSNAME_MAX_WIRE];
            if (again > 0 && ns_name_unpack(packed, packed + n + again, packed + n, back, sizeof back) < 0)
                __builtin_trap();
        }
    }

    // The input as a name in text form, and as the domain of a query.
    std::string text(reinterpret_cast<const char*>(data), size);
    unsigned char wire[DNSNAME_MAX_WIRE];
    if (ns_name_pton(text.c_str(), wire, sizeof wire) >= 0) round_trip(wire);
    std::vector<unsigned char> small(size % 300 + 1);
    emq_mx_build_query(text.c_str(), id, small.data(), (int)small.size());
    return 0;
}
