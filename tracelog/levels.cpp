// The level table: letter, threshold, event type and event id of each record level.
#include "tracelog/zembra.h"

const zembraLevel zembraLevels[ZEMBRA_LEVEL_COUNT] = {
    {'F', 0, EVENTLOG_ERROR_TYPE, 0xC0000001},
    {'E', 1, EVENTLOG_ERROR_TYPE, 0xC0000001},
    {'W', 2, EVENTLOG_WARNING_TYPE, 0x80000002},
    {'M', 3, EVENTLOG_INFORMATION_TYPE, 0x40000003},
    {'I', 4, EVENTLOG_INFORMATION_TYPE, 0x40000003},
    {'N', 5, EVENTLOG_INFORMATION_TYPE, 0x40000003},
    {'T', 6, EVENTLOG_INFORMATION_TYPE, 0x40000003},
    {'D', 7, EVENTLOG_INFORMATION_TYPE, 0x40000003},
    {'S', 4, EVENTLOG_SUCCESS, 4},
    {'a', 3, EVENTLOG_AUDIT_SUCCESS, 4},
    {'f', 3, EVENTLOG_AUDIT_FAILURE, 4},
};
