// Log page: how much the agent logs, and opening or emptying its activity log.
#pragma once

#include <windows.h>

#include <string>

#include "applet/settings_page.h"

class CLogPage : public applet::SettingsPage {
public:
    CLogPage();

    // The log file of a queue path, named as the agent names it.
    static std::string LogFileOf(const std::string& queuePath);

protected:
    void ReadSettings(const applet::SettingsKey& key) override;
    void WriteSettings(applet::SettingsSave& save) override;
    void DoDataExchange(dlg::DataExchange& dx) override;
    bool OnCommand(int id, int code) override;

private:
    void BuildLogFileName(const applet::SettingsKey& key);
    void BuildLogFileName();
    void ShowLevel();
    void OnOpenLog();
    void OnClearLog();

    DWORD logLevel_ = 0;         // 0 all messages, else errors only (the value as read is kept)
    DWORD logPop3Retrievals_ = 0;
    std::string logFile_;        // empty until a Path could be read
};
