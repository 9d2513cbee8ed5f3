#include "agent/net/winsock_start.h"

namespace {

// Statically initialised, so that it is ready before any constructor or thread may use it.
SRWLOCK winsockCountLock = SRWLOCK_INIT;

}  // namespace

int emq_winsock_start(WORD version, WSADATA* data)
{
    AcquireSRWLockExclusive(&winsockCountLock);
    int result = WSAStartup(version, data);
    ReleaseSRWLockExclusive(&winsockCountLock);
    return result;
}

int emq_winsock_stop(void)
{
    AcquireSRWLockExclusive(&winsockCountLock);
    int result = WSACleanup();
    ReleaseSRWLockExclusive(&winsockCountLock);
    return result;
}
