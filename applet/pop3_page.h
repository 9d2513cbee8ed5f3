// POP3 page: the one mailbox the agent polls (UsePOP3, Pop3Host, Pop3Port, Pop3User, Pop3Pass,
// Pop3PollDelay, DisableAPOP).
#pragma once

#include <windows.h>

#include <string>

#include "applet/password_setting.h"
#include "applet/settings_page.h"

class CPop3Page : public applet::SettingsPage {
public:
    CPop3Page();

protected:
    void ReadSettings(const applet::SettingsKey& key) override;
    void WriteSettings(applet::SettingsSave& save) override;
    void DoDataExchange(dlg::DataExchange& dx) override;
    bool OnCommand(int id, int code) override;

private:
    void ShowUsePop3();
    void TakePollDelayWhileOff();

    std::string host_;
    std::string user_;
    applet::PasswordSetting password_;
    std::string port_ = "110";
    // Flags are written as read unless their check box is clicked.
    DWORD usePop3_ = 0;
    DWORD disableApop_ = 0;
    DWORD pollDelay_ = 10;
    // The interval as last read or written: kept while POP3 is off and the field is not valid.
    DWORD storedPollDelay_ = 10;
};
