/*
 * Puts DNS messages together byte by byte, with each number in network order, high byte first.
 * Small builders feed larger ones: a header and a question make a query, and a reply takes over
 * the query's identifier and question and appends answer records. The builders do not check that
 * the parts agree, so a test can also make a reply whose answer count is wrong.
 */
#include "tests/agent/dns/dns_bytes.h"

namespace {

void put16(Bytes& b, unsigned value) {
    b.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
    b.push_back(static_cast<unsigned char>(value & 0xFF));
}

} // namespace

Bytes pointer_to(unsigned offset) {
    // The two top bits mark a pointer and leave 14 bits for the offset: 12 becomes C0 0C.
    return Bytes{static_cast<unsigned char>(0xC0 | (offset >> 8)), static_cast<unsigned char>(offset & 0xFF)};
}

Bytes header(unsigned id, unsigned flags, unsigned questions, unsigned answers) {
    Bytes b;
    put16(b, id);
    put16(b, flags);
    put16(b, questions);
    put16(b, answers);
    put16(b, 0);
    put16(b, 0);
    return b;
}

Bytes question(const Bytes& name, unsigned type, unsigned klass) {
    Bytes b = name;
    put16(b, type);
    put16(b, klass);
    return b;
}

Bytes record(const Bytes& owner, unsigned type, const Bytes& data, unsigned klass, uint32_t ttl) {
    Bytes b = owner;
    put16(b, type);
    put16(b, klass);
    put16(b, ttl >> 16);
    put16(b, ttl & 0xFFFF);
    put16(b, static_cast<unsigned>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes mx_data(unsigned preference, const Bytes& exchange) {
    Bytes b;
    put16(b, preference);
    b.insert(b.end(), exchange.begin(), exchange.end());
    return b;
}

Bytes mx_record(unsigned preference, const std::string& exchange) {
    return record(pointer_to(12), 15, mx_data(preference, wire(exchange)));
}

Bytes reply_to(const Bytes& query, const std::vector<Bytes>& answers, unsigned rcode,
               int answerCount, unsigned extraFlags) {
    unsigned count = answerCount >= 0 ? static_cast<unsigned>(answerCount) : static_cast<unsigned>(answers.size());
    Bytes b = header(read16(query, 0), 0x8180 | extraFlags | (rcode & 0x0F), 1, count);
    // The query must have its full 12-byte header; all that follows it is copied as the question.
    b.insert(b.end(), query.begin() + 12, query.end());
    for (const Bytes& a : answers)
        b.insert(b.end(), a.begin(), a.end());
    return b;
}

Bytes query_for(const std::string& domain, unsigned id) {
    return cat({header(id, 0x0100, 1, 0), question(wire(domain))});
}

unsigned read16(const Bytes& b, size_t at) {
    return (static_cast<unsigned>(b.at(at)) << 8) | b.at(at + 1);
}
