/*
 * Carries one password from the registry to an edit control and back, in a single fixed buffer
 * that is wiped before each load. Load decodes into it, Exchange moves it to or from the control,
 * and Save encodes it again, but only once MarkEdited has been called.
 */
#include "applet/password_setting.h"

#include "applet/limited_text.h"
#include "dlglayer/data_exchange.h"
#include "dlglayer/property_page.h"

namespace applet {

void PasswordSetting::Load(HKEY key, const char* name)
{
    Wipe();
    if (key == NULL) return;
    uint8_t oldByte = EMQ_OLD_PASSWORD_BYTE;
    emq_old_password_byte(key, &oldByte);
    emq_password_read(key, name, plain_, sizeof plain_, oldByte);
}

bool PasswordSetting::Exchange(dlg::DataExchange& dx, int id)
{
    if (dx.Failed()) return false;
    HWND window = dx.OwnerPage().Window();
    if (dx.ToControls()) {
        SetDlgItemTextA(window, id, plain_);
        return true;
    }
    // The length is checked before the field is touched, so a refused text leaves the previous
    // password in place.
    if (GetWindowTextLengthA(GetDlgItem(window, id)) > static_cast<int>(kMaxChars)) {
        RefuseTooLong(dx, id, kMaxChars);
        return false;
    }
    // Straight into the field: no other copy of the text is made.
    GetDlgItemTextA(window, id, plain_, sizeof plain_);
    return true;
}

PasswordSetting::SaveResult PasswordSetting::Save(HKEY key, const char* name, LONG* error)
{
    if (!edited_) return SaveResult::Unchanged;
    char stored[EMQ_STORED_PASSWORD_SIZE];
    int length = emq_password_protect(plain_, stored, sizeof stored);
    if (length < 0) {
        SecureZeroMemory(stored, sizeof stored);
        return SaveResult::ProtectFailed;
    }
    // The added byte stores the terminating NUL, which REG_SZ data must include.
    LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored),
                                 static_cast<DWORD>(length) + 1);
    SecureZeroMemory(stored, sizeof stored);
    if (error != nullptr) *error = result;
    // A failed write leaves edited_ set, so the next Save tries again.
    if (result != ERROR_SUCCESS) return SaveResult::WriteFailed;
    edited_ = false;
    return SaveResult::Written;
}

void PasswordSetting::Wipe()
{
    SecureZeroMemory(plain_, sizeof plain_);
}

}  // namespace applet
