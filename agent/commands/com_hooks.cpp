// COM server registration hooks of install and remove.
#include "agent/commands/com_hooks.h"

#include "agent/com/com_module.h"

HRESULT emq_register_com_server(const char* /*serviceName*/, const char* /*runSuffix*/)
{
    return RegisterComServer(1);
}

HRESULT emq_unregister_com_server(const char* /*serviceName*/)
{
    return RegisterComServer(0);
}
