/*
 * Returns GetTickCount, which wraps after about 49.7 days; subtract ages unsigned.
 */
#include "agent/conn/conn_clock.h"

#include <windows.h>

uint32_t emq_conn_clock(void) {
    return GetTickCount();
}
