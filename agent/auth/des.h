// Single-block DES (FIPS 46-3) under a 56-bit key in NTLM's 7-byte form.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { DES_DECRYPT = 0, DES_ENCRYPT = 1 };

// The 7 key bytes are spread over 8 bytes of 7 bits each (parity bits zero, never tested).
void emq_des_block(unsigned char out[8], const unsigned char in[8], const unsigned char key[7],
                   int direction);

#ifdef __cplusplus
}
#endif
