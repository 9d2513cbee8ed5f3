// Domain names in text form and in DNS wire form: the classic resolver name routines, for
// platforms that have no resolver library. No platform headers, so it also builds natively.
//
// Wire form: length-prefixed labels ending in the zero-length root label. Inside a message a name
// may instead end in a two-byte compression pointer (top two bits set, 14-bit offset from the
// start of the message). "Uncompressed" wire form never holds pointers.
//
// Every routine returns -1 on failure and then sets errno (EMSGSIZE for a name that does not
// fit or is malformed, EINVAL for a missing argument).
#pragma once

#include <stddef.h>

enum {
    DNSNAME_MAX_LABEL = 63,         // bytes in one label
    DNSNAME_MAX_WIRE = 255,         // bytes of a whole name in wire form, root label included
    DNSNAME_MAX_TEXT = 1025,        // characters of the text form of any name, NUL included
    DNSNAME_POINTER_BITS = 0xC0,    // the top bits of a length byte that mark a pointer
    DNSNAME_MAX_OFFSET = 0x3FFF,    // the largest offset a pointer can hold
};

// Text to uncompressed wire form. Dots separate labels; "\X" stands for the character X and
// "\DDD" (exactly three decimal digits, at most 255) for that byte. "" and "." are the root.
// Returns 1 when the text ended in an unescaped dot (fully qualified), 0 when not, -1 when the
// text is malformed (empty label, bad escape) or a label, the name or dstsiz is exceeded.
int ns_name_pton(const char* src, unsigned char* dst, size_t dstsiz);

// Uncompressed wire form to text, without a trailing dot (the root is "."). Dots, quotes,
// semicolons, backslashes, parentheses, '@' and '$' in labels are escaped as "\X"; bytes that
// are not printable ASCII as "\DDD". Returns the length of the text (NUL not counted), or -1.
int ns_name_ntop(const unsigned char* src, char* dst, size_t dstsiz);

// Packs an uncompressed name into a message at dst (at most dstsiz bytes), compressing against
// earlier names. dnptrs, when given, is a NULL-terminated array: dnptrs[0] is the start of the
// message, the rest point at names already in it; lastdnptr is one past the array's last slot.
// Names are matched without regard to ASCII case. The new name's position is added to the array
// when there is room and it is reachable by a pointer. Returns the bytes written, or -1 (the
// array is then left as it was).
int ns_name_pack(const unsigned char* src, unsigned char* dst, int dstsiz,
                 const unsigned char** dnptrs, const unsigned char** lastdnptr);

// Reads the possibly compressed name at src inside the message [msg, eom) into uncompressed
// wire form at dst (at most dstsiz bytes, and never more than DNSNAME_MAX_WIRE). Pointers must
// stay inside the message; loops are detected. Returns the bytes the name occupies at src (up to
// and including its first pointer), or -1.
int ns_name_unpack(const unsigned char* msg, const unsigned char* eom, const unsigned char* src,
                   unsigned char* dst, size_t dstsiz);

// Returns the bytes that the possibly compressed name at ptr occupies (up to and including its
// first pointer), or -1 when it runs past eom, has a reserved label type or is over-long.
int dn_skipname(const unsigned char* ptr, const unsigned char* eom);
