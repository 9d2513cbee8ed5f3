// NTLM messages of the client: negotiate (type 1) and authenticate (type 3) with NTLMv1 LM and
// NT responses, built into caller-owned buffers.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
    NTLM_NEGOTIATE_HEADER = 32,
    NTLM_AUTHENTICATE_HEADER = 104,
    NTLM_CHALLENGE_MIN = 32,     // a challenge message must hold its 8-byte server challenge
    NTLM_NEGOTIATE_FLAGS = 0x0000B207,
};

// Message length, or -1 when it does not fit.
int emq_ntlm_negotiate(unsigned char* message, int capacity, const char* workstation,
                       const char* domain);

// Message length, or -1 when the challenge message is refused or the message does not fit.
// `user` and `password` must be given (empty for a missing one).
int emq_ntlm_authenticate(unsigned char* message, int capacity, const unsigned char* challenge,
                          int challengeLength, const char* user, const char* password);

// Appends `text` (or nothing) as UTF-16LE at `offset` and writes its security buffer at
// `position`. New payload offset, or -1.
int emq_ntlm_put_string(unsigned char* message, int capacity, int offset, int position,
                        const char* text);

// LM hash of a 14-byte (upper-cased, zero-filled) password block.
void emq_lm_hash(const unsigned char block[14], unsigned char hash[16]);
// DES of the challenge under the three 7-byte thirds of a 21-byte key.
void emq_ntlm_response(const unsigned char key[21], const unsigned char challenge[8],
                       unsigned char response[24]);

// 8-bit text (ISO 8859-1) to UTF-16LE: at most `maxBytes` bytes, stopping at a NUL. Units written.
int emq_widen(unsigned char* out, const char* text, int maxBytes);

#ifdef __cplusplus
}
#endif
