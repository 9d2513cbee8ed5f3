// The COM server registration done by install and remove. The service name and the install
// suffix are passed for the record; the registration does not depend on them.
#pragma once

#include <windows.h>

HRESULT emq_register_com_server(const char* serviceName, const char* runSuffix);
HRESULT emq_unregister_com_server(const char* serviceName);
