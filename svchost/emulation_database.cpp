// The emulated service database: a service is a value named by the service in the Run keys of
// the local machine; RunServices present = automatic start, Run alone = demand start.
#include <stdlib.h>
#include <string.h>

#include "svchost/svkt_emulation.h"
#include "tracelog/zembra.h"

const char svktRunServicesKey95[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
const char svktRunKey95[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

namespace {

const DWORD kNoChange = SERVICE_NO_CHANGE;
const int kReadTries = 3;

LONG open_key(const char* subkey, REGSAM access, HKEY* key)
{
    char noClass[] = "";
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, noClass, REG_OPTION_NON_VOLATILE, access, NULL,
                           key, NULL);
}

bool present(LONG result)
{
    return result == ERROR_SUCCESS || result == ERROR_MORE_DATA;
}

bool service_type_valid(DWORD type)
{
    return (type & (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS)) != 0;
}

// A stored value read whole. `line` is the command line it holds: only string values are
// command lines (expandable ones expanded); any other type is present without one.
struct StoredValue {
    LONG result = ERROR_FILE_NOT_FOUND;  // 0 read; 234 present but not read whole; else absent
    char* line = NULL;

    StoredValue() = default;
    StoredValue(const StoredValue&) = delete;
    StoredValue& operator=(const StoredValue&) = delete;
    ~StoredValue() { free(line); }
};

char* expand(const char* text)
{
    DWORD size = ExpandEnvironmentStringsA(text, NULL, 0);
    if (size == 0)
        return NULL;
    char* out = (char*)malloc(size + 1);
    if (out == NULL)
        return NULL;
    DWORD written = ExpandEnvironmentStringsA(text, out, size + 1);
    if (written == 0 || written > size + 1) {
        free(out);
        return NULL;
    }
    return out;
}

// Asks the value's size first so that a command line is never cut; a value that keeps growing
// between the two calls is refused with 234.
LONG read_whole(HKEY key, const char* name, DWORD* type, char** data)
{
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        DWORD size = 0;
        LONG result = RegQueryValueExA(key, name, NULL, type, NULL, &size);
        if (result != ERROR_SUCCESS)
            return result;
        char* buffer = (char*)calloc(1, (size_t)size + 2);
        if (buffer == NULL)
            return ERROR_MORE_DATA;
        DWORD got = size;
        result = RegQueryValueExA(key, name, NULL, type, (BYTE*)buffer, &got);
        if (result == ERROR_SUCCESS) {
            *data = buffer;
            return ERROR_SUCCESS;
        }
        free(buffer);
        if (result != ERROR_MORE_DATA)
            return result;
    }
    return ERROR_MORE_DATA;
}

void read_value(const char* subkey, const char* name, StoredValue* out)
{
    HKEY key;
    DWORD type = REG_NONE;
    char* data = NULL;
    LONG result = open_key(subkey, KEY_QUERY_VALUE, &key);
    if (result == ERROR_SUCCESS) {
        result = read_whole(key, name, &type, &data);
        RegCloseKey(key);
    }
    out->result = result;
    if (result == ERROR_SUCCESS && type == REG_SZ) {
        out->line = data;
        data = NULL;
    } else if (result == ERROR_SUCCESS && type == REG_EXPAND_SZ) {
        out->line = expand(data);
    }
    free(data);
    zembraDebug(svkt_trace, NULL, "%!l svktReadKey95(%s::%s)=%s", (int)result, subkey, name,
                out->line != NULL ? out->line : "");
}

// Reads the service's value: RunServices first (start type 2), then Run (3); 0 when neither.
DWORD read_service(const char* name, StoredValue* value)
{
    read_value(svktRunServicesKey95, name, value);
    if (present(value->result))
        return SERVICE_AUTO_START;
    free(value->line);
    value->line = NULL;
    read_value(svktRunKey95, name, value);
    if (present(value->result))
        return SERVICE_DEMAND_START;
    return 0;
}

int finish(const char* operation, const char* name, int result)
{
    if (result != 0)
        zembraInfo(svkt_trace, NULL, "%!l %s(%s) FAILED", result, operation, name != NULL ? name : "");
    else
        zembraTrace(svkt_trace, NULL, "%!l %s(%s) Finished", 0, operation, name);
    return result;
}

// Writes the values of an automatic or demand start: RunServices before Run, and Run before a
// RunServices value goes, so that a failing write leaves the service startable. Disabled is the
// caller's (no values to write).
int write_start_type(const char* name, DWORD startType, const char* commandLine)
{
    switch (startType) {
    case SERVICE_AUTO_START: {
        int result = svktWriteKey95(svktRunServicesKey95, name, commandLine);
        svktWriteKey95(svktRunKey95, name, commandLine);
        return result;
    }
    case SERVICE_DEMAND_START: {
        int result = svktWriteKey95(svktRunKey95, name, commandLine);
        if (result != 0)
            return result;
        result = svktDeleteKey95(svktRunServicesKey95, name);
        return result == ERROR_FILE_NOT_FOUND ? 0 : result;
    }
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

} // namespace

int svktReadKey95(const char* subkey, const char* name, char* buffer, DWORD size)
{
    if (buffer != NULL && size > 0)
        memset(buffer, 0, size);
    HKEY key;
    LONG result = open_key(subkey, KEY_QUERY_VALUE, &key);
    if (result == ERROR_SUCCESS) {
        DWORD got = size;
        result = RegQueryValueExA(key, name, NULL, NULL, (BYTE*)buffer, buffer != NULL ? &got : NULL);
        RegCloseKey(key);
    }
    if (buffer != NULL && size > 0)
        buffer[size - 1] = '\0';
    zembraDebug(svkt_trace, NULL, "%!l svktReadKey95(%s::%s)=%s", (int)result, subkey, name,
                buffer != NULL && result == ERROR_SUCCESS ? buffer : "");
    return (int)result;
}

int svktWriteKey95(const char* subkey, const char* name, const char* text)
{
    HKEY key;
    LONG result = open_key(subkey, KEY_SET_VALUE, &key);
    if (result == ERROR_SUCCESS) {
        result = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
        RegCloseKey(key);
    }
    zembraDebug(svkt_trace, NULL, "%!l svktWriteKey95(%s::%s)=%s", (int)result, subkey, name, text);
    return (int)result;
}

int svktDeleteKey95(const char* subkey, const char* name)
{
    HKEY key;
    LONG result = open_key(subkey, KEY_SET_VALUE, &key);
    if (result == ERROR_SUCCESS) {
        result = RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
    zembraDebug(svkt_trace, NULL, "%!l svktDeleteKey95(%s::%s)", (int)result, subkey, name);
    return (int)result;
}

int svktQueryConf95(svktContext* /*context*/, const char* name, svktConfig** config)
{
    if (config != NULL)
        *config = NULL;
    if (name == NULL)
        return finish("svktQueryConf95", name, ERROR_INVALID_PARAMETER);

    StoredValue value;
    DWORD startType = read_service(name, &value);
    if (startType == 0)
        return finish("svktQueryConf95", name, ERROR_SERVICE_DOES_NOT_EXIST);
    if (config == NULL)
        return finish("svktQueryConf95", name, 0);
    // A record is handed out only with the whole stored line.
    if (value.result != ERROR_SUCCESS)
        return finish("svktQueryConf95", name, ERROR_MORE_DATA);

    const char* line = value.line != NULL ? value.line : "";
    size_t length = strlen(line);
    svktConfig* record = (svktConfig*)calloc(1, sizeof(svktConfig) + length + 1);
    if (record == NULL)
        return finish("svktQueryConf95", name, ERROR_NOT_ENOUGH_MEMORY);
    char* copy = (char*)(record + 1);
    memcpy(copy, line, length + 1);
    record->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    record->dwStartType = startType;
    record->dwErrorControl = SERVICE_ERROR_IGNORE;
    record->lpBinaryPathName = copy;
    *config = record;
    return finish("svktQueryConf95", name, 0);
}

int svktCreate95(svktContext* /*context*/, const char* name, DWORD serviceType, DWORD startType,
                 const char* commandLine)
{
    if (name == NULL || commandLine == NULL)
        return finish("svktCreate95", name, ERROR_INVALID_PARAMETER);
    if (!service_type_valid(serviceType))
        return finish("svktCreate95", name, ERROR_CALL_NOT_IMPLEMENTED);
    if (present(svktReadKey95(svktRunServicesKey95, name, NULL, 0)) ||
        present(svktReadKey95(svktRunKey95, name, NULL, 0)))
        return finish("svktCreate95", name, ERROR_SERVICE_EXISTS);
    if (startType == SERVICE_DISABLED)
        return finish("svktCreate95", name, 0);
    return finish("svktCreate95", name, write_start_type(name, startType, commandLine));
}

int svktDelete95(const char* name)
{
    if (name == NULL)
        return finish("svktDelete95", name, ERROR_INVALID_PARAMETER);
    int a = svktDeleteKey95(svktRunServicesKey95, name);
    int b = svktDeleteKey95(svktRunKey95, name);
    int result;
    if (a == ERROR_FILE_NOT_FOUND)
        result = b;
    else if (b == ERROR_FILE_NOT_FOUND || a != 0)
        result = a;
    else
        result = b;
    if (result == ERROR_FILE_NOT_FOUND)
        result = ERROR_SERVICE_DOES_NOT_EXIST;
    return finish("svktDelete95", name, result);
}

int svktChange95(svktContext* /*context*/, const char* name, DWORD serviceType, DWORD startType,
                 const char* commandLine)
{
    if (name == NULL)
        return finish("svktChange95", name, ERROR_INVALID_PARAMETER);
    if (serviceType != kNoChange && !service_type_valid(serviceType))
        return finish("svktChange95", name, ERROR_CALL_NOT_IMPLEMENTED);

    StoredValue value;
    DWORD current = read_service(name, &value);
    if (current == 0)
        return finish("svktChange95", name, ERROR_SERVICE_DOES_NOT_EXIST);
    if (startType == kNoChange)
        startType = current;

    // A stored line that was not read whole, or a value that is no command line, is never
    // written back: only a change to the same start type (nothing to do) or a deletion go on.
    if (commandLine == NULL && value.line == NULL) {
        if (startType == current)
            return finish("svktChange95", name, 0);
        if (startType != SERVICE_DISABLED)
            return finish("svktChange95", name,
                          value.result == ERROR_MORE_DATA ? ERROR_MORE_DATA : ERROR_INVALID_DATA);
    }
    if (commandLine == NULL)
        commandLine = value.line;

    if (startType == SERVICE_DISABLED)
        return finish("svktChange95", name, svktDelete95(name));
    return finish("svktChange95", name, write_start_type(name, startType, commandLine));
}

int svktSetRun95(svktContext* /*context*/, const char* name, const char* commandLine)
{
    if (commandLine != NULL)
        return svktWriteKey95(svktRunKey95, name, commandLine);
    return svktDeleteKey95(svktRunKey95, name);
}
