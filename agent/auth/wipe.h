// Clearing buffers that held a secret (password, hash, response) in a way the compiler keeps.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void emq_wipe(void* data, size_t count);

#ifdef __cplusplus
}
#endif
