// Delivery of a built record to the sink of its context.
#pragma once

#include "tracelog/record.h"

// The owner of the calling thread's kernel object, for the event's user identity. On success
// the caller frees `*descriptor` with LocalFree; returns 0 when it cannot be had.
int zembraThreadOwner(PSID* owner, PSECURITY_DESCRIPTOR* descriptor);

// `eventUser` is the event's user identity on the event-log sink, or NULL.
void zembraDeliver(zembraContext* context, int level, zembraRecord* record, PSID eventUser);
