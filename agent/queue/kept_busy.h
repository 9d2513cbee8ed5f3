// Busy files the agent keeps busy on purpose, because their message went out while a part of
// the work on them is still to be done: the delivery session hands one over with what that part
// needs (its own data), the busy-file recovery leaves it alone, and the scan starts a session
// for it again each RepeatDelay. The memory lasts as long as the process; after a restart such
// a file is recovered like any other busy file.
#pragma once

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*EmqKeptFree)(void* work);

// Keeps the busy file `path` (`baseName` its base name) with `work`, which `release` frees when
// the memory is cleared; due again after RepeatDelay. A file kept already gets the new work
// (its old work freed).
void emq_kept_add(const wchar_t* path, const wchar_t* baseName, void* work, EmqKeptFree release);

// True when `path` is kept.
int emq_kept_held(const wchar_t* path);

// The next kept file that is due and not yet given out: its path and base name, marked as given
// out; 0 when none is due (or a name does not fit).
int emq_kept_next_due(wchar_t* path, size_t pathSize, wchar_t* baseName, size_t baseSize);

// A file given out whose session could not be started: due again after RepeatDelay.
void emq_kept_put_back(const wchar_t* path);

// The work kept for `path`, which the caller now owns; the file is forgotten. None when `path`
// is not kept.
void* emq_kept_take(const wchar_t* path);

// Forgets every kept file, freeing its work (tests).
void emq_kept_clear(void);

#ifdef __cplusplus
}
#endif
