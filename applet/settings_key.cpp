/*
 * Owns one handle to the agent's settings key and reads and writes typed values through it. The
 * two open functions return an object even on failure, then with a NULL handle: reads on it return
 * false and writes return ERROR_INVALID_HANDLE, so callers need no separate check. A read that
 * fails leaves the caller's variable untouched, which is how defaults set beforehand survive.
 */
#include "applet/settings_key.h"

#include "agent/queue/settings_location.h"
#include "dlglayer/property_page.h"

#include <vector>

namespace applet {

SettingsKey& SettingsKey::operator=(SettingsKey&& other) noexcept
{
    if (this != &other) {
        // The handle held so far is closed before the new one is taken, and the source is emptied
        // so that one object alone closes it. Without the self test, assigning an object to itself
        // would close its own key.
        Close();
        key_ = other.key_;
        other.key_ = NULL;
    }
    return *this;
}

SettingsKey SettingsKey::OpenForReading()
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        key = NULL;
    return SettingsKey(key);
}

SettingsKey SettingsKey::OpenForWriting(LONG* error)
{
    HKEY key = NULL;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, KEY_WRITE, &key);
    // Only a missing key is created; access denied and other errors go back to the caller. The
    // creating handle is closed and the key reopened, so the returned handle has write access
    // only.
    if (result == ERROR_FILE_NOT_FOUND) {
        HKEY created = NULL;
        result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, NULL, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, NULL, &created, NULL);
        if (result == ERROR_SUCCESS) {
            RegCloseKey(created);
            result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, KEY_WRITE, &key);
        }
    }
    if (result != ERROR_SUCCESS)
        key = NULL;
    if (error != nullptr)
        *error = result;
    return SettingsKey(key);
}

void SettingsKey::Close()
{
    if (key_ != NULL)
        RegCloseKey(key_);
    key_ = NULL;
}

bool SettingsKey::ReadString(const char* name, std::string& value, size_t maxChars) const
{
    if (key_ == NULL)
        return false;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key_, name, NULL, &type, NULL, &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return false;
    // The extra zero byte ends data that was stored without a NUL: the three bytes 110 land in a
    // four-byte buffer and read as "110".
    std::vector<char> data(static_cast<size_t>(size) + 1, '\0');
    if (RegQueryValueExA(key_, name, NULL, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return false;
    std::string text(data.data());   // up to the first NUL (also of a multi-string)
    // A text that is too long is refused whole, not cut, and the caller's value stays. The limit
    // excludes the NUL.
    if (text.size() > maxChars)
        return false;
    value = text;
    return true;
}

bool SettingsKey::ReadTypedDword(const char* name, DWORD& value) const
{
    if (key_ == NULL)
        return false;
    DWORD type = 0;
    DWORD number = 0;
    DWORD size = sizeof number;
    // Longer data fails the query itself for lack of room; a short string passes it and is caught
    // by the type test.
    if (RegQueryValueExA(key_, name, NULL, &type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof number)
        return false;
    value = number;
    return true;
}

bool SettingsKey::ReadRawDword(const char* name, DWORD& value) const
{
    if (key_ == NULL)
        return false;
    // The type is not checked, and data under four bytes replaces only the low bytes. Starting
    // from 0x0100, a single stored byte 05 gives 0x0105.
    DWORD number = value;
    DWORD size = sizeof number;
    if (RegQueryValueExA(key_, name, NULL, NULL, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS)
        return false;
    value = number;
    return true;
}

LONG SettingsKey::WriteString(const char* name, const std::string& value) const
{
    if (key_ == NULL)
        return ERROR_INVALID_HANDLE;
    return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

LONG SettingsKey::WriteDword(const char* name, DWORD value) const
{
    if (key_ == NULL)
        return ERROR_INVALID_HANDLE;
    return RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

std::string SystemErrorText(DWORD code)
{
    // The system allocates this buffer, so it must be freed with LocalFree once copied.
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, LANG_USER_DEFAULT, reinterpret_cast<char*>(&text), 0, NULL);
    std::string result = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr)
        LocalFree(text);
    // System messages end in a line break, which would show in the message box. An unknown code
    // gives an empty text.
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == ' '))
        result.pop_back();
    return result;
}

void ReportSaveFailure(const dlg::Page& page, LONG error)
{
    page.Message("Can't save the settings: " + SystemErrorText(static_cast<DWORD>(error)),
                 MB_OK | MB_ICONWARNING);
}

}  // namespace applet
