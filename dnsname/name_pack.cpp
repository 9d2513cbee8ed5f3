// Writing a name into a DNS message, compressed against the names already in it.
#include "dnsname/dns_name.h"

#include <errno.h>
#include <string.h>

namespace {

int fail(int error) {
    errno = error;
    return -1;
}

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The uncompressed name at src: its wire length, or -1 when it holds a pointer or reserved label
// type or is over-long.
int wire_length(const unsigned char* src) {
    size_t wire = 0;
    for (;;) {
        unsigned length = src[wire];
        if ((length & DNSNAME_POINTER_BITS) != 0)
            return -1;
        wire += 1 + length;
        if (wire > DNSNAME_MAX_WIRE)
            return -1;
        if (length == 0)
            return static_cast<int>(wire);
    }
}

// Whether the uncompressed name at name equals, ignoring ASCII case, the name at at inside the
// message msg (which may go on through pointers). The messages are our own, but the walk is
// bounded all the same.
bool same_name(const unsigned char* name, const unsigned char* msg, const unsigned char* at) {
    int hops = 0;
    for (;;) {
        unsigned length = *at;
        if ((length & DNSNAME_POINTER_BITS) == DNSNAME_POINTER_BITS) {
            if (++hops > DNSNAME_MAX_WIRE)
                return false;
            at = msg + (((length & 0x3Fu) << 8) | at[1]);
            continue;
        }
        if ((length & DNSNAME_POINTER_BITS) != 0 || length != *name)
            return false;
        if (length == 0)
            return true;
        for (unsigned i = 1; i <= length; ++i)
            if (lower(name[i]) != lower(at[i]))
                return false;
        name += 1 + length;
        at += 1 + length;
    }
}

// The offset of a name in the message equal to name: a recorded name or any of its suffixes
// that a pointer can reach. -1 when there is none.
int find_earlier(const unsigned char* name, const unsigned char* msg,
                 const unsigned char* const* first, const unsigned char* const* end) {
    for (const unsigned char* const* slot = first; slot < end; ++slot) {
        const unsigned char* at = *slot;
        // A recorded name's suffixes stop at its root or at a pointer of its own; a suffix
        // behind a pointer was recorded for itself when it was written.
        while (*at != 0 && (*at & DNSNAME_POINTER_BITS) == 0 && at - msg <= DNSNAME_MAX_OFFSET) {
            if (same_name(name, msg, at))
                return static_cast<int>(at - msg);
            at += 1 + *at;
        }
    }
    return -1;
}

} // namespace

int ns_name_pack(const unsigned char* src, unsigned char* dst, int dstsiz,
                 const unsigned char** dnptrs, const unsigned char** lastdnptr) {
    if (src == nullptr || dst == nullptr || dstsiz < 0)
        return fail(EINVAL);
    if (wire_length(src) < 0)
        return fail(EMSGSIZE);

    const unsigned char* msg = nullptr;
    const unsigned char** listEnd = nullptr;  // the NULL slot that ends the recorded names
    if (dnptrs != nullptr && dnptrs[0] != nullptr) {
        msg = dnptrs[0];
        listEnd = dnptrs + 1;
        while (*listEnd != nullptr)
            ++listEnd;
    }
    const unsigned char** nextFree = listEnd;
    bool recorded = false;

    const size_t size = static_cast<size_t>(dstsiz);
    size_t out = 0;
    const unsigned char* label = src;
    for (;;) {
        unsigned length = *label;
        if (length != 0 && msg != nullptr) {
            int offset = find_earlier(label, msg, dnptrs + 1, listEnd);
            if (offset >= 0) {
                if (out + 2 > size)
                    break;
                dst[out++] = static_cast<unsigned char>(DNSNAME_POINTER_BITS | (offset >> 8));
                dst[out++] = static_cast<unsigned char>(offset & 0xFF);
                return static_cast<int>(out);
            }
            // Record where this whole name starts, so later names can point into it.
            const unsigned char* here = dst + out;
            if (!recorded && lastdnptr != nullptr && nextFree + 1 < lastdnptr && here >= msg &&
                here - msg <= DNSNAME_MAX_OFFSET) {
                *nextFree++ = here;
                *nextFree = nullptr;
                recorded = true;
            }
        }
        if (out + 1 + length > size)
            break;
        memcpy(dst + out, label, 1 + length);
        out += 1 + length;
        if (length == 0)
            return static_cast<int>(out);
        label += 1 + length;
    }

    // Did not fit: forget a position recorded for a name that was never completed.
    if (recorded)
        *listEnd = nullptr;
    return fail(EMSGSIZE);
}
