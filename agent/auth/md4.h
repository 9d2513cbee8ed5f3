// MD4 message digest (RFC 1320), one call for the whole message.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void emq_md4(unsigned char digest[16], const void* data, int count);

#ifdef __cplusplus
}
#endif
