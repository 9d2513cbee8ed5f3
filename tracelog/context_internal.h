// What the record writer and the text lookups need from the context records.
#pragma once

#include "tracelog/zembra.h"

// The one static default record (valid or not).
zembraContext* zembraDefaultContext(void);

// A context is valid while `self` holds its own address and `sink` is a known sink type.
int zembraIsValid(const zembraContext* context);

// Sets the default context up with the event-log destination, keeping its name, cap and
// threshold, when it is not set up and no other thread is setting it up. Returns the default record.
zembraContext* zembraDefaultForWrite(void);
