/*
 * Connects a dialog window to its Page object and turns window messages into virtual calls.
 * DialogProc finds the object through DWLP_USER, Dispatch offers the message to OnMessage first
 * and then to the specific handler, and OnNotify translates the handlers' answers into property
 * sheet results. UpdateData runs the page's DoDataExchange in either direction, while fillDepth_
 * marks the times when the page itself changes its controls, so that SetModified can tell these
 * from edits.
 */
#include "dlglayer/property_page.h"

#include "dlglayer/data_exchange.h"
#include "dlglayer/property_sheet.h"

#include <commctrl.h>
#include <prsht.h>

#include <vector>

namespace dlg {

const char kMessageCaption[] = "Postrider configuration";

Page::Page(UINT templateId) : templateId_(templateId) {}

Page::~Page() = default;

HWND Page::SheetWindow() const
{
    return window_ != NULL ? GetParent(window_) : NULL;
}

bool Page::UpdateData(bool fromControls)
{
    DataExchange dx(*this, fromControls);
    // A counter and not a flag, so that SetItemTextQuietly called from DoDataExchange does not end
    // the outer fill early.
    if (!fromControls)
        ++fillDepth_;
    DoDataExchange(dx);
    if (!fromControls)
        --fillDepth_;
    return !dx.Failed();
}

void Page::SetModified(bool changed)
{
    HWND sheet = SheetWindow();
    // Only marking as changed is held back during a fill; clearing the mark still goes through.
    if (sheet == NULL || (changed && IsFillingControls()))
        return;
    SendMessageA(sheet, changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(window_), 0);
}

int Page::Message(const std::string& text, UINT flags, const char* caption) const
{
    return MessageBoxA(window_, text.c_str(), caption, flags);
}

void Page::EnableItem(int id, bool enabled) const
{
    EnableWindow(Item(id), enabled ? TRUE : FALSE);
}

void Page::ShowItem(int id, bool shown) const
{
    ShowWindow(Item(id), shown ? SW_SHOW : SW_HIDE);
}

void Page::SetCheck(int id, bool checked) const
{
    CheckDlgButton(window_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool Page::IsChecked(int id) const
{
    // A three-state box in its indeterminate state counts as not checked.
    return IsDlgButtonChecked(window_, id) == BST_CHECKED;
}

std::string Page::ItemText(int id) const
{
    HWND item = Item(id);
    int length = item != NULL ? GetWindowTextLengthA(item) : 0;
    if (length <= 0)
        return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1);
    // The length asked for above may be larger than the real text, so the string is built from the
    // count actually copied.
    int got = GetWindowTextA(item, text.data(), length + 1);
    return std::string(text.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

void Page::SetItemTextQuietly(int id, const std::string& text)
{
    ++fillDepth_;
    SetDlgItemTextA(window_, id, text.c_str());
    --fillDepth_;
}

void Page::FocusItem(int id) const
{
    HWND item = Item(id);
    if (item == NULL)
        return;
    // Through the dialog manager, so the default button follows the focus.
    SendMessageA(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
    SendMessageA(item, EM_SETSEL, 0, -1);
}

void Page::OnSheetApplied(bool, bool) {}

BOOL Page::OnInitDialog()
{
    UpdateData(false);
    return TRUE;
}

void Page::DoDataExchange(DataExchange&) {}

BOOL Page::OnSetActive()
{
    return TRUE;
}

BOOL Page::OnKillActive()
{
    return UpdateData(true) ? TRUE : FALSE;
}

BOOL Page::OnApply()
{
    // The controls are not read here: the default OnKillActive has already taken them into the
    // fields, either when the page was left or, for the page in front, just before this
    // notification.
    OnOK();
    return TRUE;
}

void Page::OnOK() {}

void Page::OnReset() {}

bool Page::OnCommand(int, int)
{
    return false;
}

void Page::OnTimer(UINT_PTR) {}

bool Page::OnPaint()
{
    return false;
}

void Page::OnDestroy() {}

INT_PTR Page::OnMessage(UINT, WPARAM, LPARAM, bool&)
{
    return 0;
}

INT_PTR CALLBACK Page::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Page* page = reinterpret_cast<Page*>(GetWindowLongPtrA(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        const PROPSHEETPAGEA* sheetPage = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
        // The sheet passes the page's PROPSHEETPAGE here, whose lParam must hold the Page pointer.
        // Storing it before Dispatch lets OnInitDialog already use window_.
        page = reinterpret_cast<Page*>(sheetPage->lParam);
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
        page->window_ = window;
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no page is attached yet.
    if (page == nullptr)
        return FALSE;
    INT_PTR result = page->Dispatch(message, wParam, lParam);
    // The last message a window gets. The link is cut after Dispatch, so handlers still have a
    // valid window_ during destruction.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        page->window_ = NULL;
    }
    return result;
}

INT_PTR Page::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    // An override that sets handled replaces everything below, including the first fill on
    // WM_INITDIALOG and the sheet notifications.
    INT_PTR answer = OnMessage(message, wParam, lParam, handled);
    if (handled)
        return answer;
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_NOTIFY:
        return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return TRUE;
    case WM_PAINT:
        return OnPaint() ? TRUE : FALSE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR Page::OnNotify(const NMHDR& header)
{
    LONG_PTR result = 0;
    switch (header.code) {
    case PSN_SETACTIVE:
        // With -1 the sheet does not show this page and goes on to another one.
        result = OnSetActive() ? 0 : -1;
        break;
    case PSN_KILLACTIVE: {
        bool accepted = OnKillActive() != FALSE;
        // On OK or Apply the sheet asks the page in front this first, and a refusal means that
        // PSN_APPLY is not sent. The sheet object therefore has to hear of it here.
        if (!accepted && sheet_ != nullptr)
            sheet_->NotePageApplied(false);
        result = accepted ? FALSE : TRUE;
        break;
    }
    case PSN_APPLY: {
        bool applied = OnApply() != FALSE;
        if (sheet_ != nullptr)
            sheet_->NotePageApplied(applied);
        result = applied ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        break;
    }
    case PSN_RESET:
        OnReset();
        break;
    default:
        return FALSE;
    }
    // The return value of a dialog procedure only says that the message was handled; the sheet
    // reads the actual answer from DWLP_MSGRESULT.
    SetWindowLongPtrA(window_, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace dlg
