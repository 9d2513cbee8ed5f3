// The service loop's COM work: apartment and process security, and publishing the monitor.
#include "agent/com/com_module.h"

#include <sddl.h>

#include "agent/com/mail_monitor.h"
#include "comlayer/com_module.h"
#include "tracelog/zembra.h"

namespace {

// Holds the creation reference from publish() until revoke() drops it.
IUnknown* monitorObject = NULL;
DWORD rotCookie = 0;

// COM access for the local system account and the administrators only, local calls only.
const char kComAccess[] = "O:BAG:BAD:(A;;0x3;;;SY)(A;;0x3;;;BA)";

// The descriptor in the absolute form COM asks for, built once and kept for the process.
HRESULT com_access_descriptor(PSECURITY_DESCRIPTOR* result)
{
    // Set only after a complete conversion, so a failed call leaves it NULL and the next call
    // tries again.
    static PSECURITY_DESCRIPTOR absolute = NULL;
    if (absolute != NULL) {
        *result = absolute;
        return S_OK;
    }
    PSECURITY_DESCRIPTOR relative = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kComAccess, SDDL_REVISION_1, &relative, NULL)) {
        DWORD error = GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }

    DWORD sdSize = 0, daclSize = 0, saclSize = 0, ownerSize = 0, groupSize = 0;
    // This call is meant to fail: without buffers it only reports the size each part needs.
    MakeAbsoluteSD(relative, NULL, &sdSize, NULL, &daclSize, NULL, &saclSize, NULL, &ownerSize, NULL, &groupSize);
    // One block: descriptor, DACL, SACL, owner, group.
    DWORD total = sdSize + daclSize + saclSize + ownerSize + groupSize;
    // With all parts in one allocation, a single LocalFree releases everything. The absolute
    // descriptor points into this block, so the block must live as long as the descriptor.
    BYTE* block = (BYTE*)LocalAlloc(LPTR, total);
    if (block == NULL) {
        LocalFree(relative);
        return E_OUTOFMEMORY;
    }
    BYTE* dacl = block + sdSize;
    BYTE* sacl = dacl + daclSize;
    BYTE* owner = sacl + saclSize;
    BYTE* group = owner + ownerSize;
    BOOL ok = MakeAbsoluteSD(relative, block, &sdSize, (PACL)dacl, &daclSize, (PACL)sacl, &saclSize, owner,
                             &ownerSize, group, &groupSize);
    // Read before LocalFree, which could replace the thread's last error.
    DWORD error = ok ? 0 : GetLastError();
    LocalFree(relative);
    if (!ok) {
        LocalFree(block);
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    absolute = block;
    *result = absolute;
    return S_OK;
}

HRESULT initialise_security()
{
    PSECURITY_DESCRIPTOR access = NULL;
    HRESULT hr = com_access_descriptor(&access);
    if (FAILED(hr))
        return hr;
    // COM accepts this once per process, and it has to come before any marshaling, or COM picks
    // default security itself. The -1 leaves the choice of authentication services to COM.
    return CoInitializeSecurity(access, -1, NULL, NULL, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IDENTIFY, NULL,
                                EOAC_NONE, NULL);
}

// Registers the class first, then creates the monitor and enters it in the running object table. A
// failure undoes none of the earlier steps; revoke() is what takes them back. A failed class
// registration is only logged, and the result comes from the later steps.
HRESULT publish()
{
    // The class is offered in this process and to local clients, never to other machines.
    HRESULT hr = comModuleRegisterClassObjects(CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE);
    zembraDebug(svkt_trace, NULL, "%!l ATL--RegisterClassObject Complete", (int)hr);

    hr = CreateMailMon(NULL, IID_IUnknown, (void**)&monitorObject);
    if (FAILED(hr)) {
        zembraDebug(svkt_trace, NULL, "%!l ATL--CoCreateInstance FAILED", (int)hr);
        return hr;
    }
    // The keep-alive flag makes the table hold a strong reference, so the monitor lives on until
    // the entry is revoked. The any-client flag needs the AppID entry written by
    // UpdateMonitorRegistry.
    hr = RegisterRunningObject(monitorObject, CLSID_MailMonitor,
                               ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT, &rotCookie);
    if (FAILED(hr))
        zembraDebug(svkt_trace, NULL, "%!l ATL--RegisterActiveObject FAILED", (int)hr);
    return hr;
}

// Drops the references in turn: the creation reference, the table's strong one, then the one in
// CMailMon::disconnector. The result is that of the class revocation alone; earlier failures are
// only logged.
HRESULT revoke()
{
    IUnknown* published = monitorObject;
    // Copied to a local because FinalRelease clears the static pointer when the object dies.
    IUnknown* newest = CMailMon::disconnector;
    monitorObject = NULL;
    if (published != NULL)
        published->Release();

    HRESULT hr = RevokeActiveObject(rotCookie, NULL);
    zembraDebug(svkt_trace, NULL, "%!l ATL--RevokeActiveObject", (int)hr);

    if (newest != NULL) {
        // Remote clients are cut off while our own reference still keeps the object alive; the
        // Release after it may be the last one.
        hr = comDisconnectObject(newest);
        newest->Release();
        zembraDebug(svkt_trace, NULL, "%!l ATL--CoDisconnectObject", (int)hr);
    }

    hr = comModuleRevokeClassObjects();
    zembraDebug(svkt_trace, NULL, "%!l ATL--RevokeClassObject", (int)hr);
    return hr;
}

} // namespace

HRESULT StartCom(int flag)
{
    if (!flag) {
        HRESULT hr = S_OK;
        // After a complete revoke() the monitor's FinalRelease has cleared this pointer. If it is
        // still set, some reference outlived the shutdown; that is reported as E_FAIL, but COM is
        // left all the same.
        if (CMailMon::disconnector != NULL) {
            zembraError(svkt_trace, NULL, "ATL-- CMailMon::disconnector left unreleased");
            hr = E_FAIL;
        }
        CoUninitialize();
        return hr;
    }

    HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    zembraDebug(svkt_trace, NULL, "%!l ATL--Initialize Complete", (int)hr);
    if (FAILED(hr))
        return hr;
    // Unlike a failed CoInitializeEx, a failure here returns with the apartment already entered,
    // so StartCom(0) still has a CoUninitialize to balance.
    hr = initialise_security();
    if (FAILED(hr))
        zembraTrace(svkt_trace, NULL, "%!l ATL--Security", (int)hr);
    zembraDebug(svkt_trace, NULL, "%!l ATL--Security Complete", (int)hr);
    return hr;
}

HRESULT PublishMonitor(int flag)
{
    return flag ? publish() : revoke();
}

HRESULT RegisterRunningObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie)
{
    LPOLESTR text = NULL;
    HRESULT hr = StringFromCLSID(clsid, &text);
    if (FAILED(hr))
        return hr;
    IMoniker* moniker = NULL;
    IRunningObjectTable* table = NULL;
    // The moniker is "!" followed by the class identifier in braces, the same form
    // RegisterActiveObject uses, so GetActiveObject can find the entry. Registering directly
    // allows the flags to be chosen.
    hr = CreateItemMoniker(L"!", text, &moniker);
    if (SUCCEEDED(hr))
        hr = GetRunningObjectTable(0, &table);
    if (SUCCEEDED(hr))
        hr = table->Register(flags, object, moniker, cookie);
    // Both pointers start as NULL, so this cleanup serves each way out after the identifier string
    // was made. The table keeps its own references.
    if (table != NULL)
        table->Release();
    if (moniker != NULL)
        moniker->Release();
    CoTaskMemFree(text);
    return hr;
}
