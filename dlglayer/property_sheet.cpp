/*
 * Shows Page dialogs in a modal comctl32 property sheet and turns its window's messages into
 * virtual calls. DoModal fills the page and header structures and leaves the sheet in t_creating,
 * where SheetCallback finds it once the window exists and subclasses that window. From then on
 * SubclassProc passes messages to Handle, which asks OnMessage first, then does its own work and
 * ends in DefSubclassProc. Pages report through NotePageApplied during an OK or Apply command, and
 * Handle gathers those reports for OnAfterApply.
 */
#include "dlglayer/property_sheet.h"

#include "dlglayer/module.h"
#include "dlglayer/property_page.h"

#include <commctrl.h>
#include <prsht.h>

namespace dlg {

namespace {
// The sheet whose window PropertySheetA is creating on this thread: its callback carries no
// data of ours.
thread_local Sheet* t_creating = nullptr;
// Windows tells subclasses apart by procedure and id together, so installing and removing must use
// the same pair.
const UINT_PTR kSubclassId = 1;
}  // namespace

Sheet::Sheet(std::string caption, HWND parent, UINT startPage)
    : caption_(std::move(caption)), parent_(parent), startPage_(startPage)
{
}

Sheet::~Sheet() = default;

void Sheet::AddPage(Page* page)
{
    pages_.push_back(page);
}

INT_PTR Sheet::DoModal()
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    std::vector<PROPSHEETPAGEA> sheetPages(pages_.size());
    for (size_t i = 0; i < pages_.size(); ++i) {
        PROPSHEETPAGEA& p = sheetPages[i];
        p = PROPSHEETPAGEA();
        p.dwSize = sizeof p;
        p.dwFlags = PSP_DEFAULT;
        p.hInstance = ResourceModule();
        p.pszTemplate = MAKEINTRESOURCEA(pages_[i]->TemplateId());
        p.pfnDlgProc = &Page::DialogProc;
        // comctl32 passes this structure to the dialog procedure with WM_INITDIALOG, so lParam is
        // the way from a new dialog back to its Page.
        p.lParam = reinterpret_cast<LPARAM>(pages_[i]);
        pages_[i]->sheet_ = this;
    }
    PROPSHEETHEADERA header = PROPSHEETHEADERA();
    header.dwSize = sizeof header;
    // The first flag makes comctl32 read ppsp as an array of structures instead of page handles;
    // without the second, pfnCallback is ignored.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    header.hwndParent = parent_;
    header.hInstance = ResourceModule();
    header.pszCaption = caption_.c_str();
    header.nPages = static_cast<UINT>(sheetPages.size());
    header.nStartPage = startPage_;
    header.ppsp = sheetPages.data();
    header.pfnCallback = &Sheet::SheetCallback;

    // t_creating stays set for the whole modal loop, so a sheet opened from within another one
    // must put the outer pointer back when it ends.
    Sheet* outer = t_creating;
    t_creating = this;
    INT_PTR result = PropertySheetA(&header);
    t_creating = outer;
    window_ = NULL;
    return result;
}

bool Sheet::IsApplyEnabled() const
{
    HWND apply = window_ != NULL ? GetDlgItem(window_, kApplyButtonId) : NULL;
    return apply != NULL && IsWindowEnabled(apply);
}

void Sheet::NotePageApplied(bool applied)
{
    if (applied)
        ++roundApplied_;
    else
        roundRefused_ = true;
}

void Sheet::OnInitialized() {}

void Sheet::OnActivateApp(bool) {}

void Sheet::OnHelp() {}

void Sheet::OnAfterApply(const ApplyRound& round)
{
    // A page has no window until comctl32 first creates its dialog, so pages that were never shown
    // are passed over.
    for (Page* page : pages_) {
        if (page->Window() != NULL)
            page->OnSheetApplied(round.applyWasEnabled, round.refused);
    }
}

LRESULT Sheet::OnMessage(UINT, WPARAM, LPARAM, bool&)
{
    return 0;
}

int CALLBACK Sheet::SheetCallback(HWND window, UINT message, LPARAM)
{
    // window_ and the subclass are in place before OnInitialized runs, so an override can already
    // use Window().
    if (message == PSCB_INITIALIZED && t_creating != nullptr) {
        Sheet* sheet = t_creating;
        sheet->window_ = window;
        SetWindowSubclass(window, &Sheet::SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(sheet));
        sheet->OnInitialized();
    }
    return 0;
}

LRESULT CALLBACK Sheet::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                             DWORD_PTR data)
{
    Sheet* sheet = reinterpret_cast<Sheet*>(data);
    // The last message a window gets: the subclass is removed and window_ cleared here, and the
    // message bypasses Handle, so OnMessage does not see it.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &Sheet::SubclassProc, kSubclassId);
        sheet->window_ = NULL;
        return DefSubclassProc(window, message, wParam, lParam);
    }
    return sheet->Handle(message, wParam, lParam);
}

LRESULT Sheet::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Kept in a local because handling a message may destroy the window, which sets window_ to
    // NULL before the final DefSubclassProc call.
    HWND window = window_;
    bool handled = false;
    LRESULT answer = OnMessage(message, wParam, lParam, handled);
    if (handled)
        return answer;
    switch (message) {
    case WM_ACTIVATEAPP:
        OnActivateApp(wParam != 0);
        break;
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == IDHELP) {
            OnHelp();
            return 0;
        }
        if ((id == IDOK || id == kApplyButtonId) && HIWORD(wParam) == BN_CLICKED) {
            // Apply's state is read before comctl32 runs, since the round itself can change it.
            // The counters start afresh, and the pages update them inside DefSubclassProc: two
            // acceptances and one refusal give pagesApplied 2 and refused true.
            ApplyRound round = {id, IsApplyEnabled(), 0, false};
            roundApplied_ = 0;
            roundRefused_ = false;
            LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            round.pagesApplied = roundApplied_;
            round.refused = roundRefused_;
            OnAfterApply(round);
            return result;
        }
        break;
    }
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace dlg
