/*
 * Computes HMAC-MD5 in two stages. emq_hmac_md5_key runs the inner and outer pad blocks through
 * MD5 and keeps just the two chaining values; emq_hmac_md5 resumes from the first over the text
 * and from the second over the inner digest. The stored key is not changed by this, so one key can
 * serve several texts without the secret.
 */
#include "agent/auth/hmac_md5.h"

#include <stdint.h>
#include <string.h>

#include "agent/auth/md5.h"
#include "agent/auth/wipe.h"

namespace {

enum { kBlock = 64, kDigest = 16 };

void store_state(unsigned char* out, const uint32_t state[4]) {
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<unsigned char>(state[i] >> (8 * b));
}

void load_state(uint32_t state[4], const unsigned char* in) {
    for (int i = 0; i < 4; ++i) {
        state[i] = 0;
        for (int b = 0; b < 4; ++b) state[i] |= static_cast<uint32_t>(in[4 * i + b]) << (8 * b);
    }
}

// Chaining value after compressing one 64-byte block: the key XOR `pad`, filled with `pad`.
void precompute(unsigned char* out, const unsigned char* key, size_t keyLength, unsigned char pad) {
    unsigned char block[kBlock];
    // A key shorter than the block is extended with zeros, so its remaining bytes equal `pad`
    // itself.
    for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<unsigned char>((i < keyLength ? key[i] : 0) ^ pad);
    Md5Context context;
    emq_md5_init(&context);
    emq_md5_update(&context, block, kBlock);
    // The state can be taken without emq_md5_final because a full 64-byte block is compressed
    // within the update, leaving nothing buffered.
    store_state(out, context.state);
    emq_wipe(block, sizeof block);
    emq_wipe(&context, sizeof context);
}

// Continues MD5 from a stored chaining value that already covers one block.
void resume(Md5Context* context, const unsigned char* state) {
    emq_md5_init(context);
    load_state(context->state, state);
    // The pad block counts as 64 bytes already hashed: the final length then includes it, and the
    // position in the partial block starts at 0.
    context->bits[0] = 512;
}

}  // namespace

void emq_hmac_md5_key(HmacMd5Key* key, const char* secret) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(secret ? secret : "");
    size_t length = strlen(reinterpret_cast<const char*>(bytes));
    // Declared outside the branch because `bytes` may still point here when the pads are computed.
    unsigned char shortened[kDigest];
    if (length > kBlock) {
        Md5Context context;
        emq_md5_init(&context);
        emq_md5_update(&context, bytes, static_cast<uint32_t>(length));
        emq_md5_final(shortened, &context);
        bytes = shortened;
        length = kDigest;
    }
    precompute(key->bytes, bytes, length, 0x36);
    precompute(key->bytes + 16, bytes, length, 0x5c);
    emq_wipe(shortened, sizeof shortened);
}

void emq_hmac_md5(unsigned char digest[16], const HmacMd5Key* key, const void* text, int count) {
    Md5Context context;
    resume(&context, key->bytes);
    if (count > 0) emq_md5_update(&context, text, static_cast<uint32_t>(count));
    emq_md5_final(digest, &context);
    // emq_md5_final cleared the context, so the outer pass loads its own state; `digest` is first
    // its input, then its output.
    resume(&context, key->bytes + 16);
    emq_md5_update(&context, digest, kDigest);
    emq_md5_final(digest, &context);
}
