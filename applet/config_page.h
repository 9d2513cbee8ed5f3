// Configuration page: the queue folder and the agent's timings (Path, NumSession, PollDelay,
// RepeatDelay, CancelDelay, DeleteOnSuccess).
#pragma once

#include <windows.h>

#include <string>

#include "applet/queue_folders.h"
#include "applet/settings_page.h"

class CConfigPage : public applet::SettingsPage, private applet::QueuePathPrompts {
public:
    CConfigPage();

    // 1: the queue folder as typed is accepted (folders made as needed); 0: refused after a
    // message owned by the page.
    int ValidateQueuePath(const std::string& path);
    // Makes the folder `path` and its missing parents: 1 when `path` was made, else 0.
    static int CreateFolderTree(const char* path);

protected:
    void ReadSettings(const applet::SettingsKey& key) override;
    void WriteSettings(applet::SettingsSave& save) override;
    void DoDataExchange(dlg::DataExchange& dx) override;
    bool OnCommand(int id, int code) override;

private:
    bool Ask(const std::string& text) override;
    void Warn(const std::string& text) override;
    void ExchangePath(dlg::DataExchange& dx);
    void OnBrowse();

    std::string path_;
    DWORD pollDelay_ = 10;
    DWORD repeatDelay_ = 10;
    DWORD cancelDelay_ = 4;
    DWORD deleteOnSuccess_ = 0;
    DWORD numSession_ = 16;
};
