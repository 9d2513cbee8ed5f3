// Log page: how much the agent logs, and opening or emptying its activity log.
#pragma once

#include "dlglayer/property_page.h"

#include <windows.h>

#include <string>

class CLogPage : public dlg::Page {
public:
    CLogPage();

    // The log file of a queue path: "<path>\Log\Postrider.log".
    static std::string LogFileOf(const std::string& queuePath);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(dlg::DataExchange& dx) override;
    BOOL OnApply() override;
    void OnOK() override;
    bool OnCommand(int id, int code) override;

private:
    void BuildLogFileName();
    void ShowLevel();
    void OnOpenLog();
    void OnClearLog();
    LONG SaveSettings() const;

    DWORD logLevel_ = 0;         // 0 all messages, else errors only (the value as read is kept)
    DWORD logPop3Retrievals_ = 0;
    std::string logFile_;        // empty until a Path could be read
};
