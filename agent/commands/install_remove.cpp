// The install and remove commands.
#include <stdio.h>
#include <string.h>

#include "agent/commands/com_hooks.h"
#include "agent/commands/service_commands.h"
#include "agent/service/console.h"
#include "svchost/svkt_control.h"

namespace {

const DWORD kPathSize = 268;        // the program's path, terminator included
const size_t kCommandLineSize = 275; // quotes, blank, suffix and terminator

// The stop requests of remove: two at once, then one every 500 ms while the service still takes
// them, at most eight in all.
void stop_before_remove(svktContext* context)
{
    svktControlNoStatus(context, emq_service_name, SVKT_STOP);
    int result = svktControlNoStatus(context, emq_service_name, SVKT_STOP);
    for (int more = 0; result == 0 && more < 6; ++more) {
        Sleep(500);
        result = svktControlNoStatus(context, emq_service_name, SVKT_STOP);
    }
}

void unregister_after_remove()
{
    HRESULT hr = emq_unregister_com_server(emq_service_name);
    if (FAILED(hr))
        emq_console_error((DWORD)hr, "Service Unregister(%s) failed:", emq_service_name);
}

int install_failed(DWORD error, const char* format, const char* path)
{
    emq_console_error(error, format, emq_service_name, path);
    emq_unregister_com_server(emq_service_name);
    return 1;
}

} // namespace

DWORD emq_program_path(char* path, DWORD size)
{
    DWORD length = GetModuleFileNameA(NULL, path, size);
    // A path cut to the buffer is not terminated on every system.
    if (length >= size && size > 0)
        path[size - 1] = '\0';
    return length;
}

int emq_cmd_install(svktContext* context, const char* runSuffix)
{
    HRESULT hr = emq_register_com_server(emq_service_name, runSuffix);
    if (FAILED(hr))
        return install_failed((DWORD)hr, "Service '%s' registration failed:", NULL);

    char path[kPathSize];
    DWORD length = emq_program_path(path, kPathSize);
    if (length == 0)
        return install_failed(GetLastError(), "Service %s install: GetModuleFileName() failed", NULL);
    // A path that filled the buffer was cut: it is too long as well.
    if (length >= kPathSize || length + strlen(runSuffix) + 4 > kCommandLineSize)
        return install_failed(ERROR_FILENAME_EXCED_RANGE, "Service %s install: Executable name is too long: %s",
                              path);

    char commandLine[kCommandLineSize];
    snprintf(commandLine, sizeof commandLine, "\"%s\" %s", path, runSuffix);
    static const char kDependencies[] = "rpcss\0";
    int result = svktInstall(context, emq_service_name, emq_service_name, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, commandLine, NULL, NULL, kDependencies,
                             NULL, NULL);
    if (result != 0)
        return install_failed((DWORD)result, "Can't install service %s", NULL);
    printf("Service %s has been installed.\n", emq_service_name);
    fflush(stdout);
    return 0;
}

int emq_cmd_remove(svktContext* context)
{
    stop_before_remove(context);
    int result = svktControlNoStatus(context, emq_service_name, SVKT_DELETE);
    if (result == 0) {
        printf("Service %s uninstalled.\n", emq_service_name);
        fflush(stdout);
        unregister_after_remove();
        return 0;
    }
    if (result == ERROR_SERVICE_DOES_NOT_EXIST || result == ERROR_SERVICE_MARKED_FOR_DELETE) {
        emq_console_error((DWORD)result, "Service %s:", emq_service_name);
        unregister_after_remove();
        return 1;
    }
    emq_console_error((DWORD)result, "Can't uninstall service %s", emq_service_name);
    return 1;
}
