// The agent's Windows service name: the agent installs and runs its service under it, the
// applet controls the service by it. A plain macro, so the applet needs nothing of the agent.
#pragma once

#define EMQ_SERVICE_NAME "Korvane Software Postrider"
