// Creating and changing services: svktCreate, svktChangeConfig and svktInstall.
#include "svchost/control_frame.h"
#include "tracelog/zembra.h"

// Writes services into the service control manager's database, or into the emulation's when the
// context's mode says so or opening the manager shows that there is none. svktCreate and
// svktChangeConfig each carry out one operation. svktInstall chains them: it creates, then tries
// to change, and as a last resort deletes and creates again. The errors of the earlier steps
// decide whether it goes on and which number it returns.
int svktCreate(svktContext* context, const char* name, const char* displayName, DWORD serviceType,
               DWORD startType, DWORD errorControl, const char* path, const char* group,
               DWORD* tagId, const char* dependencies, const char* account, const char* password)
{
    context = svkt_resolve_context(context);
    if (context->mode == SVKT_MODE_95)
        return svktCreate95(context, name, serviceType, startType, path);

    bool emulate;
    int result;
    // When no manager comes back, emulate tells whether to carry on in the emulation; if not,
    // result holds the error to return.
    SC_HANDLE manager = svkt_open_manager(context, SC_MANAGER_CREATE_SERVICE, &emulate, &result);
    if (manager == NULL) {
        if (emulate)
            return svktCreate95(context, name, serviceType, startType, path);
        zembraInfo(svkt_trace, NULL, "%!l svktCreate(%s):OpenSCManager() FAILED", result, name);
        return result;
    }

    SC_HANDLE service = CreateServiceA(manager, name, displayName, STANDARD_RIGHTS_REQUIRED, serviceType,
                                       startType, errorControl, path, group, tagId, dependencies,
                                       account, password);
    // The error is read before the handles are closed, since closing may overwrite it.
    result = service != NULL ? 0 : svkt_error_result(GetLastError());
    if (service != NULL)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);

    if (result != 0)
        zembraInfo(svkt_trace, NULL, "%!l svktCreate(%s) FAILED", result, name);
    else
        zembraTrace(svkt_trace, NULL, "%!l svktCreate(%s) Finished", 0, name);
    return result;
}

int svktChangeConfig(svktContext* context, const char* name, const char* displayName,
                     DWORD serviceType, DWORD startType, DWORD errorControl, const char* path,
                     const char* group, DWORD* tagId, const char* dependencies,
                     const char* account, const char* password)
{
    context = svkt_resolve_context(context);
    if (context->mode == SVKT_MODE_95)
        return svktChange95(context, name, serviceType, startType, path);

    bool emulate = false;
    int result = 0;
    // Locking needs a right the caller may lack, so a failed open is tried again with connect
    // access alone. That second open also decides about the emulation.
    SC_HANDLE manager = OpenSCManagerA(context->machine, context->database,
                                       SC_MANAGER_CONNECT | SC_MANAGER_LOCK);
    if (manager == NULL)
        manager = svkt_open_manager(context, SC_MANAGER_CONNECT, &emulate, &result);
    if (manager == NULL) {
        if (emulate)
            return svktChange95(context, name, serviceType, startType, path);
        zembraInfo(svkt_trace, NULL, "%!l svktChangeConfig(%s):OpenSCManager() FAILED", result, name);
        return result;
    }

    // The change goes on without the lock when the database cannot be locked.
    SC_LOCK lock = LockServiceDatabase(manager);
    // Kept for the end, where it replaces a result of -1 so that the caller gets a real error
    // number. When the change succeeds, a failed lock does not count.
    DWORD lockError = 0;
    if (lock == NULL) {
        lockError = GetLastError();
        zembraInfo(svkt_trace, NULL, "%!l svktChangeConfig(%s):LockServiceDatabase() FAILED", (int)lockError,
                   name);
    }

    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_CHANGE_CONFIG);
    if (service == NULL) {
        result = svkt_error_result(GetLastError());
        zembraInfo(svkt_trace, NULL, "%!l svktChangeConfig(%s):OpenService() FAILED", result, name);
    } else {
        // The display name comes last here, unlike in CreateServiceA. A NULL text leaves that
        // setting of the service as it is.
        BOOL ok = ChangeServiceConfigA(service, serviceType, startType, errorControl, path, group, tagId,
                                       dependencies, account, password, displayName);
        result = ok ? 0 : svkt_error_result(GetLastError());
        CloseServiceHandle(service);
    }

    // The lock was taken through the manager handle, so it is released before that handle is
    // closed.
    if (lock != NULL)
        UnlockServiceDatabase(lock);
    if (result == -1 && lockError != 0)
        result = (int)lockError;
    CloseServiceHandle(manager);

    if (result != 0)
        zembraInfo(svkt_trace, NULL, "%!l svktChangeConfig(%s) FAILED", result, name);
    else
        zembraTrace(svkt_trace, NULL, "%!l svktChangeConfig(%s) Finished", 0, name);
    return result;
}

namespace {

// Deletes the service in the context's mode; used when an existing service cannot be changed.
int svkt_delete_for_install(svktContext* context, const char* name)
{
    context = svkt_resolve_context(context);
    if (context->mode == SVKT_MODE_95)
        return svktControl95(context, name, SVKT_DELETE, NULL);

    bool emulate;
    int result;
    SC_HANDLE manager = svkt_open_manager(context, SC_MANAGER_CONNECT, &emulate, &result);
    if (manager == NULL) {
        if (emulate)
            return svktControl95(context, name, SVKT_DELETE, NULL);
        zembraInfo(svkt_trace, NULL, "%!l svktControl(%s):{%d}OpenSCManager() FAILED", result, name,
                   SVKT_DELETE);
        return result;
    }
    result = svktApplyControl(manager, name, SVKT_DELETE, svkt_static_status());
    CloseServiceHandle(manager);
    return result;
}

} // namespace

int svktInstall(svktContext* context, const char* name, const char* displayName, DWORD serviceType,
                DWORD startType, DWORD errorControl, const char* path, const char* group,
                DWORD* tagId, const char* dependencies, const char* account, const char* password)
{
    // Spelled out because a NULL account would make ChangeServiceConfigA keep the existing one;
    // this way an install also resets the account of a service that is already there.
    if (account == NULL)
        account = ".\\LocalSystem";

    int created = svktCreate(context, name, displayName, serviceType, startType, errorControl, path, group,
                             tagId, dependencies, account, password);
    if (created == 0)
        return 0;
    // Tried after any failed creation, not just ERROR_SERVICE_EXISTS (1073), so an existing
    // service can still be updated when creating failed for another reason.
    int changed = svktChangeConfig(context, name, displayName, serviceType, startType, errorControl, path,
                                   group, tagId, dependencies, account, password);
    if (changed == 0)
        return 0;

    // Without ERROR_SERVICE_EXISTS nothing is deleted, and the more telling error is returned.
    // Created 5 with changed 1060 gives 5; created -1 with changed 5 also gives 5; created -1 with
    // changed 1060 gives -1.
    if (created != ERROR_SERVICE_EXISTS) {
        if (created == -1 && changed != ERROR_SERVICE_DOES_NOT_EXIST)
            return changed;
        return created;
    }

    // The service exists and cannot be changed: replace it.
    if (svkt_delete_for_install(context, name) != 0)
        return changed;
    // The old service is deleted or marked for deletion by now. While open handles keep it alive,
    // the manager answers 1072, which goes to the caller unchanged.
    return svktCreate(context, name, displayName, serviceType, startType, errorControl, path, group, tagId,
                      dependencies, account, password);
}
