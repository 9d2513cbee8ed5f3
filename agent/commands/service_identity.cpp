// The agent's own Windows service.
#include "agent/commands/service_commands.h"
#include "agent/commands/service_name.h"

const char emq_service_name[] = EMQ_SERVICE_NAME;
