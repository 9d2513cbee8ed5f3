// The agent's module record, its object map and the registration of /install and /remove.
#include "agent/com/com_module.h"

#include <string>

#include "agent/com/mail_monitor.h"
#include "comlayer/com_factory.h"
#include "comlayer/com_module.h"
#include "comlayer/com_registrar.h"
#include "comlayer/com_typelib.h"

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
    DWORD length = GetModuleFileNameA(comModule->instance, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    std::string module = rgsQuote(path);
    // The running object table admits a service's registration for any client only when the
    // AppID names the executable by the file name it really has.
    std::string fileName = rgsQuote(MonitorExecutableName(path));
    const RgsReplacement replacements[] = {{"Module", module.c_str()}, {"ModuleFileName", fileName.c_str()}};
    return comApplyRegistryResource(comModule->instance, EMQ_APPID_SCRIPT_RESOURCE, flag, replacements, 2);
}

HRESULT RegisterComServer(int flag)
{
    HRESULT hr = CoInitialize(NULL);
    if (FAILED(hr))
        return hr;
    if (comModule == NULL) {
        hr = E_UNEXPECTED;
    } else if (flag) {
        hr = comModuleUpdateRegistry(TRUE);
        if (SUCCEEDED(hr))
            hr = comRegisterModuleTypeLib(comModule->instance);
    } else {
        comModuleUpdateRegistry(FALSE);
        comUnregisterModuleTypeLib(comModule->instance, LIBID_MAILMONLib, 1, 0);
        hr = S_OK;
    }
    CoUninitialize();
    return hr;
}
