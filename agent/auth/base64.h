// Base64 (standard alphabet, "=" padding) over caller-owned buffers.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Decodes the NUL-terminated text, skipping every byte that is not a base64 digit; the output
// is NUL-terminated and may be the text's own buffer. Decoded byte count, or -1 when it does
// not fit `capacity`.
int emq_base64_decode(char* out, int capacity, const char* text);

// Encodes the bytes before the NUL. Text length, or -1 when text and NUL do not fit.
int emq_base64_encode_str(char* out, int capacity, const char* text);

// Encodes `count` bytes (NUL bytes included). Text length, or -1 when text and NUL do not fit.
int emq_base64_encode(char* out, int capacity, const void* data, int count);

#ifdef __cplusplus
}
#endif
