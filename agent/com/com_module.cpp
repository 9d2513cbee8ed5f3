// The agent's module record, its object map and the registration of /install and /remove.
#include "agent/com/com_module.h"

#include <string>

#include "agent/com/mail_monitor.h"
#include "comlayer/com_factory.h"
#include "comlayer/com_inproc.h"
#include "comlayer/com_module.h"

namespace {

ComObjectEntry monitorObjectMap[] = {
    {&CLSID_MailMonitor, UpdateMonitorRegistry, comCreateSingletonFactory<CMailMon>, CreateMailMon, NULL, 0, NULL},
    {NULL, NULL, NULL, NULL, NULL, 0, NULL},
};

ComModule agentModule;

} // namespace

HRESULT InitComModule(void)
{
    return comModuleInit(&agentModule, GetModuleHandleA(NULL), monitorObjectMap, &LIBID_MAILMONLib);
}

std::string MonitorExecutableName(const std::string& modulePath)
{
    size_t slash = modulePath.find_last_of("\\/");
    return slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
}

HRESULT UpdateMonitorRegistry(BOOL flag)
{
    if (comModule == NULL)
        return E_UNEXPECTED;
    char path[MAX_PATH * 2];
    if (!comModulePath(path, sizeof path))
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // The running object table admits a service's registration for any client only when the
    // AppID names the executable by the file name it really has.
    std::string fileName = rgsQuote(MonitorExecutableName(path));
    const RgsReplacement fileNameReplacement[] = {{"ModuleFileName", fileName.c_str()}};
    return comModuleApplyRegistryResource(EMQ_APPID_SCRIPT_RESOURCE, flag, fileNameReplacement, 1);
}

HRESULT RegisterComServer(int flag)
{
    HRESULT hr = CoInitialize(NULL);
    if (FAILED(hr))
        return hr;
    if (comModule == NULL) {
        hr = E_UNEXPECTED;
    } else if (flag) {
        hr = comInprocRegisterServer();
    } else {
        comInprocUnregisterServer(1, 0);
        hr = S_OK;  // what is already gone is no failure of /remove
    }
    CoUninitialize();
    return hr;
}
