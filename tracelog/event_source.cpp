// Registration of event-log sources under the Application log of the local machine.
#include "tracelog/destination.h"

#include <stdio.h>
#include <string.h>

static const char kApplicationLog[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
enum { kKeyPathSize = 256, kModulePathSize = 260, kTypesSupported = 7 };

// Builds the source's key path. An empty name would name the Application key itself and a
// backslash would reach another key, so both are refused, as is a name that does not fit.
static bool sourceKeyPath(const char* sourceName, char (&path)[kKeyPathSize])
{
    if (sourceName == NULL || sourceName[0] == '\0' || strchr(sourceName, '\\') != NULL ||
        strlen(sourceName) > ZEMBRA_SOURCE_NAME_MAX)
        return false;
    int length = snprintf(path, sizeof(path), "%s%s", kApplicationLog, sourceName);
    return length > 0 && length < kKeyPathSize;
}

int zembraSourceExists(const char* sourceName)
{
    char path[kKeyPathSize];
    if (!sourceKeyPath(sourceName, path))
        return 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    RegCloseKey(key);
    return 1;
}

int zembraRegisterSource(const char* sourceName, const char* messageFile)
{
    char path[kKeyPathSize];
    if (!sourceKeyPath(sourceName, path))
        return -1;
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return -1;

    char modulePath[kModulePathSize] = "zembra.dll";
    if (messageFile == NULL) {
        HMODULE module = GetModuleHandleA("zembra.dll");
        if (module != NULL) {
            DWORD length = GetModuleFileNameA(module, modulePath, sizeof(modulePath));
            if (length == 0 || length >= sizeof(modulePath))
                strcpy(modulePath, "zembra.dll");
        }
        messageFile = modulePath;
    }
    RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(messageFile),
                   static_cast<DWORD>(strlen(messageFile) + 1));
    DWORD types = kTypesSupported;
    RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof(types));
    RegCloseKey(key);
    return 0;
}

int zembraDeleteSource(const char* sourceName)
{
    char path[kKeyPathSize];
    if (!sourceKeyPath(sourceName, path))
        return -1;
    return RegDeleteKeyA(HKEY_LOCAL_MACHINE, path) == ERROR_SUCCESS ? 0 : -1;
}
