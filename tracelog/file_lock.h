// The cross-process lock of the shared file (and of the size cap of a plain file).
#pragma once

#include <stdint.h>

typedef struct zembraRangeLock {
    uint64_t offset;
    uint64_t length;
} zembraRangeLock;

// Locks from 65,536 bytes beyond the file's end up to 4 GB, so that any two writers that follow
// this rule exclude each other. Tries 10 times, one second apart; returns 0 when it failed.
int zembraLockFileEnd(int fd, zembraRangeLock* lock);
void zembraUnlockFileEnd(int fd, const zembraRangeLock* lock);
