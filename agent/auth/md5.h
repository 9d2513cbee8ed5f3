// MD5 message digest (RFC 1321).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Md5Context {
    uint32_t state[4];        // chaining words A, B, C, D
    uint32_t bits[2];         // message length in bits, low word first
    unsigned char block[64];  // partial input block
} Md5Context;

void emq_md5_init(Md5Context* context);
void emq_md5_update(Md5Context* context, const void* data, uint32_t count);
// Writes the 16-byte digest and clears the context to zero.
void emq_md5_final(unsigned char digest[16], Md5Context* context);
// Digest of the bytes before the NUL.
void emq_md5_string(unsigned char digest[16], const char* text);

#ifdef __cplusplus
}
#endif
