// Reading a service's configuration: svktQueryConfig and svktFreeConfig.
#include <stdlib.h>

#include "svchost/control_frame.h"
#include "tracelog/zembra.h"

namespace {

// Copies a service's configuration into a malloc block that the caller owns and gives back through
// svktFreeConfig. A context already in the 95 mode goes straight to svktQueryConf95; otherwise the
// service control manager is opened, and a failure there may still divert the call to that
// counterpart. Both handles are closed before the result is examined, so from then on only the
// buffer is left to hand over.
const DWORD SVKT_CONFIG_FIRST_SIZE = 328;
const DWORD SVKT_CONFIG_SLACK = 64;

// Reads the configuration into a buffer that grows to the size the manager asks for.
// Returns 0 with the buffer in *out, or the failure result with nothing allocated.
int svkt_read_config(SC_HANDLE service, const char* name, svktConfig** out)
{
    DWORD size = SVKT_CONFIG_FIRST_SIZE;
    for (;;) {
        svktConfig* buffer = (svktConfig*)malloc(size);
        if (buffer == NULL)
            return ERROR_NOT_ENOUGH_MEMORY;
        DWORD needed = 0;
        if (QueryServiceConfigA(service, buffer, size, &needed)) {
            *out = buffer;
            return 0;
        }
        DWORD error = GetLastError();
        free(buffer);
        zembraDebug(svkt_trace, NULL, "svktQueryConfig(%s): failed on %d, suggested: %d", name, (int)size,
                    (int)needed);
        // Only a shortage that asks for more than was offered is retried, so each pass uses a
        // larger buffer and the loop cannot spin at one size.
        if (error != ERROR_INSUFFICIENT_BUFFER || needed <= size)
            return svkt_error_result(error);
        // Keeps the addition below from wrapping around; the slack leaves room for a configuration
        // that grows between two calls. A request for 400 bytes leads to a buffer of 464.
        if (needed > MAXDWORD - SVKT_CONFIG_SLACK)
            return ERROR_NOT_ENOUGH_MEMORY;
        size = needed + SVKT_CONFIG_SLACK;
    }
}

} // namespace

int svktQueryConfig(svktContext* context, const char* name, svktConfig** config)
{
    if (config != NULL)
        *config = NULL;
    context = svkt_resolve_context(context);
    if (context->mode == SVKT_MODE_95)
        return svktQueryConf95(context, name, config);

    bool emulate;
    int result;
    SC_HANDLE manager = svkt_open_manager(context, SC_MANAGER_CONNECT, &emulate, &result);
    if (manager == NULL) {
        if (emulate)
            return svktQueryConf95(context, name, config);
        zembraInfo(svkt_trace, NULL, "%!l svktQueryConfig(%s):OpenSCManager() FAILED", result, name);
        return result;
    }

    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_CONFIG);
    if (service == NULL) {
        result = svkt_error_result(GetLastError());
        CloseServiceHandle(manager);
        zembraInfo(svkt_trace, NULL, "%!l svktQueryConfig(%s):OpenService() FAILED", result, name);
        return result;
    }

    svktConfig* buffer = NULL;
    // Without an out pointer nothing is read: the call then only tells whether the service can be
    // opened for a configuration query.
    result = config != NULL ? svkt_read_config(service, name, &buffer) : 0;
    CloseServiceHandle(service);
    CloseServiceHandle(manager);

    if (result != 0) {
        zembraInfo(svkt_trace, NULL, "%!l svktQueryConfig(%s) FAILED", result, name);
        return result;
    }
    if (config != NULL)
        *config = buffer;
    zembraTrace(svkt_trace, NULL, "%!l svktQueryConfig(%s) Finished", 0, name);
    return 0;
}

int svktFreeConfig(svktContext* /*context*/, svktConfig* config)
{
    if (config == NULL)
        return ERROR_INVALID_PARAMETER;
    // One free is enough, as the strings the record points to lie in the same block.
    free(config);
    return 0;
}
