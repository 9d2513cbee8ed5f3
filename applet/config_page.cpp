/*
 * Moves the queue path and the agent's timings between the registry, the page's fields and its
 * controls. ReadSettings fills the fields, DoDataExchange shows them or checks and takes back what
 * was typed, and WriteSettings passes the fields, not the controls, to the save, so it relies on
 * an exchange having run. Browse only fills the path control, whose text the exchange then checks
 * like typed text. The page is also the prompt interface through which the queue path check asks
 * and warns.
 */
#include "applet/config_page.h"

#include <shlobj.h>

#include "applet/limited_text.h"
#include "applet/resource.h"
#include "applet/settings_key.h"
#include "applet/settings_save.h"
#include "dlglayer/data_exchange.h"

namespace {

// The field holds what the page reads from Path (260 bytes with the NUL).
const size_t kPathFieldChars = 259;

}  // namespace

CConfigPage::CConfigPage()
    : SettingsPage(IDD_CONFIG, {IDC_CFG_PATH, IDC_CFG_POLL, IDC_CFG_REPEAT, IDC_CFG_SESSIONS, IDC_CFG_CANCEL})
{
}

void CConfigPage::ReadSettings(const applet::SettingsKey& key)
{
    key.ReadString("Path", path_, kPathFieldChars);
    // The agent takes these only as REG_DWORD: a value of another type shows the default.
    key.ReadTypedDword("PollDelay", pollDelay_);
    key.ReadTypedDword("RepeatDelay", repeatDelay_);
    key.ReadTypedDword("CancelDelay", cancelDelay_);
    key.ReadTypedDword("DeleteOnSuccess", deleteOnSuccess_);
    key.ReadTypedDword("NumSession", numSession_);
}

void CConfigPage::DoDataExchange(dlg::DataExchange& dx)
{
    ExchangePath(dx);
    if (dx.ToControls()) {
        dx.UInt(IDC_CFG_POLL, pollDelay_);
        dx.UInt(IDC_CFG_SESSIONS, numSession_);
        dx.UInt(IDC_CFG_REPEAT, repeatDelay_);
        dx.UInt(IDC_CFG_CANCEL, cancelDelay_);
    } else {
        // Stored values reach the controls without a range check: a PollDelay of 5 from the
        // registry is shown, but lies outside the 10 to 60 taken back here.
        dx.UIntRange(IDC_CFG_POLL, pollDelay_, 10, 60);
        dx.UIntRange(IDC_CFG_SESSIONS, numSession_, 1, 64);
        // 0 would tell the agent to keep the delay it has, not to wait 0 minutes or hours.
        dx.UIntRange(IDC_CFG_REPEAT, repeatDelay_, 1, 0xFFFFFFFFu);
        dx.UIntRange(IDC_CFG_CANCEL, cancelDelay_, 1, 0xFFFFFFFFu);
    }
    dx.Check(IDC_CFG_KEEP_SENT, deleteOnSuccess_);
}

void CConfigPage::ExchangePath(dlg::DataExchange& dx)
{
    if (dx.ToControls()) {
        dx.Text(IDC_CFG_PATH, path_, kPathFieldChars);
        return;
    }
    // Validation can prompt and make folders, so an exchange already refused stops before it.
    if (dx.Failed()) return;
    std::string typed = ItemText(IDC_CFG_PATH);
    // Measured without trailing backslashes because that is the form WriteSettings stores: a path
    // of just the allowed length followed by a backslash still passes.
    if (applet::WithoutTrailingBackslashes(typed).size() > applet::kQueuePathMaxChars) {
        applet::RefuseTooLong(dx, IDC_CFG_PATH, applet::kQueuePathMaxChars);
        return;
    }
    if (!ValidateQueuePath(typed)) {
        dx.Fail(IDC_CFG_PATH);
        return;
    }
    path_ = typed;
}

int CConfigPage::ValidateQueuePath(const std::string& path)
{
    return applet::ValidateQueuePath(path, *this);
}

int CConfigPage::CreateFolderTree(const char* path)
{
    // The applet:: qualifier matters: without it this member would call itself without end.
    return applet::CreateFolderTree(path);
}

bool CConfigPage::Ask(const std::string& text)
{
    return Message(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CConfigPage::Warn(const std::string& text)
{
    Message(text, MB_OK | MB_ICONWARNING);
}

void CConfigPage::WriteSettings(applet::SettingsSave& save)
{
    path_ = applet::WithoutTrailingBackslashes(path_);
    save.String("Path", path_);
    save.Dword("PollDelay", pollDelay_);
    save.Dword("RepeatDelay", repeatDelay_);
    save.Dword("CancelDelay", cancelDelay_);
    save.Dword("NumSession", numSession_);
    save.Dword("DeleteOnSuccess", deleteOnSuccess_ ? 1 : 0);
}

bool CConfigPage::OnCommand(int id, int code)
{
    switch (id) {
    case IDC_CFG_BROWSE:
        if (code == BN_CLICKED) OnBrowse();
        return true;
    case IDC_CFG_KEEP_SENT:
        // The flag itself is taken from the check box by the data exchange.
        return Clicked(code, [] {});
    default:
        return SettingsPage::OnCommand(id, code);
    }
}

void CConfigPage::OnBrowse()
{
    HRESULT com = CoInitialize(NULL);
    char displayName[MAX_PATH] = "";
    BROWSEINFOA info = {};
    info.hwndOwner = Window();
    info.pszDisplayName = displayName;
    info.lpszTitle = "Select Folder";
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
    if (chosen != NULL) {
        char folder[MAX_PATH] = "";
        // An item without a file-system path leaves the field as it was.
        if (SHGetPathFromIDListA(chosen, folder)) {
            if (applet::WithoutTrailingBackslashes(folder).size() > applet::kQueuePathMaxChars)
                Warn(std::string("The path ") + folder + " is too long (at most " +
                     std::to_string(applet::kQueuePathMaxChars) + " characters)");
            else
                SetDlgItemTextA(Window(), IDC_CFG_PATH, folder);
        }
        // The item list belongs to the caller and is freed whether or not it had a path.
        CoTaskMemFree(chosen);
    }
    // S_FALSE (COM already entered on this thread) also counts as success and needs its own
    // CoUninitialize; a failed CoInitialize must not be paired.
    if (SUCCEEDED(com)) CoUninitialize();
}
