/*
 * Computes MD5 over a message that may arrive in pieces. Init sets the chaining words, update can
 * follow repeatedly with pieces of differing size, and final pads, writes the digest and wipes the
 * context, which needs a new init before further use. The bit count in the context serves both as
 * the length appended at the end and as the position in the partial block.
 */
#include "agent/auth/md5.h"

#include <string.h>

#include "agent/auth/wipe.h"

namespace {

// Additive constants: floor(abs(sin(i + 1)) * 2^32).
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts, four per round.
const unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Holds the end mark and zeros; 64 bytes cover the longest padding emq_md5_final asks for.
const unsigned char kPadding[64] = {0x80};

inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void store_le32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void compress(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (unsigned i = 0; i < 64; ++i) {
        unsigned round = i / 16;
        uint32_t f;
        unsigned k;
        // Each round has its own mixing function and word order. Round 1 starts with words 1, 6,
        // 11 (5 * 16 + 1 = 81, and 81 & 15 = 1), round 2 with 5, 8, 11, and round 3 with 0, 7, 14.
        switch (round) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); k = (7 * i) & 15; break;
        }
        // The renewed word becomes `b` and the others move along, so after 64 steps each is back
        // under its own name for the additions below.
        uint32_t next = b + rotl(a + f + kSine[i] + x[k], kShift[round][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void emq_md5_init(Md5Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->bits[0] = 0;
    context->bits[1] = 0;
}

void emq_md5_update(Md5Context* context, const void* data, uint32_t count) {
    const unsigned char* in = static_cast<const unsigned char*>(data);
    // The low six bits of the byte count tell how much of `block` is already filled.
    uint32_t index = (context->bits[0] >> 3) & 63;
    uint32_t low = context->bits[0] + (count << 3);
    // A sum smaller than before means the low word wrapped, so one is carried. The three bits that
    // `count << 3` loses are added to the high word by `count >> 29`.
    if (low < context->bits[0]) ++context->bits[1];
    context->bits[0] = low;
    context->bits[1] += count >> 29;

    uint32_t room = 64 - index;
    uint32_t i = 0;
    // With 60 bytes buffered and 10 arriving, 4 complete the block and the other 6 start the next
    // one. Whole blocks in between are compressed without being copied.
    if (count >= room) {
        memcpy(context->block + index, in, room);
        compress(context->state, context->block);
        for (i = room; i + 63 < count; i += 64) compress(context->state, in + i);
        index = 0;
    }
    // With nothing left to copy, `in` is not touched, so a count of zero works with any pointer.
    if (count > i) memcpy(context->block + index, in + i, count - i);
}

void emq_md5_final(unsigned char digest[16], Md5Context* context) {
    unsigned char length[8];
    // The length is saved before padding, because the updates below add the padding to the bit
    // count.
    store_le32(length, context->bits[0]);
    store_le32(length + 4, context->bits[1]);
    uint32_t index = (context->bits[0] >> 3) & 63;
    // Padding stops 8 bytes short of a block end and is never empty: a position of 55 gets 1 byte,
    // 56 gets 64. The length then completes the block, so the state is final when it is written
    // out.
    uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    emq_md5_update(context, kPadding, padLength);
    emq_md5_update(context, length, 8);
    for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, context->state[i]);
    emq_wipe(context, sizeof *context);
}

void emq_md5_string(unsigned char digest[16], const char* text) {
    Md5Context context;
    emq_md5_init(&context);
    // A null text gives the digest of the empty message.
    if (text) emq_md5_update(&context, text, static_cast<uint32_t>(strlen(text)));
    emq_md5_final(digest, &context);
}
