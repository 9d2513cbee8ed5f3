// Looks at an emulator window of the service library from outside its process, and drives it
// the way the system and the emulation's own menu do.
//   emulator_probe window TITLE          "found" or "none"
//   emulator_probe pid TITLE             the process id of the window's process
//   emulator_probe tray TITLE            "present" or "absent": the window's tray icon
//   emulator_probe post TITLE ID         posts WM_COMMAND ID (a menu command)
//   emulator_probe endsession TITLE WPARAM LPARAM
//                                        WM_QUERYENDSESSION, then WM_ENDSESSION, as the system
//                                        sends them at the end of a session; prints "ended"
// Exit code 0, or 1 when no window has that title.
#include <windows.h>

#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kClass[] = "svkt95 -- NT SCM Emulator";
static const UINT kTrayId = 111;
static const UINT kSendTimeoutMs = 30000;

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* command = argv[1];
    HWND window = FindWindowA(kClass, argv[2]);
    if (strcmp(command, "window") == 0) {
        printf("%s\n", window != NULL ? "found" : "none");
        return 0;
    }
    if (window == NULL) {
        printf("none\n");
        return 1;
    }
    if (strcmp(command, "pid") == 0) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        printf("%lu\n", (unsigned long)pid);
    } else if (strcmp(command, "tray") == 0) {
        NOTIFYICONDATAA data;
        memset(&data, 0, sizeof data);
        data.cbSize = NOTIFYICONDATAA_V1_SIZE;
        data.hWnd = window;
        data.uID = kTrayId;
        printf("%s\n", Shell_NotifyIconA(NIM_MODIFY, &data) ? "present" : "absent");
    } else if (strcmp(command, "post") == 0 && argc > 3) {
        if (!PostMessageA(window, WM_COMMAND, (WPARAM)strtoul(argv[3], NULL, 0), 0))
            return 1;
    } else if (strcmp(command, "endsession") == 0 && argc > 4) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &answer);
        SendMessageTimeoutA(window, WM_ENDSESSION, (WPARAM)strtoul(argv[3], NULL, 0),
                            (LPARAM)strtoul(argv[4], NULL, 0), SMTO_NORMAL, kSendTimeoutMs, &answer);
        printf("ended\n");
    } else {
        return 2;
    }
    return 0;
}
