// The agent's settings key (HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY) as the applet's pages read
// and write it.
#pragma once

#include <windows.h>

#include <string>

namespace dlg {
class Page;
}

namespace applet {

class SettingsKey {
public:
    SettingsKey() = default;
    ~SettingsKey() { Close(); }
    SettingsKey(SettingsKey&& other) noexcept : key_(other.key_) { other.key_ = NULL; }
    SettingsKey& operator=(SettingsKey&& other) noexcept;
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    // Opens the key for reading; IsOpen() is false when it cannot be opened.
    static SettingsKey OpenForReading();
    // Creates the key when it is missing (all access, parents made), then opens it for
    // writing. On failure IsOpen() is false and `error` (when given) holds the system's code.
    static SettingsKey OpenForWriting(LONG* error = nullptr);

    bool IsOpen() const { return key_ != NULL; }
    HKEY Handle() const { return key_; }
    void Close();

    // A string value (REG_SZ, REG_EXPAND_SZ as stored, or the first string of a REG_MULTI_SZ)
    // of at most `maxChars` characters; false (value untouched) otherwise.
    bool ReadString(const char* name, std::string& value, size_t maxChars) const;
    // A REG_DWORD of 4 bytes; false (value untouched) for any other type or size.
    bool ReadTypedDword(const char* name, DWORD& value) const;
    // 4 bytes read whatever the type, as long as the query succeeds with 4 bytes or fewer.
    bool ReadRawDword(const char* name, DWORD& value) const;

    // Each returns the system's result code (ERROR_SUCCESS on success).
    LONG WriteString(const char* name, const std::string& value) const;
    LONG WriteDword(const char* name, DWORD value) const;

private:
    explicit SettingsKey(HKEY key) : key_(key) {}
    HKEY key_ = NULL;
};

// The system's text for an error code, without the line end; "" when it has none.
std::string SystemErrorText(DWORD code);

// The one warning a page shows when its settings could not be saved (owned by the page,
// caption "Postrider configuration"): "Can't save the settings: <system text>".
void ReportSaveFailure(const dlg::Page& page, LONG error);

}  // namespace applet
