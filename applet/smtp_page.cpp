#include "applet/smtp_page.h"

#include "applet/limited_text.h"
#include "applet/resource.h"
#include "applet/settings_key.h"
#include "applet/settings_limits.h"
#include "applet/settings_save.h"
#include "dlglayer/data_exchange.h"

CSmtpPage::CSmtpPage() : SettingsPage(IDD_SMTP, {IDC_SMTP_HOST, IDC_SMTP_PORT, IDC_SMTP_USER})
{
    WatchPassword(IDC_SMTP_PASSWORD, password_);
}

void CSmtpPage::ReadSettings(const applet::SettingsKey& key)
{
    key.ReadString("RelayHost", host_, applet::kHostFieldChars);
    key.ReadString("SmtpUser", user_, applet::kUserFieldChars);
    password_.Load(key.Handle(), "SmtpPass");
    // The agent reads both flags whatever their type.
    key.ReadRawDword("UseDNS", useDns_);
    key.ReadRawDword("UseSmtpAuth", useAuth_);
    key.ReadString("SmtpPort", port_, applet::kPortFieldChars);
}

void CSmtpPage::DoDataExchange(dlg::DataExchange& dx)
{
    // The agent uses the relay's host and port only without DNS, the user only with
    // authentication: only then must they fit what it reads.
    applet::LimitedText(dx, IDC_SMTP_HOST, host_, applet::kHostChars, useDns_ == 0);
    applet::LimitedText(dx, IDC_SMTP_USER, user_, applet::kUserChars, useAuth_ != 0);
    password_.Exchange(dx, IDC_SMTP_PASSWORD);
    applet::LimitedText(dx, IDC_SMTP_PORT, port_, applet::kSmtpPortChars, useDns_ == 0);
    if (dx.ToControls()) {
        ShowAuthentication();
        ShowDeliveryChoice();
    }
}

void CSmtpPage::ShowAuthentication()
{
    SetCheck(IDC_SMTP_AUTH, useAuth_ != 0);
    EnableItem(IDC_SMTP_USER, useAuth_ != 0);
    EnableItem(IDC_SMTP_PASSWORD, useAuth_ != 0);
}

void CSmtpPage::ShowDeliveryChoice()
{
    SetCheck(IDC_SMTP_USE_DNS, useDns_ != 0);
    SetCheck(IDC_SMTP_RELAY, useDns_ == 0);
    // The host and port stay as typed and are written also while delivery goes by DNS.
    EnableItem(IDC_SMTP_HOST, useDns_ == 0);
    EnableItem(IDC_SMTP_PORT, useDns_ == 0);
}

void CSmtpPage::WriteSettings(applet::SettingsSave& save)
{
    save.String("RelayHost", host_);
    save.String("SmtpUser", user_);
    save.Password(password_, "SmtpPass");
    save.Dword("UseDNS", useDns_);
    save.String("SmtpPort", port_);
    save.Dword("UseSmtpAuth", useAuth_);
}

bool CSmtpPage::OnCommand(int id, int code)
{
    switch (id) {
    case IDC_SMTP_RELAY:
    case IDC_SMTP_USE_DNS:
        return Clicked(code, [this, id] {
            useDns_ = id == IDC_SMTP_USE_DNS ? 1 : 0;
            ShowDeliveryChoice();
        });
    case IDC_SMTP_AUTH:
        return Clicked(code, [this] {
            useAuth_ = useAuth_ ? 0 : 1;
            ShowAuthentication();
        });
    default:
        return SettingsPage::OnCommand(id, code);
    }
}
