/*
 * Drives a modal property sheet from inside its own message loop. Run publishes the sheet in
 * g_running and starts a thread timer, OnInitialized posts kRunScript, and OnMessage plays the
 * script when that message is dispatched. The timer also ticks in the nested loop of a message
 * box, so a box raised by the script is recorded and answered while the script is still waiting on
 * it.
 */
#include "sheet_harness.h"

#include <commctrl.h>
#include <prsht.h>

namespace {
const UINT kRunScript = WM_APP + 1;
ScriptedSheet* g_running = nullptr;

BOOL CALLBACK AnswerBox(HWND window, LPARAM)
{
    char name[32] = {0};
    GetClassNameA(window, name, sizeof name);
    // A message box keeps its text in control 0xFFFF, so other visible dialogs of class #32770
    // without that control are passed over.
    if (g_running == nullptr || !IsWindowVisible(window) || std::string(name) != "#32770" ||
        GetDlgItem(window, 0xFFFF) == NULL)
        return TRUE;
    char caption[256] = {0};
    char text[1024] = {0};
    GetWindowTextA(window, caption, sizeof caption);
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
    g_running->boxes.push_back({caption, text, GetWindow(window, GW_OWNER)});
    // Posted rather than sent, so the box handles the click after this callback has returned.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(g_running->boxAnswer, BN_CLICKED), 0);
    return FALSE;
}

// Runs inside the modal loop of any message box: answers it.
void CALLBACK BoxTimer(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), AnswerBox, 0);
}
}  // namespace

INT_PTR ScriptedSheet::Run()
{
    g_running = this;
    UINT_PTR timer = SetTimer(NULL, 0, 30, BoxTimer);
    INT_PTR result = DoModal();
    KillTimer(NULL, timer);
    g_running = nullptr;
    return result;
}

void ScriptedSheet::ClickButton(int id)
{
    SendMessageA(GetDlgItem(Window(), id), BM_CLICK, 0, 0);
}

void ScriptedSheet::Select(int index)
{
    SendMessageA(Window(), PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
}

HWND ScriptedSheet::CurrentPage() const
{
    return reinterpret_cast<HWND>(SendMessageA(Window(), PSM_GETCURRENTPAGEHWND, 0, 0));
}

void ScriptedSheet::OnInitialized()
{
    PostMessageA(Window(), kRunScript, 0, 0);
}

void ScriptedSheet::OnAfterApply(const dlg::ApplyRound& round)
{
    rounds.push_back(round);
    dlg::Sheet::OnAfterApply(round);
}

LRESULT ScriptedSheet::OnMessage(UINT message, WPARAM, LPARAM, bool& handled)
{
    if (message != kRunScript)
        return 0;
    handled = true;
    script_(*this);
    return 0;
}
