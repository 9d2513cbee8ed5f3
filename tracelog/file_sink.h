// The file and shared-file sinks.
#pragma once

#include "tracelog/zembra.h"

// After a record of `recordLength` bytes was appended at `oldLength`: when the file passes
// maxKB KB, cuts away its older half, keeping the lines that begin after the first newline at or
// beyond maxKB x 512. A plain file (not shared) takes the cross-process lock for the cut.
void zembraCapFile(int fd, int sink, int maxKB, int64_t oldLength, int recordLength);

// Appends one record to the context's file under its lock (and, for the shared file, the
// cross-process lock), then applies the size cap.
void zembraWriteFile(zembraContext* context, const char* text, int length);
