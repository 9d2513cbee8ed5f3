// The start, stop, pause, continue and view commands.
#include <stdio.h>

#include "agent/commands/service_commands.h"
#include "agent/service/console.h"
#include "svchost/svkt_control.h"

int emq_cmd_control(svktContext* context, const char* serviceName, int code)
{
    const char* failure;
    // Picks the prefix for a failure message; a code not listed here returns before the service is
    // touched.
    switch (code) {
    case SVKT_START:
        failure = "START Failed:";
        printf("Starting service '%s'...", serviceName);
        // Without a newline the text could stay in the stdout buffer, so it is pushed out before
        // the control call, which may take a while.
        fflush(stdout);
        break;
    case SVKT_STOP: failure = "STOP Failed:"; break;
    case SVKT_PAUSE: failure = "PAUSE Failed:"; break;
    case SVKT_CONTINUE: failure = "CONTINUE Failed:"; break;
    default: return 0;
    }
    int result = svktControlNoStatus(context, serviceName, code);
    if (result != 0) {
        emq_console_error((DWORD)result, failure);
    } else if (code == SVKT_START) {
        printf("Ok\n");
        fflush(stdout);
    }
    return 0;
}

int emq_cmd_view(svktContext* context, const char* serviceName)
{
    // Called without an output record, only for its result: it separates a missing service from
    // one that cannot be opened before anything is printed.
    int result = svktQueryConfig(context, serviceName, NULL);
    if (result == ERROR_SERVICE_DOES_NOT_EXIST) {
        emq_console_error(ERROR_SERVICE_DOES_NOT_EXIST, "Service %s is not installed.\n", serviceName);
        // A service that is not installed counts as a valid answer, so the exit code is 0; only a
        // failed access gives 1.
        return 0;
    }
    if (result != 0) {
        emq_console_error((DWORD)result, "Access to Service %s failed", serviceName);
        return 1;
    }
    printf("Service %s is installed.\n", serviceName);
    svktPrintConfig(context, serviceName);
    result = svktPrintStatus(context, serviceName);
    fflush(stdout);
    // The configuration is already on the screen, so a failed status query is reported without
    // changing the exit code.
    if (result != 0)
        emq_console_error((DWORD)result, "==");
    return 0;
}
