// Kept alone in its object file, so that a test executable's own definition replaces it.
#include "agent/delivery/fault_point.h"

void emq_fault_point(const char* /*name*/, int /*fd*/) {}
