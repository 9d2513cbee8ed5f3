// HMAC-MD5 (RFC 2104) with the key's two pad blocks compressed once up front.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Bytes 0-15: MD5 chaining words after the inner pad block; 16-31: after the outer pad block;
// each as A, B, C, D little-endian.
typedef struct HmacMd5Key {
    unsigned char bytes[32];
} HmacMd5Key;

// Key = the bytes before the NUL; a key longer than 64 bytes is replaced by its MD5.
void emq_hmac_md5_key(HmacMd5Key* key, const char* secret);
void emq_hmac_md5(unsigned char digest[16], const HmacMd5Key* key, const void* text, int count);

#ifdef __cplusplus
}
#endif
