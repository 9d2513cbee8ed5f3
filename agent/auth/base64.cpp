/*
 * Converts between bytes and base64 text in caller-owned buffers. The decoder looks each byte up
 * in a table built at compile time, gathers digits into 24-bit groups and writes three bytes per
 * group; the encoder does the reverse and pads the last group. Both check the remaining capacity
 * before writing, including the closing NUL.
 */
#include "agent/auth/base64.h"

#include <stdint.h>
#include <string.h>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum { kPad = 64, kNotDigit = 65 };

// 0-63 for the alphabet, 64 for '=', 65 for every other byte; 64 and above are skipped.
struct DecodeTable {
    unsigned char value[256];
    constexpr DecodeTable() : value() {
        // Every byte starts as a non-digit; the alphabet and "=" then overwrite their own entries.
        for (int i = 0; i < 256; ++i) value[i] = kNotDigit;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        value[static_cast<unsigned char>('=')] = kPad;
    }
};

constexpr DecodeTable kDecode;

}  // namespace

int emq_base64_decode(char* out, int capacity, const char* text) {
    if (!out || !text || capacity < 0) return -1;
    int used = 0;
    uint32_t accumulator = 0;
    int digits = 0;
    // Writing never overtakes reading: at most three bytes out for every four digits in.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned value = kDecode.value[*p];
        // Padding does not end the text, it is skipped like a line break; "QQ==" therefore reaches
        // the end with two digits in hand.
        if (value >= kPad) continue;
        accumulator = (accumulator << 6) | value;
        if (++digits < 4) continue;
        if (capacity - used < 3) return -1;
        out[used++] = static_cast<char>(accumulator >> 16);
        out[used++] = static_cast<char>(accumulator >> 8);
        out[used++] = static_cast<char>(accumulator);
        accumulator = 0;
        digits = 0;
    }
    // Two leftover digits carry 12 bits, one byte and 4 spare bits; three carry 18, two bytes and
    // 2 spare bits. "QUI=" gives 16, 20, 8, which shift down to 65 and 66, "AB". A single leftover
    // digit is less than a byte and is dropped.
    if (digits == 2) {
        if (capacity - used < 1) return -1;
        out[used++] = static_cast<char>(accumulator >> 4);
    } else if (digits == 3) {
        if (capacity - used < 2) return -1;
        out[used++] = static_cast<char>(accumulator >> 10);
        out[used++] = static_cast<char>(accumulator >> 2);
    }
    if (capacity - used < 1) return -1;
    out[used] = '\0';
    return used;
}

int emq_base64_encode(char* out, int capacity, const void* data, int count) {
    if (!out || capacity < 0 || count < 0 || (count > 0 && !data)) return -1;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    int used = 0;
    for (int i = 0; i < count; i += 3) {
        if (capacity - used <= 4) return -1;  // four characters and the NUL
        int left = count - i;
        // Missing bytes count as zero bits: the lone byte 0x41 makes the group 0x410000, whose
        // first two digits are both 16, giving "QQ==".
        uint32_t group = static_cast<uint32_t>(in[i]) << 16;
        if (left > 1) group |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (left > 2) group |= in[i + 2];
        out[used++] = kAlphabet[(group >> 18) & 63];
        out[used++] = kAlphabet[(group >> 12) & 63];
        out[used++] = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out[used++] = left > 2 ? kAlphabet[group & 63] : '=';
    }
    if (capacity - used < 1) return -1;
    out[used] = '\0';
    return used;
}

int emq_base64_encode_str(char* out, int capacity, const char* text) {
    if (!text) return -1;
    size_t length = strlen(text);
    if (length > 0x7fffffff) return -1;
    return emq_base64_encode(out, capacity, text, static_cast<int>(length));
}
