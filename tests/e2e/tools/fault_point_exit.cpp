// The fault points of PostriderFaults.exe: a point ends the process at once, as a crash or a
// kill would, when the queue folder holds a file named "fault-" + the point's name. The file is
// removed first, so the point fires once and the restarted agent runs on. At "split-written"
// the file being written is first cut to half its length: what a crash in the middle of the
// write leaves behind.
#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "agent/delivery/fault_point.h"
#include "agent/queue/config.h"

void emq_fault_point(const char* name, int fd)
{
    char trigger[MAX_PATH];
    int n = snprintf(trigger, sizeof trigger, "%sfault-%s", emq_config.queueDir, name);
    if (n <= 0 || n >= static_cast<int>(sizeof trigger) || !DeleteFileA(trigger)) return;
    if (strcmp(name, "split-written") == 0 && fd != -1) _chsize(fd, _filelength(fd) / 2);
    TerminateProcess(GetCurrentProcess(), 86);
}
