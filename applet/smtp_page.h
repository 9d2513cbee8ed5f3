// SMTP page: relay host or delivery by DNS, and the relay's credentials (RelayHost, SmtpPort,
// UseDNS, UseSmtpAuth, SmtpUser, SmtpPass).
#pragma once

#include <windows.h>

#include <string>

#include "applet/password_setting.h"
#include "applet/settings_page.h"

class CSmtpPage : public applet::SettingsPage {
public:
    CSmtpPage();

protected:
    void ReadSettings(const applet::SettingsKey& key) override;
    void WriteSettings(applet::SettingsSave& save) override;
    void DoDataExchange(dlg::DataExchange& dx) override;
    bool OnCommand(int id, int code) override;

private:
    void ShowDeliveryChoice();
    void ShowAuthentication();

    std::string host_;
    std::string port_ = "25";
    std::string user_;
    applet::PasswordSetting password_;
    // Written as read unless a radio button or the check box is clicked (a stored 2 stays 2).
    DWORD useDns_ = 1;
    DWORD useAuth_ = 0;
};
