/*
 * Zeroes memory through a volatile pointer, so no store is optimised away.
 */
#include "agent/auth/wipe.h"

void emq_wipe(void* data, size_t count) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (count--) *p++ = 0;
}
