// Digests as text: 32 lower-case hexadecimal digits, high nibble first.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Writes 32 digits and a NUL into `text`.
void emq_hex_digest(char text[33], const unsigned char digest[16]);

#ifdef __cplusplus
}
#endif
