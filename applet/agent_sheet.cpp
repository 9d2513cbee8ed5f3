/*
 * Runs the applet's property sheet as a single instance. Before building a sheet it searches the
 * top-level windows for one already open, and brings that to the front instead. Otherwise the
 * pages are created on the stack, added in tab order and shown modally.
 */
#include "applet/agent_sheet.h"

#include "applet/about_page.h"
#include "applet/config_page.h"
#include "applet/general_page.h"
#include "applet/log_page.h"
#include "applet/pop3_page.h"
#include "applet/resource.h"
#include "applet/smtp_page.h"
#include "applet/web_pages.h"
#include "dlglayer/module.h"

#include <commctrl.h>
#include <prsht.h>

const char kSheetTitle[] = "Postrider";

namespace {
// A window that does not answer within this time is not our sheet.
const UINT kAskTimeoutMs = 2000;
}  // namespace

CAgentSheet::CAgentSheet(const char* caption, HWND parent, UINT startPage)
    : dlg::Sheet(caption, parent, startPage)
{
}

void CAgentSheet::OnInitialized()
{
    // The window uses these handles without copying them, so they are kept in members rather than
    // in locals.
    bigIcon_.Reset(dlg::LoadIconSized(IDI_APPLET, GetSystemMetrics(SM_CXICON)));
    smallIcon_.Reset(dlg::LoadIconSized(IDI_APPLET, GetSystemMetrics(SM_CXSMICON)));
    SendMessageA(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.Get()));
    SendMessageA(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.Get()));
}

void CAgentSheet::OnActivateApp(bool active)
{
    if (active)
        SetForegroundWindow(Window());
}

void CAgentSheet::OnHelp()
{
    applet::OpenWebPage(applet::kProductPage);
}

HWND FindOpenAgentSheet()
{
    HWND candidate = NULL;
    // Bounded: there are never many top-level dialogs with this title.
    for (int i = 0; i < 256; ++i) {
        // Passing the previous candidate continues the search behind it. "#32770" is the system's
        // dialog class, so another program's dialog with this title can turn up as well.
        candidate = FindWindowExA(NULL, candidate, "#32770", kSheetTitle);
        if (candidate == NULL)
            return NULL;
        DWORD_PTR tab = 0;
        // A property sheet answers with its tab control's handle; a dialog that does not know the
        // message leaves tab at 0 and is passed over, as is one that fails to answer in time.
        if (SendMessageTimeoutA(candidate, PSM_GETTABCONTROL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAskTimeoutMs,
                                &tab) != 0 &&
            tab != 0)
            return candidate;
    }
    return NULL;
}

int ShowAgentSheet()
{
    HWND open = FindOpenAgentSheet();
    if (open != NULL) {
        SetForegroundWindow(open);
        return 0;
    }
    CAgentSheet sheet(kSheetTitle, NULL, 0);
    CGeneralPage general;
    CConfigPage configuration;
    CSmtpPage smtp;
    CPop3Page pop3;
    CLogPage log;
    CAbout about;
    // The casts give the braced list one element type, which the loop needs to deduce it. The
    // pages are locals of this function and so outlive the modal run below.
    for (dlg::Page* page : {static_cast<dlg::Page*>(&general),
                                    static_cast<dlg::Page*>(&configuration),
                                    static_cast<dlg::Page*>(&smtp), static_cast<dlg::Page*>(&pop3),
                                    static_cast<dlg::Page*>(&log), static_cast<dlg::Page*>(&about)})
        sheet.AddPage(page);
    sheet.DoModal();
    return 1;
}
