/*
 * Writes and removes the registry entries behind the queue files' shell types and the agent's
 * settings. RegisterApplet walks kFileTypes, tells the shell, then makes sure the settings key
 * exists and fills its gaps from kDefaults; UnregisterApplet walks the same file types and deletes
 * the settings key whole. Both carry on after a failure and report the first error, which
 * FirstError keeps.
 */
#include "applet/registration.h"

#include "agent/queue/settings_location.h"
#include "applet/settings_key.h"

#include <shlobj.h>

#include <stdio.h>
#include <string.h>

namespace applet {

namespace {

struct FileType {
    const char* extension;
    const char* progId;
    const char* description;
    int iconIndex;
    const char* command;
};

// The icon index is a position among the applet's icon groups, not a resource id: index 0 is
// IDI_APPLET (21), so 1 is IDI_DOC_NEW (22) and 4 is IDI_DOC_RECEIVED (25). Unregistration deletes
// by this table too, so an entry dropped from it would stay behind in the registry.
const FileType kFileTypes[] = {
    {".pqf-new", "pqfnewfile.1", "New Quillmark message", 1, "notepad.exe %1"},
    {".pqf-next", "pqfnextfile.1", "Deferred Quillmark message", 2, "notepad.exe %1"},
    {".pqf-busy", "pqfbusyfile.1", "Processing Quillmark message", 3, "rundll32.exe PostriderCfg.cpl,OpenMessage %1"},
    {".pqf-rcv", "pqfrcvfile.1", "Received Quillmark message", 4, "notepad.exe %1"},
};

struct DefaultSetting {
    const char* name;
    DWORD type;
    const char* text;   // REG_SZ
    DWORD number;       // REG_DWORD
};

// The type selects which of the last two columns is used. Number rows have a null text, so text
// may be read only when the type is REG_SZ.
const DefaultSetting kDefaults[] = {
    {"Path", REG_SZ, "", 0},
    {"PollDelay", REG_DWORD, nullptr, 10},
    {"RepeatDelay", REG_DWORD, nullptr, 10},
    {"CancelDelay", REG_DWORD, nullptr, 4},
    {"NumSession", REG_DWORD, nullptr, 16},
    {"DeleteOnSuccess", REG_DWORD, nullptr, 0},
    {"RelayHost", REG_SZ, "", 0},
    {"SmtpUser", REG_SZ, "", 0},
    {"SmtpPass", REG_SZ, "", 0},
    {"UseDNS", REG_DWORD, nullptr, 1},
    {"SmtpPort", REG_SZ, "25", 0},
    {"UseSmtpAuth", REG_DWORD, nullptr, 0},
    {"Pop3Host", REG_SZ, "", 0},
    {"Pop3User", REG_SZ, "", 0},
    {"Pop3Pass", REG_SZ, "", 0},
    {"Pop3Port", REG_SZ, "110", 0},
    {"UsePOP3", REG_DWORD, nullptr, 0},
    {"DisableAPOP", REG_DWORD, nullptr, 0},
    {"Pop3PollDelay", REG_DWORD, nullptr, 10},
    {"LogLevel", REG_DWORD, nullptr, 0},
    {"LogPop3Retrievals", REG_DWORD, nullptr, 0},
};

// Keeps the first error of a series of registry calls.
struct FirstError {
    LONG code = ERROR_SUCCESS;
    // Later errors are ignored, so the code returned is the one nearest the cause. For results 0,
    // 5, 2 it keeps 5.
    void Note(LONG result)
    {
        if (code == ERROR_SUCCESS && result != ERROR_SUCCESS)
            code = result;
    }
};

// Creates (or opens) HKCR\name and sets its default value and, when given, a second value.
LONG SetClassesKey(const char* name, DWORD type, const void* data, DWORD size, const char* valueName = nullptr,
                   DWORD valueType = 0, const void* value = nullptr, DWORD valueSize = 0)
{
    HKEY key = NULL;
    LONG result = RegCreateKeyExA(HKEY_CLASSES_ROOT, name, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                                  &key, NULL);
    if (result != ERROR_SUCCESS)
        return result;
    FirstError error;
    error.Note(RegSetValueExA(key, NULL, 0, type, static_cast<const BYTE*>(data), size));
    // The second value is written even if the default value failed; the key is closed in either
    // case.
    if (valueName != nullptr)
        error.Note(RegSetValueExA(key, valueName, 0, valueType, static_cast<const BYTE*>(value), valueSize));
    RegCloseKey(key);
    return error.code;
}

LONG SetClassesText(const char* name, const char* text, DWORD type = REG_SZ)
{
    // Registry string sizes are in bytes and count the terminating NUL, so an empty text is
    // written as one byte.
    return SetClassesKey(name, type, text, static_cast<DWORD>(strlen(text) + 1));
}

// Writes the default of every setting that is absent, so a second registration keeps what the
// administrator set.
LONG WriteAbsentDefaults(HKEY key)
{
    FirstError error;
    for (const DefaultSetting& setting : kDefaults) {
        // With no buffers passed, the query only tests that the value exists; its type and
        // contents are not looked at, so a value of an unexpected type is kept as well.
        LONG present = RegQueryValueExA(key, setting.name, NULL, NULL, NULL, NULL);
        if (present == ERROR_SUCCESS)
            continue;
        // Only "not found" permits writing. After another error the value may well exist, so it is
        // reported and left alone rather than overwritten.
        if (present != ERROR_FILE_NOT_FOUND) {
            error.Note(present);
            continue;
        }
        if (setting.type == REG_SZ)
            error.Note(RegSetValueExA(key, setting.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(setting.text),
                                      static_cast<DWORD>(strlen(setting.text) + 1)));
        else
            error.Note(RegSetValueExA(key, setting.name, 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&setting.number), sizeof setting.number));
    }
    return error.code;
}

// Windows 95, 98 and Me delete a key with its subkeys in one call; later systems need the
// tree deletion.
bool DeletesWholeKeys()
{
    DWORD version = GetVersion();
    // GetVersion sets the top bit on systems outside the NT line and holds the major version in
    // the lowest byte. Windows 98 is 4.10, giving 4 with the bit set, so true; Windows XP has the
    // bit clear, so false.
    return (version & 0x80000000u) != 0 && LOBYTE(LOWORD(version)) == 4;
}

LONG DeleteKeyTree(HKEY parent, const char* name)
{
    return DeletesWholeKeys() ? RegDeleteKeyA(parent, name) : RegDeleteTreeA(parent, name);
}

// A key that is already gone counts as deleted, which lets unregistration run twice and still
// succeed.
bool IsFailure(LONG result)
{
    return result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND;
}

}  // namespace

LONG RegisterFileType(const char* extension, const char* progId, const char* description, int iconIndex,
                      const char* command)
{
    static const BYTE kEditFlags[4] = {0x00, 0x00, 0x10, 0x00};
    char name[1024];
    FirstError error;
    // The extension's default value names the progId, and the shell finds the description, icon
    // and command under that progId.
    error.Note(SetClassesText(extension, progId));
    error.Note(SetClassesKey(progId, REG_SZ, description, static_cast<DWORD>(strlen(description) + 1), "EditFlags",
                             REG_BINARY, kEditFlags, sizeof kEditFlags));
    snprintf(name, sizeof name, "%s\\DefaultIcon", progId);
    char icon[1024];
    // Each doubled percent sign prints as one, so index 1 gives
    // %SystemRoot%\system32\PostriderCfg.cpl,1.
    snprintf(icon, sizeof icon, "%%SystemRoot%%\\system32\\PostriderCfg.cpl,%d", iconIndex);
    // Expandable, so that the shell resolves %SystemRoot% and shows the icon.
    error.Note(SetClassesText(name, icon, REG_EXPAND_SZ));
    snprintf(name, sizeof name, "%s\\shell\\open\\command", progId);
    error.Note(SetClassesText(name, command));
    return error.code;
}

HRESULT RegisterApplet()
{
    FirstError error;
    for (const FileType& type : kFileTypes)
        error.Note(RegisterFileType(type.extension, type.progId, type.description, type.iconIndex, type.command));
    // The shell caches file associations; without this notice it could go on showing the old icons
    // and commands. It is sent once, after all types are done.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL);

    HKEY key = NULL;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, NULL, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, NULL, &key, NULL);
    if (result == ERROR_SUCCESS)
        RegCloseKey(key);
    error.Note(result);
    // The values go through a second handle whose query right WriteAbsentDefaults needs for its
    // existence test. The open is tried even when the create failed, as the key may already be
    // there.
    result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, KEY_WRITE | KEY_QUERY_VALUE, &key);
    error.Note(result);
    if (result == ERROR_SUCCESS) {
        error.Note(WriteAbsentDefaults(key));
        RegCloseKey(key);
    }
    // The Win32 code is wrapped as a failure HRESULT: access denied, 5, becomes 0x80070005.
    return error.code == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error.code);
}

HRESULT UnregisterApplet()
{
    FirstError error;
    for (const FileType& type : kFileTypes) {
        // The extension and its progId are separate keys under HKEY_CLASSES_ROOT, so both are
        // deleted, each with its subkeys.
        for (const char* name : {type.extension, type.progId}) {
            LONG result = DeleteKeyTree(HKEY_CLASSES_ROOT, name);
            if (IsFailure(result))
                error.Note(result);
        }
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL);

    HKEY parent = NULL;
    // Deletion works by name from an open parent. If the parent itself is absent, result holds
    // "not found", which is no failure below.
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_PARENT_KEY, 0, KEY_WRITE | KEY_READ, &parent);
    if (result == ERROR_SUCCESS) {
        result = DeleteKeyTree(parent, EMQ_SETTINGS_KEY_NAME);
        RegCloseKey(parent);
    }
    if (IsFailure(result))
        error.Note(result);
    return error.code == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error.code);
}

}  // namespace applet
