// Stand-ins for the session table behind the monitor object.
#pragma once

#include <windows.h>

extern volatile LONG fake_reconfigure_calls;
extern volatile LONG fake_stats_calls;
extern size_t fake_stats_count;   // the count of the last call
// The word of slot k (0-based) that the stand-in reports.
DWORD fake_word(size_t k);
// Called by the stand-in's emq_reconfigure when set (on the caller's COM thread).
extern void (*fake_reconfigure_hook)(void);
