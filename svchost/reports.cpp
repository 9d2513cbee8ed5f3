// Console reports of a service's configuration and status, on standard output.
#include <stdio.h>
#include <string.h>

#include "svchost/report_format.h"

namespace {

// The interactive flag is masked out first: 0x110 becomes 0x10 and gives OWN_PROCESS, and
// svkt_print_type adds the suffix. Combined types such as 0x30 match no case and give unknown.
const char* svkt_type_name(DWORD type)
{
    switch (type & ~(DWORD)SERVICE_INTERACTIVE_PROCESS) {
    case SERVICE_KERNEL_DRIVER: return "KERNEL_DRIVER";
    case SERVICE_FILE_SYSTEM_DRIVER: return "FS_DRIVER";
    case SERVICE_WIN32_OWN_PROCESS: return "OWN_PROCESS";
    case SERVICE_WIN32_SHARE_PROCESS: return "SHARE_PROCESS";
    default: return "unknown";
    }
}

const char* svkt_start_name(DWORD start)
{
    // Indexed by the start type itself, 0 to 4, so the order must stay. The value is unsigned, so
    // one test keeps it inside the array: 2 gives AUTO, 7 gives unknown.
    static const char* const names[] = {"BOOT", "SYSTEM", "AUTO", "DEMAND", "DISABLED"};
    return start < sizeof names / sizeof names[0] ? names[start] : "unknown";
}

const char* svkt_error_control_name(DWORD errorControl)
{
    // The index is the error control value, from 0 for IGNORE to 3 for CRITICAL.
    static const char* const names[] = {"IGNORE", "NORMAL", "SEVERE", "CRITICAL"};
    return errorControl < sizeof names / sizeof names[0] ? names[errorControl] : "unknown";
}

void svkt_print_type(DWORD type)
{
    printf("dwServiceType =\t%s%s [%d 0x%X]\n", svkt_type_name(type),
           (type & SERVICE_INTERACTIVE_PROCESS) ? "-INTERACTIVE" : "", (int)type, (unsigned)type);
}

void svkt_print_accepted(DWORD accepted)
{
    // A name's position is its bit number in the accepted-controls mask, so a further name can
    // only go at the end, for the next bit.
    static const char* const names[] = {"STOP",        "PAUSE&CONTINUE", "SHUTDOWN",   "PARAM-Chg",
                                        "NETBIND-Chg", "HWPROF-Chg",     "POWEREVENT", "SESSION-Chg"};
    const int named = sizeof names / sizeof names[0];
    printf("ControlsAccepted: ");
    for (int bit = 0; bit < named; ++bit) {
        if (accepted & (1u << bit))
            printf(" %s", names[bit]);
    }
    // Bits without a name are shown together in hex. With eight names the mask is 0xFF, so 0x205
    // prints STOP, SHUTDOWN and 0x00000200.
    DWORD rest = accepted & ~((1u << named) - 1);
    if (rest != 0)
        printf(" 0x%08X", (unsigned)rest);
    printf("\n");
}

} // namespace

// The texts lie in the same block as the record, so the caller frees it only after this returns.
void svkt_print_config_record(const char* name, const svktConfig* config)
{
    printf("ServiceName: \t'%s'\nDisplayName: \t'%s'\nExecutable:  \t'%s'\nAccount:     \t'%s'\n", name,
           config->lpDisplayName, config->lpBinaryPathName, config->lpServiceStartName);
    svkt_print_type(config->dwServiceType);
    printf("dwStartType =  \t%s [%d 0x%X]\n", svkt_start_name(config->dwStartType), (int)config->dwStartType,
           (unsigned)config->dwStartType);
    printf("dwErrorControl=\t%s [%d 0x%X]\n", svkt_error_control_name(config->dwErrorControl),
           (int)config->dwErrorControl, (unsigned)config->dwErrorControl);
    printf("LoadOrderGroup=\t'%s'\ndwTagId       =\t%d 0x%X\n", config->lpLoadOrderGroup, (int)config->dwTagId,
           (unsigned)config->dwTagId);
    printf("Dependencies:\t");
    if (config->lpDependencies != NULL) {
        // A list of texts ended by an empty one; an empty list still prints one empty entry.
        // An empty first text is the list's end: what follows it is not part of the list (some
        // managers end an empty list with a single terminator).
        const char* entry = config->lpDependencies;
        do {
            printf("-'%s'", entry);
            if (*entry == '\0')
                break;
            // Steps over the text and its terminator. A list of Tcpip, Afd and the closing empty
            // text prints -'Tcpip'-'Afd'.
            entry += strlen(entry) + 1;
        } while (*entry != '\0');
    }
    printf("\n");
}

void svkt_print_status_record(const char* name, const svktStatus* status)
{
    printf("ServiceName: \t'%s'\nServiceState:\t'%s'\n", name, svktStateName(status->dwCurrentState));
    svkt_print_type(status->dwServiceType);
    svkt_print_accepted(status->dwControlsAccepted);
    // Both exit codes appear as a signed number and in hex, so 0xC0000005 shows as -1073741819 but
    // stays recognisable.
    printf("ErrorCode= %9d %#8X  \tWaitHint = %9d\nSpecefic = %9d %#8X  \tCheckPint= %9d\n",
           (int)status->dwWin32ExitCode, (unsigned)status->dwWin32ExitCode, (int)status->dwWaitHint,
           (int)status->dwServiceSpecificExitCode, (unsigned)status->dwServiceSpecificExitCode,
           (int)status->dwCheckPoint);
}

int svktPrintConfig(svktContext* context, const char* name)
{
    svktConfig* config = NULL;
    int result = svktQueryConfig(context, name, &config);
    if (result != 0 || config == NULL) {
        printf("svktQueryConfig(%s) FAILED %d/0x%X\n", name, result, (unsigned)result);
        // The block belongs to this function once the query has set the pointer, so one that came
        // with an error is freed too.
        if (config != NULL)
            svktFreeConfig(context, config);
        return result;
    }
    svkt_print_config_record(name, config);
    svktFreeConfig(context, config);
    return 0;
}

int svktPrintStatus(svktContext* context, const char* name)
{
    // svktControl fills this local record, so unlike the configuration there is nothing to free
    // afterwards.
    svktStatus status = {};
    int result = svktControl(context, name, SVKT_QUERY_STATUS, &status);
    if (result != 0) {
        printf("svktQueryStatus(%s) FAILED %d/0x%X\n", name, result, (unsigned)result);
        return result;
    }
    svkt_print_status_record(name, &status);
    return 0;
}
