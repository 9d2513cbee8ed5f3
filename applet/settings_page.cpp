/*
 * Loads a page's values when the dialog starts and writes them back when the sheet applies. The
 * derived page supplies ReadSettings and WriteSettings, while control notifications end in
 * MarkModified, whose flag lets OnApply skip a page nobody edited.
 */
#include "applet/settings_page.h"

#include <algorithm>
#include <utility>

#include "applet/password_setting.h"
#include "applet/settings_key.h"
#include "applet/settings_save.h"

namespace applet {

SettingsPage::SettingsPage(UINT templateId, std::vector<int> editIds, Writes writes)
    : dlg::Page(templateId), editIds_(std::move(editIds)), writes_(writes)
{
}

BOOL SettingsPage::OnInitDialog()
{
    SettingsKey key = SettingsKey::OpenForReading();
    ReadSettings(key);
    key.Close();
    return dlg::Page::OnInitDialog();
}

bool SettingsPage::SaveSettings()
{
    SettingsSave save(*this);
    if (!save.Open()) return false;
    WriteSettings(save);
    if (!save.Finish()) return false;
    // Reached only after a full write: a failed save leaves the flag as it was, so an edited page
    // is written again on the next apply.
    edited_ = false;
    return true;
}

BOOL SettingsPage::OnApply()
{
    if (writes_ == Writes::WhenEdited && !edited_) return TRUE;
    return SaveSettings() ? TRUE : FALSE;
}

void SettingsPage::MarkModified()
{
    // Setting an edit control's text also raises EN_CHANGE, so without this check filling the page
    // would count as an edit.
    if (IsFillingControls()) return;
    edited_ = true;
    SetModified(true);
}

void SettingsPage::WatchPassword(int id, PasswordSetting& password)
{
    watchedPasswordId_ = id;
    watchedPassword_ = &password;
}

bool SettingsPage::OnCommand(int id, int code)
{
    if (watchedPassword_ != nullptr && id == watchedPasswordId_) {
        if (code == EN_CHANGE && !IsFillingControls()) {
            watchedPassword_->MarkEdited();
            MarkModified();
        }
        return true;
    }
    if (std::find(editIds_.begin(), editIds_.end(), id) == editIds_.end()) return false;
    if (code == EN_CHANGE) MarkModified();
    return true;
}

}  // namespace applet
