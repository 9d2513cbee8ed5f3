// The engine's stop flag, which the lookup reads; tests set it themselves.
#include "agent/service/engine.h"

volatile LONG stopRequested = 0;
