// A small Windows client of the agent's monitor object, finding it as the configuration
// applet does: by creating the class, else in the running object table.
//   monitor_client stats        reads SessionStats, calls Reconfigure
//   monitor_client absent       reports that the monitor cannot be found
//   monitor_client hold TAG     keeps a proxy, has the host revoke the monitor, calls again
//   monitor_client holdrot TAG  the same with the object of the running object table
//   monitor_client signal NAME  sets the host's event Local\PostriderMonitor-NAME
#include <windows.h>

#include <stdio.h>
#include <string>

#include "agent/com/mailmon.h"

namespace {

HRESULT connect(IMailMonitor** monitor, bool tableOnly)
{
    *monitor = NULL;
    HRESULT hr;
    if (!tableOnly) {
        hr = CoCreateInstance(CLSID_MailMonitor, NULL, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                              IID_IMailMonitor, (void**)monitor);
        printf("create 0x%08lX\n", (unsigned long)hr);
        if (SUCCEEDED(hr))
            return hr;
    }
    IUnknown* found = NULL;
    hr = GetActiveObject(CLSID_MailMonitor, NULL, &found);
    printf("lookup 0x%08lX\n", (unsigned long)hr);
    if (FAILED(hr))
        return hr;
    hr = found->QueryInterface(IID_IMailMonitor, (void**)monitor);
    found->Release();
    return hr;
}

int read_stats(IMailMonitor* monitor)
{
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = monitor->get_SessionStats(&value);
    printf("stats 0x%08lX\n", (unsigned long)hr);
    if (FAILED(hr))
        return 1;
    if (value.vt != (VT_ARRAY | VT_I4)) {
        printf("vt 0x%X\n", value.vt);
        VariantClear(&value);
        return 1;
    }
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(value.parray, 1, &lower);
    SafeArrayGetUBound(value.parray, 1, &upper);
    printf("vt 0x%X dims %u lbound %ld ubound %ld elemsize %u\n", value.vt, SafeArrayGetDim(value.parray), lower,
           upper, SafeArrayGetElemsize(value.parray));
    printf("words");
    for (LONG k = lower; k <= upper; ++k) {
        LONG word = 0;
        SafeArrayGetElement(value.parray, &k, &word);
        printf(" %ld", word);
    }
    printf("\n");
    VariantClear(&value);
    return 0;
}

bool set_event(const std::string& name)
{
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, ("Local\\PostriderMonitor-" + name).c_str());
    if (event == NULL)
        return false;
    SetEvent(event);
    CloseHandle(event);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    if (mode == "signal" && argc >= 3)
        return set_event(argv[2]) ? 0 : 1;

    CoInitialize(NULL);
    IMailMonitor* monitor = NULL;
    HRESULT hr = connect(&monitor, mode == "holdrot");
    int result = 0;
    if (mode == "absent") {
        result = SUCCEEDED(hr) ? 1 : 0;
    } else if (FAILED(hr)) {
        result = 1;
    } else if (mode == "stats") {
        result = read_stats(monitor);
        printf("reconfigure 0x%08lX\n", (unsigned long)monitor->Reconfigure());
    } else if ((mode == "hold" || mode == "holdrot") && argc >= 3) {
        std::string tag = argv[2];
        HANDLE revoked = OpenEventA(SYNCHRONIZE, FALSE, ("Local\\PostriderMonitor-" + tag + "-revoked").c_str());
        set_event(tag + "-revoke");
        if (revoked == NULL || WaitForSingleObject(revoked, 30000) != WAIT_OBJECT_0)
            printf("host did not revoke\n");
        VARIANT value;
        VariantInit(&value);
        printf("after 0x%08lX\n", (unsigned long)monitor->get_SessionStats(&value));
        VariantClear(&value);
    }
    if (monitor != NULL)
        monitor->Release();
    fflush(stdout);
    CoUninitialize();
    return result;
}
