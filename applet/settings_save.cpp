/*
 * Carries one round of writes through a single open key and holds back failures until the end.
 * Open must succeed first; each later write is tried even when an earlier one failed, and Finish
 * closes the key before it shows a warning.
 */
#include "applet/settings_save.h"

#include "applet/password_setting.h"
#include "dlglayer/property_page.h"

namespace applet {

const char kPasswordNotProtected[] =
    "Can't protect the password, so it was not saved. The other settings were saved.";

bool SettingsSave::Open()
{
    LONG error = ERROR_SUCCESS;
    key_ = SettingsKey::OpenForWriting(&error);
    if (key_.IsOpen()) return true;
    ReportSaveFailure(page_, error);
    return false;
}

void SettingsSave::Note(LONG result)
{
    // Keeps the first failure: results 0, 5 and 112 in that order leave error_ at 5, and that code
    // reaches the warning.
    if (error_ == ERROR_SUCCESS) error_ = result;
}

void SettingsSave::String(const char* name, const std::string& value)
{
    Note(key_.WriteString(name, value));
}

void SettingsSave::Dword(const char* name, DWORD value)
{
    Note(key_.WriteDword(name, value));
}

void SettingsSave::Dwords(std::initializer_list<std::pair<const char*, DWORD>> values)
{
    for (const auto& value : values) Dword(value.first, value.second);
}

void SettingsSave::Password(PasswordSetting& password, const char* name)
{
    LONG error = ERROR_SUCCESS;
    switch (password.Save(key_.Handle(), name, &error)) {
    case PasswordSetting::SaveResult::ProtectFailed:
        protectFailed_ = true;
        break;
    case PasswordSetting::SaveResult::WriteFailed:
        Note(error);
        break;
    default:
        break;
    }
}

bool SettingsSave::Finish()
{
    key_.Close();
    if (error_ != ERROR_SUCCESS) {
        ReportSaveFailure(page_, error_);
        return false;
    }
    // Looked at only once no write has failed, because this message says that the other settings
    // were saved.
    if (protectFailed_) {
        page_.Message(kPasswordNotProtected, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

}  // namespace applet
