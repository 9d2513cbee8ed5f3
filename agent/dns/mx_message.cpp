/*
 * Turns a domain into an MX query, decides whether a datagram answers it, and reads the hosts out
 * of that answer. The three public functions share no state; the lookup calls them in that order
 * and parses only a reply that matched. Names are expanded to uncompressed wire form before they
 * are compared or turned into text, while the position in the message moves by the bytes a name
 * occupies there. Rows are sorted as they are inserted, so the parser needs no final sort.
 */
#include "agent/dns/mx_message.h"

#include "dnsname/dns_name.h"

#include <string.h>

namespace {

enum {
    FLAGS_QUERY = 0x0100,       // standard query, recursion desired
    FLAG_RESPONSE = 0x80,       // in byte 2
    FLAG_TRUNCATED = 0x02,      // in byte 2
    RCODE_SERVER_FAILURE = 2,
    FIXED_RECORD_BYTES = 10,    // type, class, time to live, data length
    PREFERENCE_BYTES = 2,
    TEXT_SIZE = 512,            // text form of a name as read from an answer
};

// DNS numbers go high byte first: 0x01 0x00 reads as 256. Nothing is bounds-checked, so the caller
// must know that two bytes are there.
unsigned read16(const unsigned char* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

void write16(unsigned char* p, unsigned value) {
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value & 0xFF);
}

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Uncompressed wire-form names, compared without regard to ASCII case.
bool same_wire_name(const unsigned char* a, const unsigned char* b) {
    // Each turn compares one label, its length byte first, so both pointers stay on label starts
    // and a shared zero length ends both names together.
    for (;;) {
        if (*a != *b)
            return false;
        unsigned length = *a;
        if (length == 0)
            return true;
        for (unsigned i = 1; i <= length; ++i)
            if (lower(a[i]) != lower(b[i]))
                return false;
        a += 1 + length;
        b += 1 + length;
    }
}

// Reads the name at p into text (the root as ""); returns the bytes it occupies at p, or -1.
int read_name(const unsigned char* msg, const unsigned char* end, const unsigned char* p,
              char (&text)[TEXT_SIZE]) {
    unsigned char wire[DNSNAME_MAX_WIRE];
    // The count is of bytes at p, not of the expanded name: a lone compression pointer occupies 2
    // however long the name it stands for.
    int used = ns_name_unpack(msg, end, p, wire, sizeof wire);
    if (used < 0 || ns_name_ntop(wire, text, sizeof text) < 0)
        return -1;
    if (strcmp(text, ".") == 0)
        text[0] = '\0';
    return used;
}

// Puts a row in before the first row of greater preference.
void insert_sorted(MxHost* hosts, int rows, const char* name, int32_t preference) {
    // Stepping past equal preferences keeps the answer's order: a new 10 put into 10, 20 lands
    // second. The tail moves up by one, so the caller must have room for another row.
    int at = 0;
    while (at < rows && hosts[at].preference <= preference)
        ++at;
    memmove(hosts + at + 1, hosts + at, sizeof(MxHost) * static_cast<size_t>(rows - at));
    size_t length = strlen(name);
    if (length > EMQ_MX_NAME_SIZE - 1)
        length = EMQ_MX_NAME_SIZE - 1;
    memcpy(hosts[at].hostName, name, length);
    hosts[at].hostName[length] = '\0';
    hosts[at].preference = preference;
}

} // namespace

int emq_mx_build_query(const char* domain, uint16_t id, unsigned char* query, int size) {
    const int questionTail = 4;  // type and class
    if (domain == nullptr || query == nullptr || size < EMQ_DNS_HEADER_SIZE + 1 + questionTail)
        return -1;
    unsigned char wire[DNSNAME_MAX_WIRE];
    if (ns_name_pton(domain, wire, sizeof wire) < 0)
        return -1;

    // Clearing the header leaves the answer, authority and additional counts at zero.
    memset(query, 0, EMQ_DNS_HEADER_SIZE);
    write16(query, id);
    write16(query + 2, FLAGS_QUERY);
    write16(query + 4, 1);
    // The message start is the only compression anchor: a single name has nothing to point at.
    const unsigned char* anchors[2] = {query, nullptr};
    // Four bytes are held back from the space offered, so writing type and class after the name
    // cannot run past size.
    int nameLength = ns_name_pack(wire, query + EMQ_DNS_HEADER_SIZE,
                                  size - EMQ_DNS_HEADER_SIZE - questionTail, anchors,
                                  anchors + 2);
    if (nameLength < 0)
        return -1;
    unsigned char* tail = query + EMQ_DNS_HEADER_SIZE + nameLength;
    write16(tail, EMQ_DNS_TYPE_MX);
    write16(tail + 2, EMQ_DNS_CLASS_IN);
    return EMQ_DNS_HEADER_SIZE + nameLength + questionTail;
}

bool emq_mx_reply_matches(const unsigned char* query, int queryLength,
                          const unsigned char* reply, int replyLength) {
    if (query == nullptr || reply == nullptr || queryLength <= EMQ_DNS_HEADER_SIZE ||
        replyLength <= EMQ_DNS_HEADER_SIZE)
        return false;
    if (read16(reply) != read16(query) || (reply[2] & FLAG_RESPONSE) == 0 || read16(reply + 4) != 1)
        return false;

    const unsigned char* queryEnd = query + queryLength;
    const unsigned char* replyEnd = reply + replyLength;
    unsigned char asked[DNSNAME_MAX_WIRE];
    unsigned char answered[DNSNAME_MAX_WIRE];
    // Unpacking also yields the length each name occupies in its own message, which is what
    // locates the type and class behind it.
    int askedLength = ns_name_unpack(query, queryEnd, query + EMQ_DNS_HEADER_SIZE, asked, sizeof asked);
    int answeredLength = ns_name_unpack(reply, replyEnd, reply + EMQ_DNS_HEADER_SIZE, answered, sizeof answered);
    if (askedLength < 0 || answeredLength < 0 || !same_wire_name(asked, answered))
        return false;
    const unsigned char* askedTail = query + EMQ_DNS_HEADER_SIZE + askedLength;
    const unsigned char* answeredTail = reply + EMQ_DNS_HEADER_SIZE + answeredLength;
    if (queryEnd - askedTail < 4 || replyEnd - answeredTail < 4)
        return false;
    return memcmp(askedTail, answeredTail, 4) == 0;
}

int emq_mx_parse_answer(const unsigned char* reply, int length, MxHost* hosts, int capacity) {
    if (reply == nullptr || length < EMQ_DNS_HEADER_SIZE || hosts == nullptr || capacity <= 0)
        return EMQ_MX_BAD_ANSWER;
    const unsigned char* end = reply + length;

    // Server failure is an error, for which delivery by MX returns 1; other nonzero codes count as
    // an answer without exchangers, for which it returns -1.
    unsigned rcode = reply[3] & 0x0F;
    if (rcode == RCODE_SERVER_FAILURE)
        return EMQ_MX_BAD_ANSWER;
    if (rcode != 0)
        return EMQ_MX_NONE;
    unsigned answers = read16(reply + 6);
    if (answers == 0)
        return EMQ_MX_NONE;
    const bool truncated = (reply[2] & FLAG_TRUNCATED) != 0;

    const unsigned char* p = reply + EMQ_DNS_HEADER_SIZE;
    for (unsigned questions = read16(reply + 4); questions > 0; --questions) {
        int skipped = dn_skipname(p, end);
        if (skipped < 0 || end - (p + skipped) < 4)
            return EMQ_MX_BAD_ANSWER;
        p += skipped + 4;
    }

    int rows = 0;
    char text[TEXT_SIZE];
    for (unsigned record = 0; record < answers; ++record) {
        // A truncated answer holds fewer records than it counts: take those that came.
        if (truncated && p == end && rows > 0)
            break;
        // The owner name is read only for its length and validity; the exchange name overwrites
        // text below.
        int ownerLength = read_name(reply, end, p, text);
        if (ownerLength < 0)
            return EMQ_MX_BAD_ANSWER;
        const unsigned char* fixed = p + ownerLength;
        if (end - fixed < FIXED_RECORD_BYTES + PREFERENCE_BYTES)
            return EMQ_MX_BAD_ANSWER;
        if (read16(fixed) != EMQ_DNS_TYPE_MX)
            return EMQ_MX_BAD_ANSWER;
        int32_t preference = static_cast<int32_t>(read16(fixed + FIXED_RECORD_BYTES));
        const unsigned char* exchange = fixed + FIXED_RECORD_BYTES + PREFERENCE_BYTES;
        int exchangeLength = read_name(reply, end, exchange, text);
        if (exchangeLength < 0)
            return EMQ_MX_BAD_ANSWER;
        // Tested only after a further record has been read: with capacity 2 and three good
        // records, the first two of the answer are returned, sorted, but a malformed third makes
        // the whole answer bad.
        if (rows >= capacity)
            return capacity;
        insert_sorted(hosts, rows, text, preference);
        ++rows;
        // As the record is read, the next one follows the exchange name directly.
        p = exchange + exchangeLength;
    }
    return rows;
}
