// The millisecond tick count the connections measure their age with.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t emq_conn_clock(void);

#ifdef __cplusplus
}
#endif
