// Text form <-> uncompressed wire form.
#include "dnsname/dns_name.h"

#include <errno.h>

namespace {

int fail(int error) {
    errno = error;
    return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that mean something in the text form and are written escaped as "\X".
bool is_special(unsigned char c) {
    switch (c) {
    case '.': case '"': case ';': case '\\': case '(': case ')': case '@': case '$':
        return true;
    default:
        return false;
    }
}

// The blank is left out on purpose: it is written as "\032", so a name's text holds no bare
// spaces.
bool is_printable(unsigned char c) { return c > 0x20 && c < 0x7F; }

// Reads the escape after a backslash; src points behind the backslash. Returns the byte and
// advances src, or -1.
int read_escape(const char*& src) {
    char c = *src;
    if (c == '\0')
        return -1;
    if (!is_digit(c)) {
        ++src;
        return static_cast<unsigned char>(c);
    }
    // The tests run left to right, so a text that ends after the first digit fails at src[1] and
    // src[2] is not read.
    if (!is_digit(src[1]) || !is_digit(src[2]))
        return -1;
    // "\255" gives 2*100 + 5*10 + 5 = 255, the largest byte; "\256" is refused.
    int value = (c - '0') * 100 + (src[1] - '0') * 10 + (src[2] - '0');
    if (value > 255)
        return -1;
    src += 3;
    return value;
}

} // namespace

// Works in one pass: a byte is reserved for each label's length and filled in when the label ends.
// "ab.c" becomes 2 'a' 'b' 1 'c' 0 and returns 0; "ab.c." gives the same bytes and returns 1. On
// failure dst may already be partly written.
int ns_name_pton(const char* src, unsigned char* dst, size_t dstsiz) {
    if (src == nullptr || dst == nullptr)
        return fail(EINVAL);
    size_t limit = dstsiz < size_t{DNSNAME_MAX_WIRE} ? dstsiz : size_t{DNSNAME_MAX_WIRE};
    if (limit == 0)
        return fail(EMSGSIZE);

    if (src[0] == '\0' || (src[0] == '.' && src[1] == '\0')) {
        dst[0] = 0;
        return src[0] == '.' ? 1 : 0;
    }

    size_t labelAt = 0;  // where the current label's length byte goes
    size_t out = 1;      // next byte to write
    for (;;) {
        char c = *src;
        if (c == '\0' || c == '.') {
            size_t length = out - labelAt - 1;
            if (length == 0)
                return fail(EMSGSIZE);  // empty label: leading or doubled dot
            dst[labelAt] = static_cast<unsigned char>(length);
            if (c == '.')
                ++src;
            // One more byte is needed either way at dst[out]: the root label or the next label's
            // length.
            if (out >= limit)
                return fail(EMSGSIZE);
            // The dot has been stepped over, so this catches both an end without a dot and one
            // right after it; c still tells which.
            if (*src == '\0') {
                dst[out] = 0;  // root label
                return c == '.' ? 1 : 0;
            }
            labelAt = out++;
            continue;
        }
        int byte;
        ++src;
        // An escaped dot takes this path and is stored as data, so it does not end the label.
        if (c == '\\') {
            byte = read_escape(src);
            if (byte < 0)
                return fail(EMSGSIZE);
        } else {
            byte = static_cast<unsigned char>(c);
        }
        // Stopping at 63 bytes also keeps the top two bits of the length byte clear, so it cannot
        // be taken for a pointer.
        if (out - labelAt - 1 >= DNSNAME_MAX_LABEL || out >= limit)
            return fail(EMSGSIZE);
        dst[out++] = static_cast<unsigned char>(byte);
    }
}

int ns_name_ntop(const unsigned char* src, char* dst, size_t dstsiz) {
    if (src == nullptr || dst == nullptr)
        return fail(EINVAL);
    size_t out = 0;
    size_t wire = 0;  // bytes of src read, bounded so a bad name cannot run far
    auto put = [&](char c) {
        if (out >= dstsiz)
            return false;
        dst[out++] = c;
        return true;
    };

    for (;;) {
        unsigned length = src[wire];
        if (length == 0)
            break;
        // The >= keeps one byte for the root label: all other labels may take at most 254 bytes.
        // The check comes before the label's bytes are read.
        if ((length & DNSNAME_POINTER_BITS) != 0 || wire + 1 + length >= DNSNAME_MAX_WIRE)
            return fail(EMSGSIZE);
        if (wire != 0 && !put('.'))
            return fail(EMSGSIZE);
        for (unsigned i = 1; i <= length; ++i) {
            unsigned char c = src[wire + i];
            bool ok;
            if (is_special(c)) {
                ok = put('\\') && put(static_cast<char>(c));
            } else if (!is_printable(c)) {
                // Always three digits, as read_escape expects: byte 7 becomes "\007" and byte 200
                // becomes "\200".
                ok = put('\\') && put(static_cast<char>('0' + c / 100)) &&
                     put(static_cast<char>('0' + c / 10 % 10)) && put(static_cast<char>('0' + c % 10));
            } else {
                ok = put(static_cast<char>(c));
            }
            if (!ok)
                return fail(EMSGSIZE);
        }
        wire += 1 + length;
    }
    if (wire == 0 && !put('.'))
        return fail(EMSGSIZE);
    // The NUL goes through put and is counted in out, hence the out - 1 below. On the failure
    // paths dst may be left without a NUL.
    if (!put('\0'))
        return fail(EMSGSIZE);
    return static_cast<int>(out - 1);
}
