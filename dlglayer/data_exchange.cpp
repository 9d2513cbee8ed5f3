/*
 * Moves values between a page's fields and its controls, in the direction fixed when the exchange
 * was built. Toward the controls it formats and sets them; from them it reads, checks numbers and
 * only then writes the field. A number that is refused goes to Fail, which latches failed_, and
 * later calls then find Active() false and return before touching field or control.
 */
#include "dlglayer/data_exchange.h"

#include "dlglayer/number_text.h"
#include "dlglayer/property_page.h"

#include <stdio.h>
#include <string.h>

namespace dlg {

const char kPromptNumber[] = "Please enter a number.";
const char kPromptNumberRange[] = "Please enter a number between %lu and %lu.";

namespace {
// Edit texts the pages exchange are far shorter; a longer text is cut like any other.
const int kReadBufferSize = 4096;
}  // namespace

bool DataExchange::Text(int id, char* buffer, size_t size)
{
    if (!Active() || size == 0)
        return false;
    if (fromControls_) {
        std::string text = page_.ItemText(id);
        // One byte is kept for the NUL: with size 8, a text of 10 characters keeps its first 7.
        size_t length = text.size() < size - 1 ? text.size() : size - 1;
        memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
    } else {
        // The stored field may lack a NUL within its size: show no more than it holds.
        std::string text(buffer, strnlen(buffer, size));
        SetDlgItemTextA(page_.Window(), id, text.c_str());
    }
    return true;
}

bool DataExchange::Text(int id, std::string& value, size_t maxChars)
{
    if (!Active())
        return false;
    if (fromControls_) {
        value = page_.ItemText(id);
        if (value.size() > maxChars)
            value.resize(maxChars);
    } else {
        SetDlgItemTextA(page_.Window(), id, value.c_str());
    }
    return true;
}

bool DataExchange::UInt(int id, DWORD& value)
{
    if (!Active())
        return false;
    if (fromControls_) {
        char text[kReadBufferSize];
        GetDlgItemTextA(page_.Window(), id, text, sizeof text);
        DWORD number = 0;
        // A refused text leaves the field at its old value.
        if (!ParseUnsigned(text, number)) {
            Fail(id, kPromptNumber);
            return false;
        }
        value = number;
    } else {
        // Holds the longest value, 4294967295, with its NUL.
        char text[16];
        snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
        SetDlgItemTextA(page_.Window(), id, text);
    }
    return true;
}

bool DataExchange::UIntRange(int id, DWORD& value, DWORD minimum, DWORD maximum)
{
    // The range applies to input only: a stored 5 with a range of 10 to 60 is still shown as 5.
    if (!fromControls_)
        return UInt(id, value);
    if (!Active())
        return false;
    char text[kReadBufferSize];
    GetDlgItemTextA(page_.Window(), id, text, sizeof text);
    DWORD number = 0;
    if (!ParseUnsigned(text, number) || number < minimum || number > maximum) {
        char prompt[128];
        snprintf(prompt, sizeof prompt, kPromptNumberRange, static_cast<unsigned long>(minimum),
                 static_cast<unsigned long>(maximum));
        Fail(id, prompt);
        return false;
    }
    value = number;
    return true;
}

bool DataExchange::Check(int id, DWORD& value)
{
    if (!Active())
        return false;
    if (fromControls_)
        value = page_.IsChecked(id) ? 1 : 0;
    else
        page_.SetCheck(id, value != 0);
    return true;
}

bool DataExchange::Check(int id, bool& value)
{
    // Starts from the field, because the DWORD form reads the flag when it fills the control.
    DWORD flag = value ? 1 : 0;
    if (!Check(id, flag))
        return false;
    value = flag != 0;
    return true;
}

void DataExchange::Fail(int id, const std::string& prompt)
{
    if (failed_)
        return;
    failed_ = true;
    if (!prompt.empty())
        page_.Message(prompt, MB_OK | MB_ICONEXCLAMATION);
    // Comes after the message box has closed, since the box takes the focus while it is open.
    page_.FocusItem(id);
}

}  // namespace dlg
