// One page of a property sheet, built from a dialog template of the resource module.
//
// The page's dialog procedure hands every message to a virtual of its own: derive, override
// what the page needs, and switch on control ids in OnCommand. Values move between the page's
// fields and its controls in DoDataExchange (see data_exchange.h): UpdateData(false) fills the
// controls (OnInitDialog does it by default), UpdateData(true) reads and validates them
// (OnKillActive does it by default, so a refused value keeps the page in front).
#pragma once

#include <windows.h>

#include <string>

namespace dlg {

class DataExchange;
class Sheet;

// Caption of every message box a page shows unless it names another.
extern const char kMessageCaption[];

class Page {
public:
    explicit Page(UINT templateId);
    virtual ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    UINT TemplateId() const { return templateId_; }
    // The page's dialog window; NULL until the sheet has created the page.
    HWND Window() const { return window_; }
    // The sheet window the page sits in (NULL before creation).
    HWND SheetWindow() const;
    Sheet* OwnerSheet() const { return sheet_; }

    // Moves every value of DoDataExchange toward the controls (false) or from them (true).
    // From the controls, a refused value stops the exchange (prompt shown, focus and selection
    // on the control) and the result is false.
    bool UpdateData(bool fromControls);
    // True while UpdateData(false) runs.
    bool IsFillingControls() const { return fillDepth_ > 0; }

    // Tells the sheet this page has (or no longer has) changes to apply; the sheet enables
    // Apply while any page has. Marking as changed is ignored while the page fills its own
    // controls, so the EN_CHANGE that WM_SETTEXT sends does not count as an edit.
    void SetModified(bool changed = true);

    // Message box owned by the page; caption kMessageCaption unless one is given.
    int Message(const std::string& text, UINT flags, const char* caption = kMessageCaption) const;

    // Small control helpers.
    HWND Item(int id) const { return GetDlgItem(window_, id); }
    void EnableItem(int id, bool enabled) const;
    void ShowItem(int id, bool shown) const;
    void SetCheck(int id, bool checked) const;
    bool IsChecked(int id) const;
    std::string ItemText(int id) const;
    // Sets a control's text without the EN_CHANGE counting as an edit.
    void SetItemTextQuietly(int id, const std::string& text);
    // Focus on a control and, for an edit, all its text selected.
    void FocusItem(int id) const;

    // Run by the sheet once comctl32 finished an OK or Apply round in which this page
    // existed: `applyWasEnabled` is the Apply button's state before the round, `refused`
    // whether some page refused to apply. The page windows still exist here, also for OK.
    virtual void OnSheetApplied(bool applyWasEnabled, bool refused);

protected:
    // Message handlers. The defaults do what a plain page does.
    virtual BOOL OnInitDialog();           // UpdateData(false); TRUE = default focus
    virtual void DoDataExchange(DataExchange& dx);
    virtual BOOL OnSetActive();            // TRUE: the page may be shown
    virtual BOOL OnKillActive();           // UpdateData(true): FALSE keeps the page in front
    virtual BOOL OnApply();                // OnOK(), TRUE; FALSE keeps the sheet open on this page
    virtual void OnOK();                   // nothing
    virtual void OnReset();                // Cancel: nothing
    virtual bool OnCommand(int id, int code);   // true when handled
    virtual void OnTimer(UINT_PTR timerId);
    virtual bool OnPaint();                // true when the page painted (BeginPaint/EndPaint)
    virtual void OnDestroy();
    // Every message before the handlers above; set `handled` to answer it here.
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

private:
    friend class Sheet;
    friend class DataExchange;
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnNotify(const NMHDR& header);

    UINT templateId_;
    HWND window_ = NULL;
    Sheet* sheet_ = nullptr;
    int fillDepth_ = 0;
};

}  // namespace dlg
