#include "applet/log_page.h"

#include "agent/queue/log_file_name.h"
#include "applet/resource.h"
#include "applet/settings_key.h"
#include "applet/settings_save.h"
#include "dlglayer/data_exchange.h"

#include <shellapi.h>

#include <io.h>
#include <share.h>
#include <stdio.h>

namespace {
// The longest queue path the Configuration page stores.
const size_t kMaxPathChars = 259;
// That path and the log's place below it.
const size_t kLogFileNameSize = kMaxPathChars + sizeof EMQ_LOG_FILE_SUFFIX;
}  // namespace

// The log's settings are written at every apply, edited or not.
CLogPage::CLogPage() : SettingsPage(IDD_LOG, {}, Writes::Always) {}

std::string CLogPage::LogFileOf(const std::string& queuePath)
{
    char name[kLogFileNameSize];
    if (queuePath.size() > kMaxPathChars || emq_log_file_name(queuePath.c_str(), name, sizeof name) < 0)
        return std::string();
    return name;
}

void CLogPage::BuildLogFileName(const applet::SettingsKey& key)
{
    std::string path;
    if (key.ReadString("Path", path, kMaxPathChars))
        logFile_ = LogFileOf(path);
}

void CLogPage::BuildLogFileName()
{
    BuildLogFileName(applet::SettingsKey::OpenForReading());
}

void CLogPage::ReadSettings(const applet::SettingsKey& key)
{
    BuildLogFileName(key);
    // Only numbers the agent would take as numbers: a text "1" is not a level.
    key.ReadTypedDword("LogLevel", logLevel_);
    key.ReadTypedDword("LogPop3Retrievals", logPop3Retrievals_);
}

void CLogPage::DoDataExchange(dlg::DataExchange& dx)
{
    // The fields follow the clicks: nothing to take from the controls.
    if (dx.FromControls())
        return;
    SetCheck(IDC_LOG_POP3, logPop3Retrievals_ != 0);
    ShowLevel();
    SetModified(false);
}

void CLogPage::ShowLevel()
{
    SetCheck(IDC_LOG_ERRORS_ONLY, logLevel_ != 0);
    SetCheck(IDC_LOG_ALL, logLevel_ == 0);
    EnableItem(IDC_LOG_POP3, logLevel_ != 0);
}

bool CLogPage::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_LOG_ERRORS_ONLY:
        logLevel_ = 1;
        ShowLevel();
        MarkModified();
        return true;
    case IDC_LOG_ALL:
        logLevel_ = 0;
        ShowLevel();
        MarkModified();
        return true;
    case IDC_LOG_POP3:
        logPop3Retrievals_ = logPop3Retrievals_ != 0 ? 0 : 1;
        SetCheck(IDC_LOG_POP3, logPop3Retrievals_ != 0);
        MarkModified();
        return true;
    case IDC_LOG_OPEN:
        OnOpenLog();
        return true;
    case IDC_LOG_CLEAR:
        OnClearLog();
        return true;
    default:
        return false;
    }
}

void CLogPage::OnOpenLog()
{
    BuildLogFileName();
    if (!logFile_.empty()) {
        HINSTANCE result = ShellExecuteA(NULL, "open", logFile_.c_str(), NULL, NULL, SW_SHOWNORMAL);
        if (reinterpret_cast<INT_PTR>(result) > 32)
            return;
    }
    Message("Can't open log file: " + logFile_, MB_OK | MB_ICONWARNING);
}

void CLogPage::OnClearLog()
{
    BuildLogFileName();
    if (logFile_.empty()) {
        Message("Can't clear log file: " + logFile_, MB_OK | MB_ICONWARNING);
        return;
    }
    if (Message("Are you sure you want to delete all entries from the log?", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Full sharing: the agent keeps the file open for appending and goes on at the new end.
    FILE* file = _fsopen(logFile_.c_str(), "r+t", _SH_DENYNO);
    bool cleared = false;
    if (file != nullptr) {
        cleared = _chsize(_fileno(file), 0) == 0;
        fclose(file);
    }
    if (cleared)
        Message("Log cleared successfully.", MB_OK | MB_ICONINFORMATION);
    else
        Message("Can't clear log file: " + logFile_, MB_OK | MB_ICONWARNING);
}

void CLogPage::WriteSettings(applet::SettingsSave& save)
{
    save.Dword("LogLevel", logLevel_);
    save.Dword("LogPop3Retrievals", logPop3Retrievals_);
}
