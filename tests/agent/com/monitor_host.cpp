// A stand-in for the agent's service loop, for the cross-process tests of the monitor: it
// registers the COM server, enters COM, publishes the monitor, and revokes and publishes it
// again as often as it is told (a pause and a continue).
//   monitor_host TAG
// It waits for the named events Local\PostriderMonitor-TAG-revoke, -republish and -end (each
// at most 60 s), sets -revoked once the monitor is revoked, and prints one line per step.
#include <windows.h>

#include <stdio.h>
#include <string>

#include "agent/com/com_module.h"
#include "agent/com/mail_monitor.h"
#include "comlayer/com_module.h"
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string tag = argv[1];
    HANDLE revoke = make_event(tag, "revoke");
    HANDLE republish = make_event(tag, "republish");
    HANDLE end = make_event(tag, "end");
    HANDLE revoked = make_event(tag, "revoked");

    InitComModule();
    say("registered", RegisterComServer(1));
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
