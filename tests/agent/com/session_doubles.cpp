// Stand-ins for the session table: a fixed pattern of words, and counted reconfigurations.
#include "session_doubles.h"

#include "agent/queue/session_table.h"

volatile LONG fake_reconfigure_calls = 0;
volatile LONG fake_stats_calls = 0;
size_t fake_stats_count = 0;
void (*fake_reconfigure_hook)(void) = NULL;

DWORD fake_word(size_t k)
{
    // Active sessions with their tenths of a second above bit 8 in the first slots, outcomes
    // next, disabled slots from 16 on.
    if (k < 4)
        return (DWORD)(((k + 1) * 37) << 8) | EMQ_STATE_ACTIVE;
    if (k < 16)
        return (DWORD)(k % 6);
    return EMQ_STATE_DISABLED;
}

void emq_session_stats(SessionStatusWord* words, size_t count)
{
    InterlockedIncrement(&fake_stats_calls);
    fake_stats_count = count;
    for (size_t k = 0; k < count; ++k)
        words[k] = fake_word(k);
}

void emq_reconfigure(void)
{
    InterlockedIncrement(&fake_reconfigure_calls);
    if (fake_reconfigure_hook != NULL)
        fake_reconfigure_hook();
}
