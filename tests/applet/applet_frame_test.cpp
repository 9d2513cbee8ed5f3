// The applet's frame in-process: the Control Panel answers, the About logo's place, the log
// file name, and the sheet's window icons (not readable from another process under Wine).
#include "applet/about_page.h"
#include "applet/agent_sheet.h"
#include "applet/control_panel.h"
#include "applet/log_page.h"
#include "applet/resource.h"
#include "dlglayer/module.h"

#include <gtest/gtest.h>

#include <cpl.h>
#include <string.h>

namespace {

// Messages 11 and 0 are not Control Panel messages; they get 1 as well, so in this table only
// CPL_EXIT is answered with 0.
TEST(ControlPanel, AnswersMessagesThatOpenNoSheet)
{
    const struct {
        UINT message;
        LONG answer;
    } table[] = {{CPL_INIT, 1}, {CPL_GETCOUNT, 1}, {CPL_SELECT, 1}, {CPL_STOP, 1}, {CPL_EXIT, 0}, {11, 1}, {0, 1}};
    for (const auto& row : table)
        EXPECT_EQ(applet::ControlPanelMessage(NULL, row.message, 0, 0), row.answer) << row.message;
}

TEST(ControlPanel, InquireNamesTheResources)
{
    // The starting values differ from the expected ones, so a field the handler leaves alone fails
    // its check.
    CPLINFO info = {-1, -1, -1, 99};
    EXPECT_EQ(applet::ControlPanelMessage(NULL, CPL_INQUIRE, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.idIcon, IDI_APPLET);
    EXPECT_EQ(info.idName, IDS_APPLET_NAME);
    EXPECT_EQ(info.idInfo, IDS_APPLET_INFO);
    EXPECT_EQ(info.lData, 0);
}

TEST(ControlPanel, NewInquireFillsTheWholeRecord)
{
    NEWCPLINFOA info;
    // The fill pattern exposes any checked field that is not written, including a missing
    // terminator in the strings.
    memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(applet::ControlPanelMessage(NULL, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&info)), 0);
    // The packed ANSI record with 8-byte lData and hIcon: 3 * 4 + 2 * 8 + 32 + 64 + 128 = 252.
    EXPECT_EQ(info.dwSize, 252u);
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(info.dwHelpContext, 0u);
    EXPECT_EQ(info.lData, 0);
    EXPECT_NE(info.hIcon, (HICON)NULL);
    EXPECT_STREQ(info.szName, "Postrider");
    EXPECT_STREQ(info.szInfo, "Configure Korvane Software Postrider");
    EXPECT_STREQ(info.szHelpFile, "");
}

TEST(ControlPanel, NewInquireCutsNameAndDescription)
{
    HMODULE strings = LoadLibraryExA("applet_long_names.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(strings, (HMODULE)NULL);
    dlg::SetResourceModule(strings);
    NEWCPLINFOA info;
    memset(&info, 0xCC, sizeof info);
    LONG answer = applet::ControlPanelMessage(NULL, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&info));
    // The module is reset before the library is freed and before any check, so later tests do not
    // look for strings in an unloaded module.
    dlg::SetResourceModule(NULL);
    FreeLibrary(strings);
    EXPECT_EQ(answer, 0);
    // szName has 32 characters and szInfo 64, so 31 and 63 remain beside the terminator.
    EXPECT_STREQ(info.szName, "Postrider name of forty charact");
    EXPECT_STREQ(info.szInfo, "Configure Korvane Software Postrider, with a description of eig");
}

TEST(About, LogoPlaceFollowsThePixelsPerInch)
{
    const struct {
        int dpi;
        // The place is (10, 115) at 96 dpi, scaled and cut to whole pixels: at 120 dpi, 12.5
        // becomes 12 and 143.75 becomes 143.
        LONG x, y;
    } table[] = {{96, 10, 115}, {120, 12, 143}, {144, 15, 172}, {192, 20, 230}, {72, 7, 86}};
    for (const auto& row : table) {
        POINT place = CAbout::LogoPlace(row.dpi, row.dpi);
        EXPECT_EQ(place.x, row.x) << row.dpi;
        EXPECT_EQ(place.y, row.y) << row.dpi;
    }
}

TEST(LogPage, LogFileNamedAsTheAgentNamesIt)
{
    EXPECT_EQ(CLogPage::LogFileOf("C:\\Queue"), "C:\\Queue\\Log\\Postrider.log");
    EXPECT_EQ(CLogPage::LogFileOf("C:\\Queue\\"), "C:\\Queue\\Log\\Postrider.log");
    // A folder of 259 characters, the longest that fits MAX_PATH with its terminator, must not be
    // shortened when the file name is added.
    EXPECT_EQ(CLogPage::LogFileOf(std::string(259, 'q')), std::string(259, 'q') + "\\Log\\Postrider.log");
}

// Runs once the sheet of this thread is up: reads its icons and cancels it.
HICON g_bigIcon = NULL;
HICON g_smallIcon = NULL;
bool g_frontAfterActivation = false;
bool g_stayedBehindAfterDeactivation = false;
// Called by a thread timer until the sheet exists. The thread check skips an agent sheet that
// belongs to another thread or process.
void CALLBACK InspectSheet(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND sheet = FindOpenAgentSheet();
    if (sheet == NULL || GetWindowThreadProcessId(sheet, NULL) != GetCurrentThreadId())
        return;
    // The timer repeats until it is killed, so it is stopped before the messages below to keep the
    // inspection to a single run.
    KillTimer(NULL, timer);
    g_bigIcon = reinterpret_cast<HICON>(SendMessageA(sheet, WM_GETICON, ICON_BIG, 0));
    g_smallIcon = reinterpret_cast<HICON>(SendMessageA(sheet, WM_GETICON, ICON_SMALL, 0));

    // Another window in front; the application's activation brings the sheet forward, its
    // deactivation does nothing.
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 500, 500, 50, 50, NULL, NULL, NULL, NULL);
    SetForegroundWindow(other);
    SendMessageA(sheet, WM_ACTIVATEAPP, FALSE, 0);
    g_stayedBehindAfterDeactivation = GetForegroundWindow() == other;
    SendMessageA(sheet, WM_ACTIVATEAPP, TRUE, 0);
    g_frontAfterActivation = GetForegroundWindow() == sheet;
    DestroyWindow(other);
    // The click on Cancel closes the sheet and lets ShowAgentSheet in the test return.
    SendMessageA(GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
}

TEST(AgentSheet, CarriesTheAppletIconAndComesForwardOnActivation)
{
    // The timer has to be set first, because ShowAgentSheet returns only after the sheet closes.
    // Its message loop delivers the timer, and the globals are read afterwards on the same thread.
    SetTimer(NULL, 0, 50, InspectSheet);
    EXPECT_EQ(ShowAgentSheet(), 1);
    EXPECT_NE(g_bigIcon, (HICON)NULL);
    EXPECT_NE(g_smallIcon, (HICON)NULL);
    EXPECT_TRUE(g_stayedBehindAfterDeactivation);
    EXPECT_TRUE(g_frontAfterActivation);
}

}  // namespace
