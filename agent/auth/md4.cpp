/*
 * Computes an MD4 digest in a single call. Blocks that are followed by more input are compressed
 * straight from the caller's buffer; the last 0 to 64 bytes go into a zeroed tail with the end
 * mark and the bit length. The chaining words are then written out low byte first, and the working
 * copies are wiped.
 */
#include "agent/auth/md4.h"

#include <stdint.h>
#include <string.h>

#include "agent/auth/wipe.h"

namespace {

inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void compress(uint32_t state[4], const unsigned char* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    static const unsigned kShift1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        // Each step renews one word and shifts the names along. After four steps every word is
        // back under its own name, so the sums at the end line up with `state`.
        uint32_t t = rotl(a + ((b & c) | (~b & d)) + x[i], kShift1[i & 3]);
        a = d; d = c; c = b; b = t;
    }
    static const unsigned kShift2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        // Walks the words by columns: steps 0 to 3 take words 0, 4, 8, 12 and step 4 takes word 1.
        int k = (i & 3) * 4 + (i >> 2);
        uint32_t t = rotl(a + ((b & c) | (b & d) | (c & d)) + x[k] + 0x5a827999, kShift2[i & 3]);
        a = d; d = c; c = b; b = t;
    }
    static const unsigned kShift3[4] = {3, 9, 11, 15};
    static const int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        uint32_t t = rotl(a + (b ^ c ^ d) + x[kOrder3[i]] + 0x6ed9eba1, kShift3[i & 3]);
        a = d; d = c; c = b; b = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    emq_wipe(x, sizeof x);
}

}  // namespace

void emq_md4(unsigned char digest[16], const void* data, int count) {
    const unsigned char* in = static_cast<const unsigned char*>(data);
    // A null pointer or negative count is hashed as the empty message.
    if (count < 0 || !in) count = 0;
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint32_t bits = static_cast<uint32_t>(count) << 3;

    int left = count;
    // A last block of exactly 64 bytes is left for the tail, whose 128 bytes have room for the
    // mark after it.
    while (left > 64) {
        compress(state, in);
        in += 64;
        left -= 64;
    }
    unsigned char tail[128] = {0};
    if (left > 0) memcpy(tail, in, static_cast<size_t>(left));
    tail[left] = 0x80;
    // With 55 bytes the mark ends at byte 56, just before the length field. With 56 it would fall
    // into that field, so the length moves to the second block.
    unsigned char* length = tail + (left <= 55 ? 56 : 120);
    for (int b = 0; b < 4; ++b) length[b] = static_cast<unsigned char>(bits >> (8 * b));
    compress(state, tail);
    if (left > 55) compress(state, tail + 64);

    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) digest[4 * i + b] = static_cast<unsigned char>(state[i] >> (8 * b));
    emq_wipe(tail, sizeof tail);
    emq_wipe(state, sizeof state);
}
