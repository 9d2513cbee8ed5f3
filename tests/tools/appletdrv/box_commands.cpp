// Commands for the message boxes the applet shows (from the sheet or from rundll32).
#include "commands.h"

namespace drv {

namespace {

struct BoxSearch {
    HWND found;
};

bool IsBox(HWND window)
{
    // A message box is a visible dialog with the static text control 0xFFFF.
    return IsWindowVisible(window) && ClassName(window) == "#32770" && GetDlgItem(window, 0xFFFF) != NULL;
}

BOOL CALLBACK CheckWindow(HWND window, LPARAM data)
{
    BoxSearch* search = reinterpret_cast<BoxSearch*>(data);
    if (IsBox(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

bool WaitBox(const Args& a)
{
    HWND box = NULL;
    if (!WaitFor(Seconds(a[0]), [&box] { return (box = FindBox(0)) != NULL; }))
        return Fail("no message box within " + a[0] + " s");
    Print("box=" + WindowText(box) + "|" + WindowText(GetDlgItem(box, 0xFFFF)));
    return true;
}

bool NoBox(const Args&)
{
    HWND box = FindBox(0);
    if (box != NULL)
        return Fail("a message box is open: " + WindowText(box) + "|" + WindowText(GetDlgItem(box, 0xFFFF)));
    Print("no box");
    return true;
}

bool Answer(const Args& a)
{
    HWND box = FindBox(0);
    if (box == NULL)
        return Fail("no message box to answer");
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(ToNumber(a[0]), BN_CLICKED), 0);
    if (!WaitFor(10, [box] { return !IsWindow(box); }))
        return Fail("the message box stays open");
    // Let the page finish what followed the answer before the next command looks.
    HWND sheet = FindSheet();
    if (sheet != NULL)
        Sync(sheet);
    return true;
}

Registration r1("wait-box", 1, WaitBox, "SECONDS: waits for a message box; prints box=CAPTION|TEXT");
Registration r2("no-box", 0, NoBox, ": fails when a message box is open");
Registration r3("answer", 1, Answer, "ID: answers the message box with button ID (1 OK, 2 Cancel, 6 Yes, 7 No)");

}  // namespace

HWND FindBox(DWORD thread)
{
    BoxSearch search = {NULL};
    if (thread != 0)
        EnumThreadWindows(thread, CheckWindow, reinterpret_cast<LPARAM>(&search));
    else
        EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace drv
