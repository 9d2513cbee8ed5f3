#include "applet/smtp_page.h"

#include "applet/limited_text.h"
#include "applet/resource.h"
#include "applet/settings_key.h"
#include "applet/settings_limits.h"
#include "applet/settings_save.h"
#include "dlglayer/data_exchange.h"

CSmtpPage::CSmtpPage() : dlg::Page(IDD_SMTP) {}

BOOL CSmtpPage::OnInitDialog()
{
    applet::SettingsKey key = applet::SettingsKey::OpenForReading();
    if (key.IsOpen()) {
        key.ReadString("RelayHost", host_, applet::kHostFieldChars);
        key.ReadString("SmtpUser", user_, applet::kUserFieldChars);
        password_.Load(key.Handle(), "SmtpPass");
        // The agent reads both flags whatever their type.
        key.ReadRawDword("UseDNS", useDns_);
        key.ReadRawDword("UseSmtpAuth", useAuth_);
        key.ReadString("SmtpPort", port_, applet::kPortFieldChars);
    }
    key.Close();
    return dlg::Page::OnInitDialog();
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

BOOL CSmtpPage::OnApply()
{
    if (!modified_) return TRUE;
    return SaveSettings() ? TRUE : FALSE;
}

bool CSmtpPage::SaveSettings()
{
    applet::SettingsSave save(*this);
    if (!save.Open()) return false;
    save.String("RelayHost", host_);
    save.String("SmtpUser", user_);
    save.Password(password_, "SmtpPass");
    save.Dword("UseDNS", useDns_);
    save.String("SmtpPort", port_);
    save.Dword("UseSmtpAuth", useAuth_);
    if (!save.Finish()) return false;
    modified_ = false;
    return true;
}

bool CSmtpPage::OnCommand(int id, int code)
{
    switch (id) {
    case IDC_SMTP_RELAY:
    case IDC_SMTP_USE_DNS:
        if (code == BN_CLICKED) {
            useDns_ = id == IDC_SMTP_USE_DNS ? 1 : 0;
            ShowDeliveryChoice();
            MarkModified();
        }
        return true;
    case IDC_SMTP_AUTH:
        if (code == BN_CLICKED) {
            useAuth_ = useAuth_ ? 0 : 1;
            ShowAuthentication();
            MarkModified();
        }
        return true;
    case IDC_SMTP_PASSWORD:
        if (code == EN_CHANGE && !IsFillingControls()) {
            password_.MarkEdited();
            MarkModified();
        }
        return true;
    case IDC_SMTP_HOST:
    case IDC_SMTP_PORT:
    case IDC_SMTP_USER:
        if (code == EN_CHANGE) MarkModified();
        return true;
    default:
        return false;
    }
}

void CSmtpPage::MarkModified()
{
    if (IsFillingControls()) return;
    modified_ = true;
    SetModified(true);
}
