// Host side of the service library: runs a table of services under the service control
// manager (or hands it to the emulation), and reports their status.
#include "svchost/svkt.h"
#include "tracelog/zembra.h"

#include <stdlib.h>
#include <string.h>

// Publishes a caller's service table as one process-wide list, blocks until the dispatcher or the
// emulation returns, then takes the list down. Under the service control manager, service threads
// enter svktServiceMain, find their record through this pointer and report through svktSetStatus.
// A record's handle links both sides: it is non-zero while a service main uses the record, and the
// teardown waits for zero before freeing the memory. The pointer also marks a run in progress, so
// a second run is refused meanwhile.
svktServRec* svkt_servlist = NULL;
int svkt_servcount = 0;

namespace {

// The 64th poll gives up without sleeping, so the whole table gets at most 63 pauses of 70 ms,
// about 4.4 seconds.
const int kTeardownPolls = 64;
const DWORD kTeardownPauseMs = 70;

// One allocation: count + 1 dispatcher entries, then count + 1 records.
struct TableBlock {
    SERVICE_TABLE_ENTRYA* dispatch;
    svktServRec* records;
};

// The extra element of each array stays zeroed by calloc and ends it: the dispatcher stops at a
// NULL name, find_record at a NULL entry. The caller frees the returned pointer, which covers both
// arrays.
void* allocate_block(int count, TableBlock* out)
{
    size_t dispatchBytes = sizeof(SERVICE_TABLE_ENTRYA) * (size_t)(count + 1);
    size_t recordBytes = sizeof(svktServRec) * (size_t)(count + 1);
    void* block = calloc(1, dispatchBytes + recordBytes);
    if (block != NULL) {
        out->dispatch = (SERVICE_TABLE_ENTRYA*)block;
        out->records = (svktServRec*)((char*)block + dispatchBytes);
    }
    return block;
}

// Checked before anything is published, because a NULL name would end the dispatcher's table early
// and a NULL main would fail only on a service thread.
bool rows_complete(const svktServiceEntry* table, int count)
{
    for (int i = 0; i < count; ++i)
        if (table[i].name == NULL || table[i].main == NULL || table[i].handler == NULL)
            return false;
    return true;
}

void fill_block(svktServiceEntry* table, int count, const TableBlock& b)
{
    for (int i = 0; i < count; ++i) {
        b.dispatch[i].lpServiceName = (LPSTR)table[i].name;
        b.dispatch[i].lpServiceProc = svktServiceMain;
        b.records[i].entry = &table[i];
        b.records[i].handle = 0;
        b.records[i].menuBase = 0;
        // Gives the caller's code a way to its record; a handler, for instance, receives nothing
        // but the control code.
        if (table[i].recordSlot != NULL)
            *table[i].recordSlot = &b.records[i];
    }
}

// The dispatcher call is itself the test for a service control manager. It returns once the
// services have stopped or when it could not run; error 120 on an undecided context then sends the
// table to the emulation.
int run_dispatcher(svktContext* context, SERVICE_TABLE_ENTRYA* dispatch,
                   svktInitCallback initCallback, void* userData)
{
    if (context->mode == SVKT_MODE_95)
        return svktRunServ95(context, initCallback, userData);
    if (StartServiceCtrlDispatcherA(dispatch))
        return 0;
    DWORD error = GetLastError();
    if (svktDecideMode(context, error) == SVKT_MODE_95)
        return svktRunServ95(context, initCallback, userData);
    // A failure with error number 0 becomes -1, because 0 would read as success.
    return error != 0 ? (int)error : -1;
}

// Waits (within one budget for the whole table) until every service main has finished.
// Returns false when the budget ran out and a service thread may still use its record.
bool wait_for_service_mains(int count)
{
    int polls = 0;
    for (int i = count - 1; i >= 0; --i) {
        // The dispatcher can return as soon as the services have reported SERVICE_STOPPED, while
        // svktServiceMain is still tracing and has yet to clear the handle.
        while (svkt_servlist[i].handle != 0) {
            if (++polls >= kTeardownPolls) {
                zembraWarning(svkt_trace, NULL, "Unsafe Destroy...");
                return false;
            }
            zembraTrace(svkt_trace, NULL, "Gotcha! %s", svkt_servlist[i].entry->name);
            Sleep(kTeardownPauseMs);
        }
    }
    return true;
}

}  // namespace

// Blocks for the whole run. The caller's table must stay valid until then, since the records and
// the dispatcher entries point into it. An incomplete row gives -1.
int svktRunService(svktContext* context, svktServiceEntry* table, int count,
                   svktInitCallback initCallback, void* userData)
{
    if (context == NULL)
        context = svktDefaultContext();

    int result;
    if (count <= 0 || table == NULL) {
        result = ERROR_INVALID_PARAMETER;
    } else if (svkt_servlist != NULL) {
        result = ERROR_SERVICE_ALREADY_RUNNING;
    } else {
        TableBlock b = {NULL, NULL};
        void* block = allocate_block(count, &b);
        if (block == NULL) {
            result = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            bool published = false;
            if (!rows_complete(table, count)) {
                result = -1;
            } else {
                fill_block(table, count, b);
                svkt_servlist = b.records;
                svkt_servcount = count;
                published = true;
                result = run_dispatcher(context, b.dispatch, initCallback, userData);
            }

            zembraTrace(svkt_trace, NULL, "destroying svkt_servlist...");
            // The order matters: the zero count silences further status reports, the wait still
            // reads svkt_servlist, and only then is the pointer cleared, which lets a new run
            // start.
            svkt_servcount = 0;
            bool safe = !published || wait_for_service_mains(count);
            svkt_servlist = NULL;
            if (safe)
                free(block);
        }
    }

    if (result == 0)
        zembraTrace(svkt_trace, NULL, "svktRunService() Finished Ok");
    else
        zembraInfo(svkt_trace, NULL, "%!l svktRunService(%d) FAILED", result, count);
    return result;
}

int svktRunServiceNoInit(svktContext* context, svktServiceEntry* table, int count)
{
    return svktRunService(context, table, count, NULL, NULL);
}

// Ignores case, as the service control manager does. Of two rows with the same name the first is
// found.
static svktServRec* find_record(const char* name)
{
    for (svktServRec* r = svkt_servlist; r != NULL && r->entry != NULL; ++r)
        if (lstrcmpiA(r->entry->name, name) == 0)
            return r;
    return NULL;
}

// Runs one service from start to stop. The early returns leave the record's handle at 0, so they
// do not hold up the teardown.
void WINAPI svktServiceMain(DWORD argc, char** argv)
{
    const char* name = (argc > 0 && argv != NULL) ? argv[0] : NULL;
    zembraTrace(svkt_trace, NULL, "svktServiceMain(%s) Invoked", name != NULL ? name : "<null>");

    if (svkt_servlist == NULL || argc == 0 || name == NULL) {
        zembraError(svkt_trace, NULL, "ServiceMain(%d,%s) FAILED (no init)", (int)argc,
                    name != NULL ? name : "");
        return;
    }
    svktServRec* record = find_record(name);
    if (record == NULL) {
        zembraError(svkt_trace, NULL, "ServiceMain(%s) FAILED (unknown service)", name);
        return;
    }

    const svktServiceEntry* entry = record->entry;
    // The caller's status is only a template: state, accepted controls and exit code are
    // overwritten below, while service type and wait hint get defaults when they are zero.
    if (entry->initialStatus != NULL)
        record->status = *entry->initialStatus;
    else
        memset(&record->status, 0, sizeof record->status);
    if (record->status.dwServiceType == 0)
        record->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS;
    record->status.dwCurrentState = SERVICE_START_PENDING;
    record->status.dwControlsAccepted = 0;
    record->status.dwWin32ExitCode = 0;
    if (record->status.dwWaitHint == 0)
        record->status.dwWaitHint = 3000;

    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerA(entry->name, entry->handler);
    if (handle == NULL) {
        zembraError(svkt_trace, NULL, "%!L svktServiceMain(%s): RegisterServiceCtrlHandler() FAILED",
                    entry->name);
        return;
    }
    record->handle = (ULONG_PTR)handle;
    svktSetStatus(record, &record->status);

    for (DWORD i = 0; i < argc; ++i)
        zembraDebug(svkt_trace, NULL, "argv[%d]=%s", (int)i, argv[i] != NULL ? argv[i] : "<null>");
    zembraTrace(svkt_trace, NULL, "Invoking svktMain(%p,%s)...", (void*)record, entry->name);

    entry->main(record, argc, argv);

    zembraTrace(svkt_trace, NULL, "svktMain(%p,%s) Finished", (void*)record, entry->name);
    // The old value tells whether main already reported SERVICE_STOPPED. If it returned while
    // still SERVICE_RUNNING, the stop is reported here, otherwise not a second time.
    if (InterlockedExchange(&record->lastState, SERVICE_STOPPED) != SERVICE_STOPPED) {
        record->status.dwCurrentState = SERVICE_STOPPED;
        record->status.dwControlsAccepted = 0;
        svktSetStatus(record, &record->status);
    }
    zembraInfo(svkt_trace, NULL, "svktServiceMain(%s) Finished", entry->name);
    // This must stay the last use of the record, because the teardown may free the block once it
    // reads 0.
    record->handle = 0;
}

// Takes the record's own status or a separate one, which is copied into the record first. With a
// zero count it returns 0 before looking at its arguments, so late reports pass quietly.
int svktSetStatus(svktServRec* record, const svktStatus* status)
{
    zembraDebug(svkt_trace, NULL, "svktSetStatus invoked...(%p:%p)", (void*)record, (const void*)status);
    if (svkt_servcount == 0)
        return 0;

    int result;
    if (status == NULL || record == NULL) {
        result = ERROR_INVALID_PARAMETER;
    } else if (record->menuBase != 0) {
        result = svktStatus95(record, status);
    } else {
        if (status != &record->status)
            record->status = *status;
        InterlockedExchange(&record->lastState, (LONG)record->status.dwCurrentState);
        SERVICE_STATUS copy = record->status;
        if (SetServiceStatus((SERVICE_STATUS_HANDLE)record->handle, &copy)) {
            result = 0;
        } else {
            DWORD error = GetLastError();
            result = error != 0 ? (int)error : -1;
        }
    }

    if (result == 0) {
        zembraDebug(svkt_trace, NULL, "svktSetStatus(%s, %d)", record->entry->name,
                    (int)status->dwCurrentState);
    } else {
        zembraWarning(svkt_trace, NULL, "%!l svktSetStatus(%p,%s, %d) FAILED", result, (void*)record,
                      record != NULL && record->entry != NULL ? record->entry->name : "<null>",
                      status != NULL ? (int)status->dwCurrentState : -1);
    }
    return result;
}
