// Session bodies for the queue end-to-end agent: the real service, loop, scans and session
// table, with a delivery that reports the result its queue file asks for.
//   A queue file whose first line is "RESULT <n>" ends its session with n; any other with 0.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "agent/delivery/delivery.h"
#include "agent/pop3/pop3_session.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"

void emq_send_session(SessionSlot* slot)
{
    int result = 0;
    FILE* file = _wfopen(slot->path, L"rb");
    if (file) {
        char line[64] = "";
        if (fgets(line, sizeof line, file) && strncmp(line, "RESULT ", 7) == 0)
            result = atoi(line + 7);
        fclose(file);
    }
    emq_finish_file(slot, nullptr, result);
    emq_end_session(slot);
}

void emq_pop3_session(SessionSlot* slot)
{
    pop3Running = 0;
    emq_finish_file(slot, nullptr, 2);
    emq_end_session(slot);
}
