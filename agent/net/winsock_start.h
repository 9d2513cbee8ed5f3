// Winsock's start-up and clean-up for any thread. Windows keeps its start-up count under a lock;
// Wine keeps a plain counter, so pairs called from several threads at once can lose a count, and
// a clean-up that brings it to 0 closes every socket of the process (the freed handle values
// then come back as other threads' files). Every start-up and clean-up of the agent goes through
// these two, which take one process-wide lock around the call.
#pragma once

#include <winsock2.h>

#ifdef __cplusplus
extern "C" {
#endif

// WSAStartup's result.
int emq_winsock_start(WORD version, WSADATA* data);
// WSACleanup's result.
int emq_winsock_stop(void);

#ifdef __cplusplus
}
#endif
