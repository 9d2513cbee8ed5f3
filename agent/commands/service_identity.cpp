// The agent's own Windows service.
#include "agent/commands/service_commands.h"

const char emq_service_name[] = "Korvane Software Postrider";
