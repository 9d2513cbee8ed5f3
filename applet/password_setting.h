// A password a page edits (SmtpPass, Pop3Pass), held in plain text only while the page lives.
//
// The value is read into a buffer as large as the agent's and decoded with the agent's own
// stored-password code, honouring its OldPasswordByte setting. It is written back, always in
// the protected form, only after the user edited the field: a page that was only looked at
// leaves the stored value byte for byte as it was. Plain copies are wiped after use.
#pragma once

#include <windows.h>

#include "agent/queue/stored_password.h"

namespace dlg {
class DataExchange;
}

namespace applet {

class PasswordSetting {
public:
    // Most characters a password can have: the agent decodes into 256 bytes.
    static const size_t kMaxChars = EMQ_PASSWORD_SIZE - 1;

    PasswordSetting() = default;
    ~PasswordSetting() { Wipe(); }
    PasswordSetting(const PasswordSetting&) = delete;
    PasswordSetting& operator=(const PasswordSetting&) = delete;

    // Reads and decodes the value `name` of an open settings key; a missing or unreadable
    // value leaves the password empty.
    void Load(HKEY key, const char* name);

    // Moves the password between the field and its edit control. From the control, a text
    // longer than kMaxChars is refused with a prompt (nothing is cut).
    bool Exchange(dlg::DataExchange& dx, int id);

    // The user changed the edit control (EN_CHANGE outside the page's own filling).
    void MarkEdited() { edited_ = true; }
    bool Edited() const { return edited_; }
    const char* Plain() const { return plain_; }

    enum class SaveResult { Unchanged, Written, ProtectFailed, WriteFailed };
    // Writes the protected form of an edited password as `name` (REG_SZ); an unedited one is
    // left alone. After a write the password counts as unedited again. When protection fails
    // nothing is written. `error` receives the registry's code of a failed write.
    SaveResult Save(HKEY key, const char* name, LONG* error = nullptr);

    void Wipe();

private:
    char plain_[EMQ_PASSWORD_SIZE] = "";
    bool edited_ = false;
};

}  // namespace applet
