/*
 * Loads the agent's settings from the registry into the global emq_config. The order of reading
 * matters: Path gives the log file and the queue folder, the relay credentials bring the byte that
 * later password reads use, and the POP3 part builds its folder from the queue folder. A reading
 * writes over the settings in force, so many missing or unusable values keep their last setting
 * instead of going back to the built-in one. Only the settings key or Path can make the whole
 * reading fail, and emq_config is then left as it was.
 */
#include "agent/queue/config.h"

#include <stdio.h>
#include <string.h>

#include "agent/queue/activity_log.h"
#include "agent/queue/log_file_name.h"
#include "agent/queue/settings_location.h"
#include "agent/queue/stored_password.h"
#include "agent/service/engine.h"

const char emq_settings_key[] = EMQ_SETTINGS_KEY;

namespace {

const char kTcpipKey[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip";
const DWORD kPathValueSize = 300;
const int kPop3DefaultPeriod = 600;
// In seconds, as is the default above: 7 * 86400, one week.
const int64_t kPop3MaxPeriod = 604800;
const size_t kNameServerListSize = 300;

AgentConfig builtin_config(void)
{
    AgentConfig config;
    // Whatever is not set below starts as 0 or empty, so DNS, POP3 and the credentials are off
    // until a reading turns them on.
    memset(&config, 0, sizeof config);
    strcpy(config.relayPort, "smtp");
    config.pollDelay = 10;
    config.repeatDelay = 15;
    config.cancelDelay = 345600;
    config.deleteOnSuccess = 1;
    config.numSession = EMQ_MAX_SESSIONS;
    config.logThreshold = 4;
    config.oldPasswordByte = EMQ_OLD_PASSWORD_BYTE;
    return config;
}

void copy_text(char* out, size_t size, const char* text)
{
    snprintf(out, size, "%s", text);
}

// A string value of a string type, NUL-terminated and fitting `size` bytes (no expansion).
bool read_typed_string(HKEY key, const char* name, char* out, DWORD size)
{
    char buffer[1024];
    if (size > sizeof buffer) size = sizeof buffer;
    DWORD type = 0;
    // A value longer than this makes the query fail, so it is refused and not cut.
    DWORD length = size;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length) !=
        ERROR_SUCCESS)
        return false;
    // The registry does not guarantee that stored strings end in NUL, so the terminator is checked
    // here; a list type needs two. `out` is written only after this check.
    bool terminated = false;
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        terminated = length >= 1 && buffer[length - 1] == '\0';
    else if (type == REG_MULTI_SZ)
        terminated = length >= 2 && buffer[length - 2] == '\0' && buffer[length - 1] == '\0';
    if (!terminated) return false;
    memcpy(out, buffer, length);
    return true;
}

// Any value read as text into `size` bytes, always NUL-terminated.
bool read_plain_string(HKEY key, const char* name, char* out, DWORD size)
{
    // Keeps one byte back for the terminator, as the stored data may come without one.
    DWORD length = size - 1;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &length) !=
        ERROR_SUCCESS)
        return false;
    out[length < size ? length : size - 1] = '\0';
    return true;
}

// Leaves `*value` alone when the value is missing or not a DWORD, so callers can keep the setting
// in force.
bool read_typed_number(HKEY key, const char* name, DWORD* value)
{
    DWORD type = 0;
    DWORD data = 0;
    DWORD length = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &length) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return false;
    *value = data;
    return true;
}

// A missing value reads as 0, that is, as switched off; the type is not checked.
DWORD read_raw_number(HKEY key, const char* name)
{
    DWORD data = 0;
    DWORD length = sizeof data;
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &length);
    return data;
}

// Reads a password in its stored form; false when the value cannot be read.
bool read_password(HKEY key, const char* name, char* out, size_t size)
{
    return emq_password_read(key, name, out, size, emq_config.oldPasswordByte) !=
           EMQ_PASSWORD_NOT_READ;
}

// Extends `folder` in place, creates it and ends it with a backslash: "C:\Q" with "\Failed"
// becomes "C:\Q\Failed\". The result of the creation is ignored, since the folder normally exists
// already.
void make_folder(char* folder, const char* suffix)
{
    size_t length = strlen(folder);
    snprintf(folder + length, EMQ_PATH_SIZE - length, "%s", suffix);
    CreateDirectoryA(folder, nullptr);
    length = strlen(folder);
    if (length + 1 < EMQ_PATH_SIZE) {
        folder[length] = '\\';
        folder[length + 1] = '\0';
    }
}

void set_queue_folders(const char* path)
{
    char base[EMQ_QUEUE_PATH_MAX + 1];
    snprintf(base, sizeof base, "%s", path);
    copy_text(emq_config.queueDir, EMQ_PATH_SIZE, base);
    // Must come before the two subfolders: CreateDirectoryA makes only the last level of a path,
    // so the parent has to exist.
    make_folder(emq_config.queueDir, "");
    copy_text(emq_config.failedDir, EMQ_PATH_SIZE, base);
    make_folder(emq_config.failedDir, "\\Failed");
    copy_text(emq_config.sentDir, EMQ_PATH_SIZE, base);
    make_folder(emq_config.sentDir, "\\Sent");
}

void read_relay(HKEY key)
{
    emq_config.useDns = read_raw_number(key, "UseDNS") != 0;
    emq_config.relayHosts[0] = '\0';
    if (!read_typed_string(key, "RelayHost", emq_config.relayHosts, 255))
        emq_config.relayHosts[0] = '\0';
    // Without a relay host, DNS is the only way left to find a server, whatever UseDNS says.
    if (!emq_config.relayHosts[0]) emq_config.useDns = 1;

    char port[EMQ_RELAY_PORT_SIZE] = "";
    if (!emq_config.relayHosts[0] || !read_typed_string(key, "SmtpPort", port, 31) || !port[0])
        copy_text(port, sizeof port, "smtp");
    copy_text(emq_config.relayPort, sizeof emq_config.relayPort, port);

    // From here on DNS is in use and wins over a configured relay, whose host and port are
    // cleared.
    if (!emq_config.useDns) return;
    emq_config.relayHosts[0] = '\0';
    emq_config.relayPort[0] = '\0';
    char servers[kNameServerListSize];
    // emq_find_reg_values appends to the text already in the buffer, so it must start empty.
    memset(servers, 0, sizeof servers);
    HKEY tcpip = nullptr;
    // The search closes `tcpip` itself; closing it here too would close the handle twice.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTcpipKey, 0, KEY_READ, &tcpip) == ERROR_SUCCESS)
        emq_find_reg_values(tcpip, "NameServer", servers, sizeof servers);
    if (!servers[0]) {
        emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "SYSTEM: CONFIG: No DNS Server found");
        emq_config.useDns = 0;
        return;
    }
    size_t length = strcspn(servers, ",");
    if (length > EMQ_DNS_SERVER_SIZE - 1) length = EMQ_DNS_SERVER_SIZE - 1;
    memcpy(emq_config.dnsServer, servers, length);
    emq_config.dnsServer[length] = '\0';
}

void read_relay_credentials(HKEY key)
{
    // Comes before the UseSmtpAuth test because read_password needs the byte for Pop3Pass too,
    // even with relay authentication off.
    emq_old_password_byte(key, &emq_config.oldPasswordByte);
    if (read_raw_number(key, "UseSmtpAuth") == 0) {
        emq_config.relayUser[0] = '\0';
        SecureZeroMemory(emq_config.relayPass, sizeof emq_config.relayPass);
        return;
    }
    char user[EMQ_CREDENTIAL_SIZE];
    if (read_plain_string(key, "SmtpUser", user, sizeof user))
        copy_text(emq_config.relayUser, sizeof emq_config.relayUser, user);
    char pass[EMQ_CREDENTIAL_SIZE];
    if (read_password(key, "SmtpPass", pass, sizeof pass))
        copy_text(emq_config.relayPass, sizeof emq_config.relayPass, pass);
    // Wipes the stack copy; unlike memset, this call is not optimized away.
    SecureZeroMemory(pass, sizeof pass);
}

void read_numbers(HKEY key)
{
    DWORD value = 0;
    if (read_typed_number(key, "PollDelay", &value) && value) emq_config.pollDelay = value;
    if (read_typed_number(key, "RepeatDelay", &value) && value)
        emq_config.repeatDelay = static_cast<uint64_t>(value) * 60;
    if (read_typed_number(key, "CancelDelay", &value) && value)
        emq_config.cancelDelay = static_cast<uint64_t>(value) * 3600;
    if (read_typed_number(key, "DeleteOnSuccess", &value)) emq_config.deleteOnSuccess = value != 0;
    if (read_typed_number(key, "NumSession", &value) && value >= 1 && value <= 65535)
        emq_config.numSession = value;
    // Any nonzero LogLevel gives threshold 3, which drops EMQ_LOG_SUCCESS lines; 0 gives 4, which
    // lets them through.
    if (read_typed_number(key, "LogLevel", &value)) emq_config.logThreshold = value ? 3 : 4;
    // When nonzero, emq_pop3_receive logs its receipts at EMQ_LOG_RETRY, so they still appear
    // under threshold 3.
    if (read_typed_number(key, "LogPop3Retrievals", &value)) emq_config.logPop3Retrievals = value;
    if (read_typed_number(key, "DisableAPOP", &value)) emq_config.disableApop = value != 0;
}

void read_pop3(HKEY key)
{
    DWORD use = 0;
    // A period above 0 is what marks polling as on; without a usable UsePop3 value that state
    // carries over.
    bool wasOn = emq_config.pop3PollPeriod > 0;
    bool on = wasOn;
    if (read_typed_number(key, "UsePop3", &use)) on = use != 0;
    if (!on) {
        emq_config.pop3PollPeriod = 0;
        return;
    }
    int64_t period = wasOn ? emq_config.pop3PollPeriod : 0;
    DWORD minutes = 0;
    if (read_typed_number(key, "Pop3PollDelay", &minutes))
        period = static_cast<int64_t>(static_cast<int32_t>(minutes)) * 60;
    if (period <= 0) period = kPop3DefaultPeriod;
    if (period > kPop3MaxPeriod) period = kPop3MaxPeriod;
    emq_config.pop3PollPeriod = static_cast<int32_t>(period);

    copy_text(emq_config.incomingDir, EMQ_PATH_SIZE, emq_config.queueDir);
    // No leading backslash in the suffix, as queueDir already ends with one; set_queue_folders
    // must therefore have run.
    make_folder(emq_config.incomingDir, "Incoming");

    // Emptied first, so that a value since removed from the registry does not live on from the
    // last reading.
    emq_config.pop3Host[0] = '\0';
    emq_config.pop3Port[0] = '\0';
    emq_config.pop3User[0] = '\0';
    SecureZeroMemory(emq_config.pop3Pass, sizeof emq_config.pop3Pass);
    read_plain_string(key, "Pop3Host", emq_config.pop3Host, sizeof emq_config.pop3Host);
    read_plain_string(key, "Pop3Port", emq_config.pop3Port, sizeof emq_config.pop3Port);
    read_plain_string(key, "Pop3User", emq_config.pop3User, sizeof emq_config.pop3User);
    read_password(key, "Pop3Pass", emq_config.pop3Pass, sizeof emq_config.pop3Pass);
    // Host and user are required, port and password are not. The period of 0 also counts as off in
    // the next reading, unless UsePop3 turns polling on again.
    if (!emq_config.pop3Host[0] || !emq_config.pop3User[0]) {
        emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "SYSTEM: CONFIG: Pop3 misconfigured");
        emq_config.pop3PollPeriod = 0;
    }
}

// Shared exit for a failed reading: logs what could not be read, closes `key` if it was opened and
// clears the pending request just as a successful reading does.
int refuse(HKEY key, const char* what)
{
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "Read Config <%s> error", what);
    if (key) RegCloseKey(key);
    reconfigurePending = 0;
    return -1;
}

}  // namespace

AgentConfig emq_config = builtin_config();

void emq_config_defaults(void)
{
    emq_config = builtin_config();
}

int emq_read_config(void)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, emq_settings_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return refuse(nullptr, emq_settings_key);
    char path[kPathValueSize];
    if (!read_typed_string(key, "Path", path, kPathValueSize)) return refuse(key, "Path");
    path[emq_path_length_trimmed(path)] = '\0';
    // The log file name must fit its 300 bytes; a longer Path is refused as a whole.
    char logFile[EMQ_PATH_SIZE];
    if (emq_log_file_name(path, logFile, sizeof logFile) < 0) return refuse(key, "Path");
    // Opened before the readers below, so that their complaints go to the log under the new Path.
    // If it cannot be opened, the earlier log stays in use and the reading goes on.
    emq_open_log(logFile);

    set_queue_folders(path);
    read_relay(key);
    read_relay_credentials(key);
    read_numbers(key);
    read_pop3(key);

    RegCloseKey(key);
    reconfigurePending = 0;
    return 0;
}

// Collects the data of every matching string value it reaches below `key` into one comma-separated
// list, subkeys before the key's own values. Takes over `key` and closes it on each path. `buffer`
// must hold NUL-terminated text on entry, since new items are added behind it.
int emq_find_reg_values(HKEY key, const char* name, char* buffer, size_t size)
{
    if (!key) return -1;
    if (!name || !buffer || size == 0) {
        RegCloseKey(key);
        return -1;
    }
    char subkeyName[512];
    for (DWORD index = 0;; ++index) {
        // Set anew each round, because the call replaces it with the length of the name found.
        DWORD length = sizeof subkeyName;
        if (RegEnumKeyExA(key, index, subkeyName, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY subkey = nullptr;
        if (RegOpenKeyExA(key, subkeyName, 0, KEY_READ, &subkey) == ERROR_SUCCESS)
            emq_find_reg_values(subkey, name, buffer, size);
    }
    char valueName[128];
    char data[513];
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = sizeof valueName;
        // One byte is held back for the NUL added to the data below.
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        if (RegEnumValueA(key, index, valueName, &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(data), &dataLength) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ || nameLength == 0 || _stricmp(valueName, name) != 0) continue;
        data[dataLength] = '\0';
        size_t used = strlen(buffer);
        for (char* item = data; item;) {
            char* comma = strchr(item, ',');
            if (comma) *comma = '\0';
            size_t itemLength = strlen(item);
            // An empty item, as from "a,,b", is found in any text and so is skipped.
            if (!strstr(buffer, item)) {
                // Counts a comma and the NUL besides the item. With size 300 and 290 used, an item
                // of 8 gives 300 and is left out, along with the rest of this value; later values
                // are still tried.
                if (used + itemLength + 2 >= size) break;
                if (used > 0 && buffer[used - 1] != ',') buffer[used++] = ',';
                memcpy(buffer + used, item, itemLength + 1);
                used += itemLength;
            }
            item = comma ? comma + 1 : nullptr;
        }
    }
    RegCloseKey(key);
    return 0;
}
