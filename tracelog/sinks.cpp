/*
 * Sends a finished record to the one destination its context selects. The event log gets the text
 * without its stamp, along with an event type and id taken from the level table; the debugger and
 * the file sinks get the whole record, stamped just before output. The thread owner is looked up
 * separately, before delivery, and must stay allocated until delivery returns, because it points
 * into the returned descriptor.
 */
#include "tracelog/sinks.h"
#include "tracelog/context_internal.h"
#include "tracelog/file_sink.h"

#include <aclapi.h>

int zembraThreadOwner(PSID* owner, PSECURITY_DESCRIPTOR* descriptor)
{
    *owner = NULL;
    *descriptor = NULL;
    // Takes no module reference, so nothing is released later; the lookup fails if the DLL is not
    // already loaded.
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    if (advapi == NULL)
        return 0;
    typedef DWORD(WINAPI * GetSecurityInfoFn)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*,
                                              PACL*, PSECURITY_DESCRIPTOR*);
    GetSecurityInfoFn getSecurityInfo = reinterpret_cast<GetSecurityInfoFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(advapi, "GetSecurityInfo")));
    if (getSecurityInfo == NULL)
        return 0;
    if (getSecurityInfo(GetCurrentThread(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, owner, NULL, NULL, NULL,
                        descriptor) == ERROR_SUCCESS &&
        *owner != NULL)
        return 1;
    // Covers a call that succeeded without yielding an owner; clearing both outputs keeps the
    // caller from freeing the descriptor again.
    if (*descriptor != NULL)
        LocalFree(*descriptor);
    *owner = NULL;
    *descriptor = NULL;
    return 0;
}

// The event's text: from the level column to the end without the final CR LF, with every digit
// right after a '%' replaced so that the event viewer takes no insert from it.
static void reportEvent(zembraContext* context, int level, zembraRecord* record, PSID eventUser)
{
    HANDLE source = context->source;
    if (source == NULL)
        return;
    char* text = record->text + ZEMBRA_STAMP_WIDTH;
    // Cuts in place, so the record no longer ends in CR LF afterwards.
    record->text[record->length - 2] = '\0';
    for (char* at = text; *at != '\0'; ++at)
        if (at[0] == '%' && at[1] >= '0' && at[1] <= '9')
            at[1] = '?';
    const char* strings[3] = {text, "", ""};
    const zembraLevel& row = zembraLevels[level];
    ReportEventA(source, row.eventType, 0, row.eventId, eventUser, 3, 0, strings, NULL);
}

void zembraDeliver(zembraContext* context, int level, zembraRecord* record, PSID eventUser)
{
    const int sink = context->sink;
    if (sink == ZEMBRA_SINK_EVENTLOG) {
        reportEvent(context, level, record, eventUser);
        return;
    }
    zembraStampRecord(record);
    if (sink == ZEMBRA_SINK_DEBUGGER)
        OutputDebugStringA(record->text);
    else if (sink == ZEMBRA_SINK_FILE || sink == ZEMBRA_SINK_SHARED_FILE)
        zembraWriteFile(context, record->text, record->length);
}
