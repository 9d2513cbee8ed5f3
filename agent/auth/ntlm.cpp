/*
 * Builds the two messages an NTLM client sends and the responses in them. Each message is a fixed
 * header whose 8-byte descriptors give the length and offset of data elsewhere in the message,
 * with strings appended behind the header. The authenticate message checks the server's challenge,
 * then fills in an LM response from the upper-cased password and an NT response from the MD4 of
 * the widened password. Both go through the same step, which encrypts the 8 challenge bytes under
 * three DES keys cut from a 21-byte key.
 */
#include "agent/auth/ntlm.h"

#include <stdint.h>
#include <string.h>

#include "agent/auth/des.h"
#include "agent/auth/md4.h"
#include "agent/auth/wipe.h"

namespace {

const unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
const unsigned char kLmConstant[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};

// Names ending in `At` are byte offsets within a message. The two responses lie back to back, at
// 56 to 79 and 80 to 103.
enum {
    kLmResponseAt = 56,
    kNtResponseAt = 80,
    kResponseSize = 24,
    kDomainBufferAt = 28,
    kUserBufferAt = 36,
    kWorkstationBufferAt = 44,
    kLengthAt = 52,
    kChallengeAt = 24,
    kLmPasswordBytes = 14,
    kNtPasswordBytes = 128,
};

void put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The length goes in twice, as the used and as the allocated size, followed by the offset from the
// start of the message.
void put_buffer(unsigned char* p, uint32_t length, uint32_t offset) {
    put16(p, length);
    put16(p + 2, length);
    put32(p + 4, offset);
}

uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The 64-bit result lets callers add header sizes and double lengths without overflowing an int.
long long length_of(const char* text) { return text ? static_cast<long long>(strlen(text)) : 0; }

void lm_response(const char* password, const unsigned char* challenge, unsigned char* response) {
    unsigned char block[kLmPasswordBytes] = {0};
    // Characters past the 14th are ignored and a shorter password is filled up with zeros. Just
    // the ASCII letters a to z are raised, independent of the locale.
    for (int i = 0; i < kLmPasswordBytes && password[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(password[i]);
        block[i] = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    }
    // The hash fills 16 of the 21 bytes; the last five stay zero and complete the third 7-byte DES
    // key.
    unsigned char key[21] = {0};
    emq_lm_hash(block, key);
    emq_ntlm_response(key, challenge, response);
    emq_wipe(block, sizeof block);
    emq_wipe(key, sizeof key);
}

void nt_response(const char* password, const unsigned char* challenge, unsigned char* response) {
    unsigned char wide[2 * kNtPasswordBytes];
    // At most 128 characters enter the hash, which is what `wide` can hold at two bytes each.
    int units = emq_widen(wide, password, kNtPasswordBytes);
    unsigned char key[21] = {0};
    emq_md4(key, wide, 2 * units);
    emq_ntlm_response(key, challenge, response);
    emq_wipe(wide, sizeof wide);
    emq_wipe(key, sizeof key);
}

}  // namespace

// `maxBytes` limits the characters read, so `out` must hold twice that many bytes. The result also
// counts characters: "Ab" writes 41 00 62 00 and returns 2, with no terminator.
int emq_widen(unsigned char* out, const char* text, int maxBytes) {
    if (!out || !text) return 0;
    int units = 0;
    for (; units < maxBytes && text[units]; ++units) {
        out[2 * units] = static_cast<unsigned char>(text[units]);
        out[2 * units + 1] = 0;
    }
    return units;
}

void emq_lm_hash(const unsigned char block[14], unsigned char hash[16]) {
    // The password is the key and the constant the data: each 7-byte half encrypts it into one
    // half of the hash.
    emq_des_block(hash, kLmConstant, block, DES_ENCRYPT);
    emq_des_block(hash + 8, kLmConstant, block + 7, DES_ENCRYPT);
}

void emq_ntlm_response(const unsigned char key[21], const unsigned char challenge[8],
                       unsigned char response[24]) {
    // The keys are bytes 0-6, 7-13 and 14-20, each giving 8 bytes of the response.
    for (int i = 0; i < 3; ++i) emq_des_block(response + 8 * i, challenge, key + 7 * i, DES_ENCRYPT);
}

int emq_ntlm_negotiate(unsigned char* message, int capacity, const char* workstation,
                       const char* domain) {
    if (!message || capacity < NTLM_NEGOTIATE_HEADER) return -1;
    memset(message, 0, NTLM_NEGOTIATE_HEADER);
    memcpy(message, kSignature, 8);
    put32(message + 8, 1);
    put32(message + 12, NTLM_NEGOTIATE_FLAGS);

    long long d = length_of(domain);
    // Tested before the copy below, so a domain that is too long is never written.
    if (NTLM_NEGOTIATE_HEADER + d > capacity) return -1;
    put_buffer(message + 16, static_cast<uint32_t>(d), NTLM_NEGOTIATE_HEADER);
    if (d) memcpy(message + NTLM_NEGOTIATE_HEADER, domain, static_cast<size_t>(d));

    long long w = length_of(workstation);
    if (capacity <= NTLM_NEGOTIATE_HEADER || NTLM_NEGOTIATE_HEADER + d + w > capacity) return -1;
    // The workstation follows the domain directly; without a domain it starts right behind the
    // header, and a 7-character name makes the message 7 bytes longer than the header.
    put_buffer(message + 24, static_cast<uint32_t>(w), static_cast<uint32_t>(NTLM_NEGOTIATE_HEADER + d));
    if (w) memcpy(message + NTLM_NEGOTIATE_HEADER + d, workstation, static_cast<size_t>(w));
    return static_cast<int>(NTLM_NEGOTIATE_HEADER + d + w);
}

// Writes the text at `offset` in two-byte characters, describes it in the 8 bytes at `position`
// and returns the end of the text, which is the offset for a following string. A null text gets a
// descriptor of length zero.
int emq_ntlm_put_string(unsigned char* message, int capacity, int offset, int position,
                        const char* text) {
    if (!message || offset < 0 || position < 0) return -1;
    long long length = 0;
    if (text) {
        long long n = length_of(text);
        if (offset + 2 * n > capacity) return -1;
        length = 2LL * emq_widen(message + offset, text, static_cast<int>(n));
    }
    // The descriptor must lie wholly before the text; otherwise writing it would overwrite the
    // characters just stored.
    if (position + 8 >= capacity || offset < position + 8 || offset + length > capacity) return -1;
    put_buffer(message + position, static_cast<uint32_t>(length), static_cast<uint32_t>(offset));
    return static_cast<int>(offset + length);
}

int emq_ntlm_authenticate(unsigned char* message, int capacity, const unsigned char* challenge,
                          int challengeLength, const char* user, const char* password) {
    // The server challenge sits at bytes 24 to 31: a shorter message is refused rather than
    // read beyond its end.
    if (!challenge || challengeLength < NTLM_CHALLENGE_MIN) return -1;
    // Only a message with the signature and type 2, the server's challenge, is answered.
    if (memcmp(challenge, kSignature, 8) != 0 || get32(challenge + 8) != 2) return -1;
    if (!message || capacity < NTLM_AUTHENTICATE_HEADER) return -1;
    if (!user) user = "";
    if (!password) password = "";
    const unsigned char* serverChallenge = challenge + kChallengeAt;

    // The challenge bytes are read after this clearing, so `message` and `challenge` must not
    // overlap.
    memset(message, 0, NTLM_AUTHENTICATE_HEADER);
    memcpy(message, kSignature, 8);
    put32(message + 8, 3);
    put_buffer(message + 12, kResponseSize, kLmResponseAt);
    lm_response(password, serverChallenge, message + kLmResponseAt);
    put_buffer(message + 20, kResponseSize, kNtResponseAt);
    nt_response(password, serverChallenge, message + kNtResponseAt);

    int offset = NTLM_AUTHENTICATE_HEADER;
    put_buffer(message + kDomainBufferAt, 0, static_cast<uint32_t>(offset));
    // User names take two bytes per character: "bob" ends 6 bytes behind the header.
    offset = emq_ntlm_put_string(message, capacity, offset, kUserBufferAt, user);
    if (offset < 0) {
        // Both responses derived from the password are already in the header, so a failure must
        // not leave them behind.
        emq_wipe(message, NTLM_AUTHENTICATE_HEADER);
        return -1;
    }
    put_buffer(message + kWorkstationBufferAt, 0, 0);
    // The total length is known only once the last string is in place.
    put32(message + kLengthAt, static_cast<uint32_t>(offset));
    return offset;
}
