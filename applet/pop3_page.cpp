#include "applet/pop3_page.h"

#include "applet/limited_text.h"
#include "applet/resource.h"
#include "applet/settings_key.h"
#include "applet/settings_limits.h"
#include "applet/settings_save.h"
#include "dlglayer/data_exchange.h"
#include "dlglayer/number_text.h"

namespace {

const int kPop3Controls[] = {IDC_POP3_HOST,     IDC_POP3_USER, IDC_POP3_PASSWORD,
                             IDC_POP3_PORT,     IDC_POP3_POLL, IDC_POP3_DISABLE_APOP};
// The agent polls every 1 to 32727 minutes.
const DWORD kPollMinutesMax = 32727;

}  // namespace

CPop3Page::CPop3Page()
    : SettingsPage(IDD_POP3, {IDC_POP3_HOST, IDC_POP3_PORT, IDC_POP3_USER, IDC_POP3_POLL})
{
    WatchPassword(IDC_POP3_PASSWORD, password_);
}

void CPop3Page::ReadSettings(const applet::SettingsKey& key)
{
    key.ReadString("Pop3Host", host_, applet::kHostFieldChars);
    key.ReadString("Pop3Port", port_, applet::kPortFieldChars);
    key.ReadString("Pop3User", user_, applet::kUserFieldChars);
    password_.Load(key.Handle(), "Pop3Pass");
    // The agent takes these only as REG_DWORD: a value of another type shows the default.
    key.ReadTypedDword("UsePOP3", usePop3_);
    key.ReadTypedDword("DisableAPOP", disableApop_);
    key.ReadTypedDword("Pop3PollDelay", pollDelay_);
    storedPollDelay_ = pollDelay_;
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
        dx.UIntRange(IDC_POP3_POLL, pollDelay_, 1, kPollMinutesMax);
    } else if (!dx.Failed()) {
        TakePollDelayWhileOff();
    }
}

// While polling is off the interval is disabled and must not keep the user on the page: a
// valid entry (typed before POP3 was switched off) is taken, anything else leaves the stored
// value to be written back as it was.
void CPop3Page::TakePollDelayWhileOff()
{
    DWORD typed = 0;
    if (dlg::ParseUnsigned(ItemText(IDC_POP3_POLL).c_str(), typed) && typed >= 1 && typed <= kPollMinutesMax)
        pollDelay_ = typed;
    else
        pollDelay_ = storedPollDelay_;
}

void CPop3Page::ShowUsePop3()
{
    SetCheck(IDC_POP3_USE, usePop3_ != 0);
    for (int id : kPop3Controls) EnableItem(id, usePop3_ != 0);
}

void CPop3Page::WriteSettings(applet::SettingsSave& save)
{
    save.String("Pop3Host", host_);
    save.String("Pop3User", user_);
    save.Password(password_, "Pop3Pass");
    save.String("Pop3Port", port_);
    // The switch goes under the name the applet has always written; the agent reads it as UsePop3.
    save.Dwords({{"UsePOP3", usePop3_}, {"DisableAPOP", disableApop_}, {"Pop3PollDelay", pollDelay_}});
    storedPollDelay_ = pollDelay_;
}

bool CPop3Page::OnCommand(int id, int code)
{
    switch (id) {
    case IDC_POP3_USE:
        return Clicked(code, [this] {
            usePop3_ = usePop3_ ? 0 : 1;
            ShowUsePop3();
        });
    case IDC_POP3_DISABLE_APOP:
        return Clicked(code, [this] {
            disableApop_ = disableApop_ ? 0 : 1;
            SetCheck(IDC_POP3_DISABLE_APOP, disableApop_ != 0);
        });
    default:
        return SettingsPage::OnCommand(id, code);
    }
}
