// The agent's COM module: the module record with its one class (the monitor object), the
// apartment and security of the service loop, publishing the monitor in the running object
// table, and the registration done by /install and /remove.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>

enum {
    EMQ_TYPELIB_RESOURCE = 1,        // TYPELIB resource of the agent executable
    EMQ_APPID_SCRIPT_RESOURCE = 101, // REGISTRY resource: the AppID script
};

// Sets up the module record (instance, object map, type library). No COM call is made.
HRESULT InitComModule(void);
// 1: AppID keys and type library; 0: removes both (always S_OK once COM could be entered).
HRESULT RegisterComServer(int flag);
// The file name part of the module path: the name the AppID's executable key carries.
std::string MonitorExecutableName(const std::string& modulePath);
// 1 applies, 0 removes the AppID script.
HRESULT UpdateMonitorRegistry(BOOL flag);
// 1 enters the multithreaded apartment and sets the process security; 0 leaves COM.
HRESULT StartCom(int flag);
// 1 registers the class object and publishes a monitor in the running object table; 0 revokes.
HRESULT PublishMonitor(int flag);
// Registers an object in the running object table under its class identifier's item moniker.
HRESULT RegisterRunningObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie);
