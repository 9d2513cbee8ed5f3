// svcctl: a small service-manager client for the end-to-end tests (Wine's sc has no pause,
// continue or query of the details we need).
//   svcctl create NAME COMMANDLINE     own-process, demand start
//   svcctl delete NAME
//   svcctl start NAME
//   svcctl control NAME CODE           prints the status the manager returned
//   svcctl query NAME                  prints the status
//   svcctl wait NAME STATE SECONDS     waits until the state is reached; prints the status
// Status line: "state=S checkpoint=C win32exit=W specific=X accepted=A"
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_status(const SERVICE_STATUS& s)
{
    printf("state=%lu checkpoint=%lu win32exit=%lu specific=%lu accepted=%lu\n",
           s.dwCurrentState, s.dwCheckPoint, s.dwWin32ExitCode, s.dwServiceSpecificExitCode,
           s.dwControlsAccepted);
    fflush(stdout);
}

static int fail(const char* what)
{
    printf("%s failed: %lu\n", what, GetLastError());
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        printf("usage: svcctl create|delete|start|control|query|wait NAME [...]\n");
        return 2;
    }
    const char* verb = argv[1];
    const char* name = argv[2];
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (manager == NULL)
        return fail("OpenSCManager");

    if (strcmp(verb, "create") == 0 && argc >= 4) {
        SC_HANDLE s = CreateServiceA(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, argv[3], NULL, NULL,
                                     NULL, NULL, NULL);
        if (s == NULL)
            return fail("CreateService");
        CloseServiceHandle(s);
        return 0;
    }

    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_ALL_ACCESS);
    if (service == NULL)
        return fail("OpenService");

    SERVICE_STATUS status;
    memset(&status, 0, sizeof status);
    if (strcmp(verb, "delete") == 0) {
        return DeleteService(service) ? 0 : fail("DeleteService");
    } else if (strcmp(verb, "start") == 0) {
        return StartServiceA(service, 0, NULL) ? 0 : fail("StartService");
    } else if (strcmp(verb, "control") == 0 && argc >= 4) {
        if (!ControlService(service, (DWORD)atoi(argv[3]), &status))
            return fail("ControlService");
        print_status(status);
        return 0;
    } else if (strcmp(verb, "query") == 0) {
        if (!QueryServiceStatus(service, &status))
            return fail("QueryServiceStatus");
        print_status(status);
        return 0;
    } else if (strcmp(verb, "wait") == 0 && argc >= 5) {
        DWORD wanted = (DWORD)atoi(argv[3]);
        DWORD deadline = GetTickCount() + (DWORD)atoi(argv[4]) * 1000;
        do {
            if (!QueryServiceStatus(service, &status))
                return fail("QueryServiceStatus");
            if (status.dwCurrentState == wanted) {
                print_status(status);
                return 0;
            }
            Sleep(50);
        } while ((int)(deadline - GetTickCount()) > 0);
        print_status(status);
        return 1;
    }
    printf("unknown verb %s\n", verb);
    return 2;
}
