// A page that shows values of the agent's settings key and writes them when the sheet applies
// (Configuration, SMTP, POP3, Log). The page itself keeps only its fields and their validation:
//
//   class CMyPage : public applet::SettingsPage {
//       CMyPage() : SettingsPage(IDD_MY, {IDC_HOST, IDC_POLL}) {}   // edits that mark it edited
//       void ReadSettings(const applet::SettingsKey& key) override { key.ReadTypedDword(...); }
//       void WriteSettings(applet::SettingsSave& save) override { save.Dword(...); }
//       void DoDataExchange(dlg::DataExchange& dx) override;       // fields and validation
//   };
//
// The base reads the values when the page is first shown (the key may not open: the fields
// then keep their defaults). It keeps whether the user edited the page since it was last saved
// and, on OK or Apply, writes the values in one save round: every value in order, then at most
// one warning when anything could not be written, after which the page refuses to apply and
// the sheet stays open on it.
#pragma once

#include <windows.h>

#include <vector>

#include "dlglayer/property_page.h"

namespace applet {

class PasswordSetting;
class SettingsKey;
class SettingsSave;

class SettingsPage : public dlg::Page {
public:
    // Writes the page's values in one round; false (after one warning) when they could not all
    // be written. After a full write the page counts as not edited.
    bool SaveSettings();

protected:
    // WhenEdited: a page that was only looked at writes nothing. Always: every apply writes.
    enum class Writes { WhenEdited, Always };

    // `editIds`: the edit controls whose change (EN_CHANGE) counts as an edit of the page.
    SettingsPage(UINT templateId, std::vector<int> editIds, Writes writes = Writes::WhenEdited);

    // The page's values from the key opened for reading (IsOpen() may be false).
    virtual void ReadSettings(const SettingsKey& key) = 0;
    // The page's values, in the order the page writes them.
    virtual void WriteSettings(SettingsSave& save) = 0;

    // An edit by the user: marks the page edited and enables Apply. Ignored while the page
    // fills its own controls.
    void MarkModified();
    // A click (BN_CLICKED) on a check box or radio button of the page runs `change` and marks
    // the page edited; other notifications do nothing. True: the control is the page's.
    template <typename Change>
    bool Clicked(int code, Change change)
    {
        if (code == BN_CLICKED) {
            change();
            MarkModified();
        }
        return true;
    }
    // The edit control of `password`: a change there by the user marks the password (and so
    // the page) edited.
    void WatchPassword(int id, PasswordSetting& password);

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    // Marks the page edited on a change of one of its edit controls (or its password's);
    // false for any other control.
    bool OnCommand(int id, int code) override;

private:
    std::vector<int> editIds_;
    int watchedPasswordId_ = 0;
    PasswordSetting* watchedPassword_ = nullptr;
    Writes writes_;
    bool edited_ = false;
};

}  // namespace applet
