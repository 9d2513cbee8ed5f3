// Configuration page: the queue folder and the agent's timings (Path, NumSession, PollDelay,
// RepeatDelay, CancelDelay, DeleteOnSuccess).
#pragma once

#include <windows.h>

#include <string>

#include "applet/queue_folders.h"
#include "dlglayer/property_page.h"

class CConfigPage : public dlg::Page, private applet::QueuePathPrompts {
public:
    CConfigPage();

    // 1: the queue folder as typed is accepted (folders made as needed); 0: refused after a
    // message owned by the page.
    int ValidateQueuePath(const std::string& path);
    static int CreateFolderTree(const char* path);
    // Writes the fields; false (after one warning) when the settings could not be saved.
    bool SaveSettings();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(dlg::DataExchange& dx) override;
    BOOL OnApply() override;
    bool OnCommand(int id, int code) override;

private:
    bool Ask(const std::string& text) override;
    void Warn(const std::string& text) override;
    void ExchangePath(dlg::DataExchange& dx);
    void OnBrowse();
    void MarkModified();

    std::string path_;
    DWORD pollDelay_ = 10;
    DWORD repeatDelay_ = 10;
    DWORD cancelDelay_ = 4;
    DWORD deleteOnSuccess_ = 0;
    DWORD numSession_ = 16;
    // Edited since the last save: OK or Apply writes only then.
    bool modified_ = false;
};
