// Reading names out of a DNS message: unpacking (following compression pointers) and skipping.
#include "dnsname/dns_name.h"

#include <errno.h>
#include <string.h>

namespace {

int fail(int error) {
    errno = error;
    return -1;
}

} // namespace

int ns_name_unpack(const unsigned char* msg, const unsigned char* eom, const unsigned char* src,
                   unsigned char* dst, size_t dstsiz) {
    if (msg == nullptr || eom == nullptr || src == nullptr || dst == nullptr || eom < msg)
        return fail(EINVAL);
    if (src < msg || src >= eom)
        return fail(EMSGSIZE);
    const size_t messageSize = static_cast<size_t>(eom - msg);
    const size_t limit = dstsiz < size_t{DNSNAME_MAX_WIRE} ? dstsiz : size_t{DNSNAME_MAX_WIRE};

    const unsigned char* p = src;
    size_t out = 0;
    int used = -1;          // bytes at src, known once the first pointer (or the end) is seen
    size_t examined = 0;    // bytes looked at; more than the message holds means a pointer loop
    for (;;) {
        if (p >= eom)
            return fail(EMSGSIZE);
        unsigned length = *p++;
        switch (length & DNSNAME_POINTER_BITS) {
        case 0:
            if (length == 0) {
                if (out >= limit)
                    return fail(EMSGSIZE);
                dst[out] = 0;
                return used >= 0 ? used : static_cast<int>(p - src);
            }
            if (length > static_cast<size_t>(eom - p))
                return fail(EMSGSIZE);
            // The label, its length byte and the root label still to come must fit.
            if (out + 1 + length + 1 > limit)
                return fail(EMSGSIZE);
            dst[out] = static_cast<unsigned char>(length);
            memcpy(dst + out + 1, p, length);
            out += 1 + length;
            p += length;
            examined += 1 + length;
            break;
        case DNSNAME_POINTER_BITS: {
            if (p >= eom)
                return fail(EMSGSIZE);
            size_t offset = ((length & 0x3Fu) << 8) | *p++;
            if (used < 0)
                used = static_cast<int>(p - src);
            if (offset >= messageSize)
                return fail(EMSGSIZE);
            examined += 2;
            if (examined >= messageSize)
                return fail(EMSGSIZE);  // looked at more bytes than exist: a loop
            p = msg + offset;
            break;
        }
        default:
            return fail(EMSGSIZE);  // extended and reserved label types are not supported
        }
    }
}

int dn_skipname(const unsigned char* ptr, const unsigned char* eom) {
    if (ptr == nullptr || eom == nullptr)
        return fail(EINVAL);
    const unsigned char* p = ptr;
    size_t wire = 0;
    for (;;) {
        if (p >= eom)
            return fail(EMSGSIZE);
        unsigned length = *p++;
        switch (length & DNSNAME_POINTER_BITS) {
        case 0:
            if (length == 0)
                return static_cast<int>(p - ptr);
            if (length > static_cast<size_t>(eom - p))
                return fail(EMSGSIZE);
            wire += 1 + length;
            if (wire >= DNSNAME_MAX_WIRE)
                return fail(EMSGSIZE);
            p += length;
            break;
        case DNSNAME_POINTER_BITS:
            if (p >= eom)
                return fail(EMSGSIZE);
            return static_cast<int>(p + 1 - ptr);
        default:
            return fail(EMSGSIZE);
        }
    }
}
