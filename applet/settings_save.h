// One save of a page's settings: the values in order, then one warning when anything failed.
//
//   applet::SettingsSave save(*this);
//   if (!save.Open()) return false;
//   save.String("Path", path_);
//   save.Dword("PollDelay", poll_);
//   return save.Finish();
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "applet/settings_key.h"

namespace dlg {
class Page;
}

namespace applet {

class PasswordSetting;

extern const char kPasswordNotProtected[];

class SettingsSave {
public:
    explicit SettingsSave(const dlg::Page& page) : page_(page) {}

    // Creates the key when missing and opens it for writing; false after the page's warning.
    bool Open();
    void String(const char* name, const std::string& value);
    void Dword(const char* name, DWORD value);
    // Several numbers, in the order given.
    void Dwords(std::initializer_list<std::pair<const char*, DWORD>> values);
    // An edited password in its protected form; nothing at all when it cannot be protected.
    void Password(PasswordSetting& password, const char* name);
    // True when every value was written; otherwise one warning and false.
    bool Finish();

private:
    void Note(LONG result);

    const dlg::Page& page_;
    SettingsKey key_;
    LONG error_ = ERROR_SUCCESS;
    bool protectFailed_ = false;
};

}  // namespace applet
