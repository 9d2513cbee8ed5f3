// POP3 page: the one mailbox the agent polls (UsePOP3, Pop3Host, Pop3Port, Pop3User, Pop3Pass,
// Pop3PollDelay, DisableAPOP).
#pragma once

#include <windows.h>

#include <string>

#include "applet/password_setting.h"
#include "dlglayer/property_page.h"

class CPop3Page : public dlg::Page {
public:
    CPop3Page();

    // Writes the fields; false (after one warning) when the settings could not be saved.
    bool SaveSettings();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(dlg::DataExchange& dx) override;
    BOOL OnApply() override;
    bool OnCommand(int id, int code) override;

private:
    void ShowUsePop3();
    void MarkModified();

    std::string host_;
    std::string user_;
    applet::PasswordSetting password_;
    std::string port_ = "110";
    // Flags are written as read unless their check box is clicked.
    DWORD usePop3_ = 0;
    DWORD disableApop_ = 0;
    DWORD pollDelay_ = 10;
    bool modified_ = false;
};
