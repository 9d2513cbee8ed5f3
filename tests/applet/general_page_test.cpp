// The General page in-process: the buttons before the first refresh, and a host thread that is
// already in the multithreaded apartment keeps its COM after the page is gone.
#include "applet/general_page.h"
#include "applet/resource.h"
#include "dlglayer/property_sheet.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <objbase.h>
#include <prsht.h>

namespace {

struct FirstLook {
    bool seen = false;
    bool goEnabled = true;
    bool stopEnabled = true;
    bool queueEnabled = false;
};
FirstLook g_firstLook;
dlg::Sheet* g_sheet = nullptr;

// Runs once the sheet of this thread shows its page: notes the buttons and cancels the sheet.
void CALLBACK InspectPage(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND sheet = g_sheet != nullptr ? g_sheet->Window() : NULL;
    if (sheet == NULL)
        return;
    HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    if (page == NULL)
        return;
    KillTimer(NULL, timer);
    g_firstLook.seen = true;
    g_firstLook.goEnabled = IsWindowEnabled(GetDlgItem(page, IDC_GEN_GO)) != FALSE;
    g_firstLook.stopEnabled = IsWindowEnabled(GetDlgItem(page, IDC_GEN_STOP)) != FALSE;
    g_firstLook.queueEnabled = IsWindowEnabled(GetDlgItem(page, IDC_GEN_QUEUE)) != FALSE;
    SendMessageA(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
}

void RunGeneralSheet()
{
    g_firstLook = FirstLook();
    CGeneralPage page;
    dlg::Sheet sheet("Postrider general page test");
    sheet.AddPage(&page);
    g_sheet = &sheet;
    SetTimer(NULL, 0, 50, InspectPage);
    sheet.DoModal();
    g_sheet = nullptr;
}

TEST(GeneralPage, GoAndStopWaitForTheFirstRefresh)
{
    RunGeneralSheet();
    ASSERT_TRUE(g_firstLook.seen);
    EXPECT_FALSE(g_firstLook.goEnabled);
    EXPECT_FALSE(g_firstLook.stopEnabled);
    EXPECT_TRUE(g_firstLook.queueEnabled);
}

// A host thread in the multithreaded apartment: the page's CoInitialize fails there, so the
// page must not leave the apartment the host entered.
TEST(GeneralPage, LeavesAHostsApartmentAlone)
{
    ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    RunGeneralSheet();
    EXPECT_TRUE(g_firstLook.seen);
    // Still initialised by the host: a further call only counts up.
    HRESULT again = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    EXPECT_EQ(again, S_FALSE);
    if (SUCCEEDED(again))
        CoUninitialize();
    CoUninitialize();
}

// A thread of its own enters and leaves the page's apartment cleanly.
TEST(GeneralPage, EntersAndLeavesItsOwnApartment)
{
    RunGeneralSheet();
    EXPECT_TRUE(g_firstLook.seen);
    HRESULT after = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    EXPECT_EQ(after, S_OK);   // the page's single-threaded apartment is gone again
    if (SUCCEEDED(after))
        CoUninitialize();
}

}  // namespace
