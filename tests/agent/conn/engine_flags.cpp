// The engine's stop flag, which the service loop owns in the agent; the TCP waits read it.
#include "agent/service/engine.h"

volatile LONG stopRequested = 0;
