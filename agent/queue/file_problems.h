// The problems with queue files the agent has already logged in this run, so that a file the
// scan cannot take, or a busy file that cannot be renamed, costs one log line and not one per
// pass; and the busy files whose message was delivered but that could not be filed away.
#pragma once

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum FileProblem {
    EMQ_PROBLEM_NAME_NEW,       // a name the scan for New and Next files cannot take
    EMQ_PROBLEM_NAME_BUSY,      // a name the recovery of busy files cannot take
    EMQ_PROBLEM_STUCK,          // a busy file that could not be renamed or moved
    EMQ_PROBLEM_DELIVERED,      // a busy file whose message was delivered
} FileProblem;

// True when `problem` with `detail` (an error, or 0) was not noted for `name` yet, or was
// noted with another detail; the problem is noted. When the table is full nothing more is
// noted and every further problem counts as new.
int emq_problem_is_new(FileProblem problem, const wchar_t* name, int64_t detail);

// True when `problem` is noted for `name`.
int emq_problem_noted(FileProblem problem, const wchar_t* name);

// Forgets `problem` of `name` (the file was filed, or its name taken).
void emq_problem_forget(FileProblem problem, const wchar_t* name);

// Marks `problem` of `name` as seen by the scan under way (see emq_problem_sweep).
void emq_problem_seen(FileProblem problem, const wchar_t* name);
// The start of a scan that looks for `problem`, and its end: a scan that went through all its
// entries forgets the names it no longer saw, so a file put there again is logged again.
void emq_problem_scan_start(FileProblem problem);
void emq_problem_sweep(FileProblem problem);

// Forgets everything (tests).
void emq_problems_clear(void);

#ifdef __cplusplus
}
#endif
