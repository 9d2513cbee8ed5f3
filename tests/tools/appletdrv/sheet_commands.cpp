// Commands that find and work the property sheet and the controls of its pages.
#include "commands.h"

#include <commctrl.h>
#include <prsht.h>

#include <stdio.h>

namespace drv {

namespace {
const char kTitle[] = "Postrider";
// Limit for one message sent with a timeout, not for a whole command; a command may send several.
const UINT kAnswerTimeoutMs = 5000;
const int kClickSeconds = 30;

// Tells a property sheet from other dialogs with the same title. Both tests are needed: an
// ordinary dialog can answer the message but returns 0, which is no tab control.
bool AnswersAsSheet(HWND window)
{
    DWORD_PTR tab = 0;
    return SendMessageTimeoutA(window, PSM_GETTABCONTROL, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &tab) != 0 &&
           tab != 0;
}

// Reads tab `index`'s text through memory in the sheet's process (the tab control does not
// carry texts across processes).
bool TabText(HWND tab, int index, std::string& text)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(tab, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == NULL)
        return false;
    const SIZE_T textSize = 256;
    // One block holds the TCITEMA and, right behind it, 256 bytes for the text, so a single
    // allocation and a single release are enough.
    char* remote = static_cast<char*>(
        VirtualAllocEx(process, NULL, sizeof(TCITEMA) + textSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    bool ok = false;
    if (remote != nullptr) {
        TCITEMA item = TCITEMA();
        item.mask = TCIF_TEXT;
        // This is an address in the sheet's process, where the tab control writes the text; it
        // must not be dereferenced here. The structure is copied with this process's pointer size,
        // so both processes need the same bitness.
        item.pszText = remote + sizeof(TCITEMA);
        item.cchTextMax = static_cast<int>(textSize);
        char buffer[256] = {0};
        SIZE_T moved = 0;
        if (WriteProcessMemory(process, remote, &item, sizeof item, &moved) &&
            SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(remote)) &&
            ReadProcessMemory(process, remote + sizeof(TCITEMA), buffer, sizeof buffer - 1, &moved)) {
            text = buffer;
            ok = true;
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return ok;
}

// A window handle is valid in every process of the desktop, so the reply can be used directly,
// unlike the text pointer in TabText.
HWND TabControl(HWND sheet)
{
    return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
}

// Takes the ID from a[0], so a command that uses it must have the control ID as its first
// argument. The FAIL line is already printed on failure, and callers just return false.
bool RequireControl(const Args& a, HWND& control)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL)
        return false;
    control = FindControl(sheet, static_cast<int>(ToNumber(a[0])));
    if (control == NULL)
        return Fail("no control " + a[0] + " on the current page");
    return true;
}

bool WaitSheet(const Args& a)
{
    if (!WaitFor(Seconds(a[0]), [] { return FindSheet() != NULL; }))
        return Fail("no sheet within " + a[0] + " s");
    // Ready when its first page is shown.
    HWND sheet = FindSheet();
    // The timeout starts anew here: "wait-sheet 10" may wait up to 10 s for the sheet and another
    // 10 s for its page.
    if (!WaitFor(Seconds(a[0]), [sheet] { return CurrentPage(sheet) != NULL; }))
        return Fail("the sheet shows no page");
    Print("sheet");
    return true;
}

bool WaitNoSheet(const Args& a)
{
    if (!WaitFor(Seconds(a[0]), [] { return FindSheet() == NULL; }))
        return Fail("the sheet is still open after " + a[0] + " s");
    Print("no sheet");
    return true;
}

bool CountSheets(const Args&)
{
    Print("sheets=" + std::to_string(FindSheets().size()));
    return true;
}

bool Tabs(const Args&)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL)
        return false;
    HWND tab = TabControl(sheet);
    int count = static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
    std::string line;
    for (int i = 0; i < count; ++i) {
        std::string text;
        if (!TabText(tab, i, text))
            return Fail("cannot read tab " + std::to_string(i));
        line += (i ? "|" : "") + text;
    }
    Print("tabs=" + line);
    return true;
}

bool Select(const Args& a)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL)
        return false;
    int index = static_cast<int>(ToNumber(a[0]));
    // Sent, not posted, so this blocks while the page being left shows a message box. The
    // post-select command serves that case.
    SendMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    HWND tab = TabControl(sheet);
    // The page being left may refuse and an index may not exist, so the tab control is asked which
    // page is really selected.
    if (static_cast<int>(SendMessageA(tab, TCM_GETCURSEL, 0, 0)) != index)
        return Fail("page " + a[0] + " was not selected");
    Print("page=" + a[0]);
    return true;
}

bool Current(const Args&)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL)
        return false;
    Print("page=" + std::to_string(SendMessageA(TabControl(sheet), TCM_GETCURSEL, 0, 0)));
    return true;
}

bool Get(const Args& a)
{
    HWND control = NULL;
    if (!RequireControl(a, control))
        return false;
    Print(WindowText(control));
    return true;
}

bool Set(const Args& a)
{
    HWND control = NULL;
    if (!RequireControl(a, control))
        return false;
    // The system copies WM_SETTEXT strings between processes, so no remote memory is needed here.
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a[1].c_str()));
    return true;
}

// Set by the callback and polled by Click, both on the driver's single thread.
bool g_clickDone = false;

void CALLBACK ClickDone(HWND, UINT, ULONG_PTR, LRESULT)
{
    g_clickDone = true;
}

bool Click(const Args& a)
{
    HWND control = NULL;
    if (!RequireControl(a, control))
        return false;
    if (!IsWindowEnabled(control))
        return Fail("control " + a[0] + " is disabled");
    // Returns once the click was handled, or once it opened a message box (which holds the
    // handler until the box is answered).
    DWORD thread = GetWindowThreadProcessId(control, NULL);
    g_clickDone = false;
    // A plain SendMessageA would not return while a message box holds the handler, and the driver
    // could then never reach the "answer" command. This call returns at once and reports the end
    // through ClickDone.
    if (!SendMessageCallbackA(control, BM_CLICK, 0, 0, ClickDone, 0))
        return Fail("cannot send the click");
    bool finished = WaitFor(kClickSeconds, [thread] {
        MSG message;
        // ClickDone is called while this thread retrieves messages, so without the loop
        // g_clickDone would stay false and a click that opens no box would time out.
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        // The search is limited to the control's own thread, so a box of another program does not
        // end the wait.
        return g_clickDone || FindBox(thread) != NULL;
    });
    if (!finished)
        return Fail("the click on " + a[0] + " did not finish");
    return true;
}

bool Enabled(const Args& a)
{
    HWND control = NULL;
    if (!RequireControl(a, control))
        return false;
    Print(IsWindowEnabled(control) ? "1" : "0");
    return true;
}

bool Visible(const Args& a)
{
    HWND control = NULL;
    if (!RequireControl(a, control))
        return false;
    Print(IsWindowVisible(control) ? "1" : "0");
    return true;
}

bool Checked(const Args& a)
{
    HWND control = NULL;
    if (!RequireControl(a, control))
        return false;
    Print(std::to_string(SendMessageA(control, BM_GETCHECK, 0, 0)));
    return true;
}

bool Focused(const Args&)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL)
        return false;
    GUITHREADINFO info = GUITHREADINFO();
    // GetGUIThreadInfo fails unless cbSize is set. It is used because GetFocus sees just the
    // calling thread's own windows.
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(sheet, NULL), &info) || info.hwndFocus == NULL)
        return Fail("no focus");
    Print("focus=" + std::to_string(GetDlgCtrlID(info.hwndFocus)));
    return true;
}

bool Selection(const Args& a)
{
    HWND control = NULL;
    if (!RequireControl(a, control))
        return false;
    DWORD start = 0, end = 0;
    // The system carries these two results back across processes. They are full 32-bit positions,
    // while the packed return value has 16 bits for each.
    SendMessageA(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    Print("selection=" + std::to_string(start) + "," + std::to_string(end));
    return true;
}

bool Foreground(const Args&)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL)
        return false;
    Print(GetForegroundWindow() == sheet ? "foreground=1" : "foreground=0");
    return true;
}

bool PageOrigin(const Args&)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL)
        return false;
    POINT origin = {0, 0};
    ClientToScreen(CurrentPage(sheet), &origin);
    Print("origin=" + std::to_string(origin.x) + "," + std::to_string(origin.y));
    return true;
}

bool ItemRect(const Args& a)
{
    HWND control = NULL;
    if (!RequireControl(a, control))
        return false;
    RECT r;
    GetWindowRect(control, &r);
    char line[96];
    // Four longs of at most 11 characters, 3 commas, "rect=" and the terminator need 53 bytes, so
    // 96 suffice. Right and bottom lie one past the control: its width is right - left.
    snprintf(line, sizeof line, "rect=%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
    Print(line);
    return true;
}

// The number must cover the highest argument index the function reads, since main passes exactly
// that many: Set reads a[1], so it registers 2.
Registration r1("wait-sheet", 1, WaitSheet, "SECONDS: waits until the sheet is open and shows a page");
Registration r2("wait-no-sheet", 1, WaitNoSheet, "SECONDS: waits until no sheet is open");
Registration r3("count-sheets", 0, CountSheets, ": prints sheets=N");
Registration r4("tabs", 0, Tabs, ": prints tabs=A|B|...");
Registration r5("select", 1, Select, "INDEX: shows page INDEX (PSM_SETCURSEL)");
Registration r6("current", 0, Current, ": prints page=INDEX of the page shown");
Registration r7("get", 1, Get, "ID: prints the text of control ID");
Registration r8("set", 2, Set, "ID TEXT: sets the text of control ID (WM_SETTEXT)");
// 12321 is 0x3021 in decimal, the Apply ID that FindControl looks up on the sheet itself.
Registration r9("click", 1, Click, "ID: BM_CLICK on control ID (sheet buttons 1, 2, 12321 or the page's)");
Registration r10("enabled", 1, Enabled, "ID: prints 1 or 0");
Registration r11("visible", 1, Visible, "ID: prints 1 or 0");
Registration r12("checked", 1, Checked, "ID: prints the button's check state (0, 1)");
Registration r13("focus", 0, Focused, ": prints focus=ID of the focused control");
Registration r14("selection", 1, Selection, "ID: prints selection=START,END of an edit");
Registration r15("foreground", 0, Foreground, ": prints foreground=1 when the sheet is in front");
Registration r16("page-origin", 0, PageOrigin, ": prints origin=X,Y, the current page's client origin on screen");
Registration r17("item-rect", 1, ItemRect, "ID: prints rect=L,T,R,B of control ID on screen");

}  // namespace

std::vector<HWND> FindSheets()
{
    std::vector<HWND> sheets;
    HWND candidate = NULL;
    // Each search resumes behind the previous candidate. The bound counts candidates, not sheets,
    // and ends the loop even if windows change their order meanwhile and come up again.
    for (int i = 0; i < 256; ++i) {
        candidate = FindWindowExA(NULL, candidate, "#32770", kTitle);
        if (candidate == NULL)
            break;
        if (AnswersAsSheet(candidate))
            sheets.push_back(candidate);
    }
    return sheets;
}

HWND FindSheet()
{
    std::vector<HWND> sheets = FindSheets();
    // With several sheets open, the first one found is used, which is the one highest in the
    // window order.
    return sheets.empty() ? NULL : sheets.front();
}

HWND RequireSheet()
{
    HWND sheet = FindSheet();
    if (sheet == NULL)
        Fail("no sheet is open");
    // On NULL the run has already failed through Fail, so callers return false without another
    // message.
    return sheet;
}

HWND CurrentPage(HWND sheet)
{
    DWORD_PTR page = 0;
    // WaitSheet polls this while the sheet starts up, so the send has a time limit and gives up on
    // a hung thread.
    SendMessageTimeoutA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &page);
    return reinterpret_cast<HWND>(page);
}

HWND FindControl(HWND sheet, int id)
{
    // These IDs go to the sheet before the page is considered, so a page control with one of the
    // same numbers cannot be reached through here.
    if (id == IDOK || id == IDCANCEL || id == 0x3021 || id == IDHELP)
        return GetDlgItem(sheet, id);
    HWND page = CurrentPage(sheet);
    return page != NULL ? GetDlgItem(page, id) : NULL;
}

void Sync(HWND window)
{
    DWORD_PTR ignored = 0;
    // WM_NULL has no effect on the window; the reply alone matters. The result is dropped, so
    // callers cannot tell an answer from a timeout.
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &ignored);
}

std::string WindowText(HWND window)
{
    char text[4096] = {0};
    // WM_GETTEXT is sent because GetWindowText does not fetch the text of a control in another
    // process. At most 4095 characters arrive, and a window that is gone gives an empty string.
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string ClassName(HWND window)
{
    // If the call fails, the zeroed buffer yields "", which matches none of the class names
    // compared against.
    char name[256] = {0};
    GetClassNameA(window, name, sizeof name);
    return name;
}

}  // namespace drv

namespace drv {
namespace {

// Posts a command to the sheet window itself (e.g. IDHELP 9, which has no button).
bool SheetCommand(const Args& a)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL)
        return false;
    // Posted, so a command that opens a dialog does not hold the driver inside the handler.
    PostMessageA(sheet, WM_COMMAND, MAKEWPARAM(ToNumber(a[0]), BN_CLICKED), 0);
    Sync(sheet);
    return true;
}

Registration r18("sheet-command", 1, SheetCommand, "ID: posts WM_COMMAND ID to the sheet window");

}  // namespace
}  // namespace drv
