// Shared steps of the control operations: the default context, results from Win32 errors,
// opening the service control manager, and the library's static status block.
#pragma once

#include "svchost/svkt_control.h"

// A NULL context means the library's default context.
svktContext* svkt_resolve_context(svktContext* context);

// A Win32 error as an operation's result: the error, or -1 when it is 0.
int svkt_error_result(DWORD error);

// Opens the manager of the context's machine and database with the given access. On failure
// the undecided mode is settled: *emulate tells the caller to go to the emulation counterpart,
// otherwise *result holds the failure result for the caller to trace and return.
SC_HANDLE svkt_open_manager(svktContext* context, DWORD access, bool* emulate, int* result);

// The status block used when a caller passes none; shared by every caller of the process.
svktStatus* svkt_static_status(void);
