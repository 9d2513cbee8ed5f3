// A modal comctl32 property sheet over Page objects (not owned by the sheet).
//
// The sheet has OK, Cancel and Apply (Apply disabled until a page calls SetModified) and no
// Help button. Derive to react to the sheet's own events: OnInitialized once its window exists,
// OnActivateApp, OnHelp, and OnAfterApply once comctl32 has finished a round of OK or Apply.
// (Named Sheet and Page: the platform's headers define PropertySheet as a macro.)
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace dlg {

class Page;

// Command id of the sheet's Apply button.
const int kApplyButtonId = 0x3021;

// What happened in an OK or Apply round.
struct ApplyRound {
    int command;            // IDOK or kApplyButtonId
    bool applyWasEnabled;   // state of Apply before the round
    int pagesApplied;       // pages that accepted PSN_APPLY
    bool refused;           // some page refused (validation or apply)
};

class Sheet {
public:
    Sheet(std::string caption, HWND parent = NULL, UINT startPage = 0);
    virtual ~Sheet();
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    void AddPage(Page* page);
    const std::vector<Page*>& Pages() const { return pages_; }

    // Runs the sheet until OK or Cancel: PropertySheetA's result (-1 when it could not be made).
    INT_PTR DoModal();
    HWND Window() const { return window_; }
    const std::string& Caption() const { return caption_; }
    bool IsApplyEnabled() const;

    // Called by the pages while they apply.
    void NotePageApplied(bool applied);

protected:
    virtual void OnInitialized();                 // the window exists: icons, titles
    virtual void OnActivateApp(bool active);      // WM_ACTIVATEAPP
    virtual void OnHelp();                        // IDHELP command
    // After comctl32 processed IDOK or Apply: by default tells every created page
    // (Page::OnSheetApplied), in page order.
    virtual void OnAfterApply(const ApplyRound& round);
    // Every message of the sheet window before the layer's handling; set `handled` to answer.
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

private:
    static int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam);
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    std::string caption_;
    HWND parent_;
    UINT startPage_;
    std::vector<Page*> pages_;
    HWND window_ = NULL;
    int roundApplied_ = 0;
    bool roundRefused_ = false;
};

}  // namespace dlg
