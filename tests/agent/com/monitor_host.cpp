// A stand-in for the agent's service loop, for the cross-process tests of the monitor: it
// registers the COM server, enters COM, publishes the monitor, and revokes and publishes it
// again as often as it is told (a pause and a continue).
//   monitor_host TAG [rot-only] [show-settings]
// It waits for the named events Local\PostriderMonitor-TAG-revoke, -republish and -end (each
// at most 60 s), sets -revoked once the monitor is revoked, and prints one line per step.
// rot-only publishes the monitor in the running object table alone, with no class object, as
// the agent is found on Windows; the revoke and republish steps are not offered then.
// show-settings prints, at every Reconfigure, what the agent would re-read at that moment: one
// line "reconfigure N: name=value ..." with the values of the settings key.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <string>

#include "agent/com/com_module.h"
#include "agent/queue/settings_location.h"
#include "agent/com/mail_monitor.h"
#include "comlayer/com_module.h"
#include "comlayer/com_object.h"
#include "session_doubles.h"

namespace {


HANDLE make_event(const std::string& tag, const char* step)
{
    std::string name = "Local\\PostriderMonitor-" + tag + "-" + step;
    return CreateEventA(NULL, FALSE, FALSE, name.c_str());
}

// Waits for `step` or the end; true for the step.
bool wait_step(HANDLE step, HANDLE end)
{
    HANDLE events[] = {step, end};
    return WaitForMultipleObjects(2, events, FALSE, 60000) == WAIT_OBJECT_0;
}

void say(const char* what, HRESULT hr)
{
    printf("%s 0x%08lX\n", what, (unsigned long)hr);
    fflush(stdout);
}

// The settings as they stand when Reconfigure arrives.
void print_settings()
{
    std::string line = "reconfigure " + std::to_string(fake_reconfigure_calls) + ":";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD index = 0; index < 100; ++index) {
            char name[256];
            BYTE data[1024];
            DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
            if (RegEnumValueA(key, index, name, &nameSize, NULL, &type, data, &dataSize) != ERROR_SUCCESS)
                break;
            data[dataSize] = 0;
            line += " ";
            line += name;
            line += "=";
            if (type == REG_DWORD && dataSize == 4)
                line += std::to_string(*(DWORD*)data);
            else if (type == REG_SZ)
                line += (const char*)data;
            else
                line += "?";
        }
        RegCloseKey(key);
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
}

// The monitor in the running object table only.
int run_table_only(HANDLE end)
{
    say("started", StartCom(1));
    IUnknown* monitor = NULL;
    DWORD cookie = 0;
    HRESULT hr = CreateMailMon(NULL, IID_IUnknown, (void**)&monitor);
    if (SUCCEEDED(hr))
        hr = RegisterRunningObject(monitor, CLSID_MailMonitor,
                                   ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT, &cookie);
    say("published", hr);
    WaitForSingleObject(end, 60000);
    if (SUCCEEDED(hr))
        say("revoked", RevokeActiveObject(cookie, NULL));
    IUnknown* newest = CMailMon::disconnector;
    if (monitor != NULL)
        monitor->Release();
    if (newest != NULL) {
        comDisconnectObject(newest);
        newest->Release();
    }
    say("left", StartCom(0));
    printf("reconfigure calls %ld\n", (long)fake_reconfigure_calls);
    fflush(stdout);
    say("unregistered", RegisterComServer(0));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string tag = argv[1];
    bool tableOnly = false;
    for (int k = 2; k < argc; ++k) {
        if (strcmp(argv[k], "rot-only") == 0)
            tableOnly = true;
        else if (strcmp(argv[k], "show-settings") == 0)
            fake_reconfigure_hook = print_settings;
    }
    HANDLE revoke = make_event(tag, "revoke");
    HANDLE republish = make_event(tag, "republish");
    HANDLE end = make_event(tag, "end");
    HANDLE revoked = make_event(tag, "revoked");

    InitComModule();
    say("registered", RegisterComServer(1));
    if (tableOnly)
        return run_table_only(end);
    say("started", StartCom(1));
    say("published", PublishMonitor(1));
    bool published = true;
    while (wait_step(published ? revoke : republish, end)) {
        if (published) {
            say("revoked", PublishMonitor(0));
            printf("disconnector %s, objects alive %ld\n", CMailMon::disconnector == NULL ? "empty" : "set",
                   comModuleLockCount());
            fflush(stdout);
            SetEvent(revoked);
        } else {
            say("republished", PublishMonitor(1));
        }
        published = !published;
    }
    if (published)
        say("revoked", PublishMonitor(0));
    say("left", StartCom(0));
    printf("reconfigure calls %ld\n", (long)fake_reconfigure_calls);
    fflush(stdout);
    say("unregistered", RegisterComServer(0));
    return 0;
}
