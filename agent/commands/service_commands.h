// The agent's own service commands: install, remove, start, stop, pause, continue, view.
#pragma once

#include "svchost/svkt.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const char emq_service_name[];   // EMQ_SERVICE_NAME (service_name.h)

// Each returns the command-line exit code the command leaves: 0 (parsing goes on) or 1.
int emq_cmd_install(svktContext* context, const char* runSuffix);
int emq_cmd_remove(svktContext* context);
// code: -2 start, -3 stop, -4 pause, -5 continue. Failures are printed; always returns 0.
int emq_cmd_control(svktContext* context, const char* serviceName, int code);
int emq_cmd_view(svktContext* context, const char* serviceName);
// The program's full path into path (always terminated); the length GetModuleFileName gave:
// size when the path was cut, 0 on failure.
DWORD emq_program_path(char* path, DWORD size);

#ifdef __cplusplus
}
#endif
