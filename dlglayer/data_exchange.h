// Data exchange between a page's fields and its controls, in one direction per run.
//
//   void CMyPage::DoDataExchange(dlg::DataExchange& dx)
//   {
//       dx.Text(IDC_HOST, host_, sizeof host_);
//       dx.UIntRange(IDC_POLL, poll_, 10, 60);
//       dx.Check(IDC_KEEP, keep_);
//       if (dx.FromControls() && !dx.Failed() && !MyCheck())
//           dx.Fail(IDC_HOST);          // after the page showed its own message
//   }
//
// From the controls, the first refused value shows its prompt (exclamation icon, owned by the
// page, caption "Postrider configuration"), puts the focus on the control, selects all of its
// text and stops the exchange: every later call does nothing and returns false, and
// UpdateData returns false. Towards the controls nothing can fail.
#pragma once

#include <windows.h>

#include <string>

namespace dlg {

class Page;

// Prompts shown when an unsigned number is refused.
extern const char kPromptNumber[];        // "Please enter a number."
extern const char kPromptNumberRange[];   // printf form with %lu, %lu

class DataExchange {
public:
    DataExchange(Page& page, bool fromControls) : page_(page), fromControls_(fromControls) {}

    bool FromControls() const { return fromControls_; }
    bool ToControls() const { return !fromControls_; }
    bool Failed() const { return failed_; }
    Page& OwnerPage() const { return page_; }

    // Text field of `size` bytes with its NUL: from the controls it takes the first size - 1
    // characters.
    bool Text(int id, char* buffer, size_t size);
    // Text field of at most `maxChars` characters.
    bool Text(int id, std::string& value, size_t maxChars);
    // Unsigned number shown as %lu; from the controls see ParseUnsigned.
    bool UInt(int id, DWORD& value);
    // Unsigned number that must lie within [minimum, maximum].
    bool UIntRange(int id, DWORD& value, DWORD minimum, DWORD maximum);
    // Check box: on when the value is not 0; from the controls 1 or 0.
    bool Check(int id, DWORD& value);
    bool Check(int id, bool& value);

    // Refuses control `id`: shows `prompt` (when not empty), focus and select-all, stops.
    void Fail(int id, const std::string& prompt = std::string());

private:
    bool Active() const { return !failed_; }

    Page& page_;
    bool fromControls_;
    bool failed_ = false;
};

}  // namespace dlg
