#include "applet/pop3_page.h"

#include "applet/limited_text.h"
#include "applet/resource.h"
#include "applet/settings_key.h"
#include "applet/settings_limits.h"
#include "applet/settings_save.h"
#include "dlglayer/data_exchange.h"

namespace {

const int kPop3Controls[] = {IDC_POP3_HOST,     IDC_POP3_USER, IDC_POP3_PASSWORD,
                             IDC_POP3_PORT,     IDC_POP3_POLL, IDC_POP3_DISABLE_APOP};
// The agent polls every 1 to 32727 minutes.
const DWORD kPollMinutesMax = 32727;

}  // namespace

CPop3Page::CPop3Page() : dlg::Page(IDD_POP3) {}

BOOL CPop3Page::OnInitDialog()
{
    applet::SettingsKey key = applet::SettingsKey::OpenForReading();
    if (key.IsOpen()) {
        key.ReadString("Pop3Host", host_, applet::kHostFieldChars);
        key.ReadString("Pop3Port", port_, applet::kPortFieldChars);
        key.ReadString("Pop3User", user_, applet::kUserFieldChars);
        password_.Load(key.Handle(), "Pop3Pass");
        // The agent takes these only as REG_DWORD: a value of another type shows the default.
        key.ReadTypedDword("UsePOP3", usePop3_);
        key.ReadTypedDword("DisableAPOP", disableApop_);
        key.ReadTypedDword("Pop3PollDelay", pollDelay_);
    }
    key.Close();
    return dlg::Page::OnInitDialog();
}

void CPop3Page::DoDataExchange(dlg::DataExchange& dx)
{
    if (dx.ToControls()) ShowUsePop3();
    // The agent reads the mailbox settings only while polling is on.
    applet::LimitedText(dx, IDC_POP3_HOST, host_, applet::kHostChars, usePop3_ != 0);
    applet::LimitedText(dx, IDC_POP3_PORT, port_, applet::kPop3PortChars, usePop3_ != 0);
    applet::LimitedText(dx, IDC_POP3_USER, user_, applet::kUserChars, usePop3_ != 0);
    password_.Exchange(dx, IDC_POP3_PASSWORD);
    if (dx.ToControls()) {
        SetCheck(IDC_POP3_DISABLE_APOP, disableApop_ != 0);
        dx.UInt(IDC_POP3_POLL, pollDelay_);
    } else if (usePop3_ != 0) {
        // While polling is off the interval can neither be edited nor keep the user on the
        // page: it is written back as it was read.
        dx.UIntRange(IDC_POP3_POLL, pollDelay_, 1, kPollMinutesMax);
    }
}

void CPop3Page::ShowUsePop3()
{
    SetCheck(IDC_POP3_USE, usePop3_ != 0);
    for (int id : kPop3Controls) EnableItem(id, usePop3_ != 0);
}

BOOL CPop3Page::OnApply()
{
    if (!modified_) return TRUE;
    return SaveSettings() ? TRUE : FALSE;
}

bool CPop3Page::SaveSettings()
{
    applet::SettingsSave save(*this);
    if (!save.Open()) return false;
    save.String("Pop3Host", host_);
    save.String("Pop3User", user_);
    save.Password(password_, "Pop3Pass");
    save.String("Pop3Port", port_);
    save.Dword("UsePOP3", usePop3_);
    save.Dword("DisableAPOP", disableApop_);
    save.Dword("Pop3PollDelay", pollDelay_);
    if (!save.Finish()) return false;
    modified_ = false;
    return true;
}

bool CPop3Page::OnCommand(int id, int code)
{
    switch (id) {
    case IDC_POP3_USE:
        if (code == BN_CLICKED) {
            usePop3_ = usePop3_ ? 0 : 1;
            ShowUsePop3();
            MarkModified();
        }
        return true;
    case IDC_POP3_DISABLE_APOP:
        if (code == BN_CLICKED) {
            disableApop_ = disableApop_ ? 0 : 1;
            SetCheck(IDC_POP3_DISABLE_APOP, disableApop_ != 0);
            MarkModified();
        }
        return true;
    case IDC_POP3_PASSWORD:
        if (code == EN_CHANGE && !IsFillingControls()) {
            password_.MarkEdited();
            MarkModified();
        }
        return true;
    case IDC_POP3_HOST:
    case IDC_POP3_PORT:
    case IDC_POP3_USER:
    case IDC_POP3_POLL:
        if (code == EN_CHANGE) MarkModified();
        return true;
    default:
        return false;
    }
}

void CPop3Page::MarkModified()
{
    if (IsFillingControls()) return;
    modified_ = true;
    SetModified(true);
}
