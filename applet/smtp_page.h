// SMTP page: relay host or delivery by DNS, and the relay's credentials (RelayHost, SmtpPort,
// UseDNS, UseSmtpAuth, SmtpUser, SmtpPass).
#pragma once

#include <windows.h>

#include <string>

#include "applet/password_setting.h"
#include "dlglayer/property_page.h"

class CSmtpPage : public dlg::Page {
public:
    CSmtpPage();

    // Writes the fields; false (after one warning) when the settings could not be saved.
    bool SaveSettings();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(dlg::DataExchange& dx) override;
    BOOL OnApply() override;
    bool OnCommand(int id, int code) override;

private:
    void ShowDeliveryChoice();
    void ShowAuthentication();
    void MarkModified();

    std::string host_;
    std::string port_ = "25";
    std::string user_;
    applet::PasswordSetting password_;
    // Written as read unless a radio button or the check box is clicked (a stored 2 stays 2).
    DWORD useDns_ = 1;
    DWORD useAuth_ = 0;
    bool modified_ = false;
};
