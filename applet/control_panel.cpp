/*
 * Answers the Control Panel's messages for a single applet and shows the warning for a locked
 * queue file. The panel first asks whether the applet starts and how many items it has, then for
 * name, text and icon; opening the item runs the agent's sheet.
 */
#include "applet/control_panel.h"

#include "applet/agent_sheet.h"
#include "applet/resource.h"
#include "dlglayer/module.h"

#include <cpl.h>

#include <string.h>

namespace applet {

namespace {
// Copies at most size - 1 characters and always ends with NUL, so size must be at least 1: in a
// 32-byte field a 40-character text keeps its first 31.
void CopyCut(char* target, size_t size, const std::string& text)
{
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(target, text.data(), length);
    target[length] = '\0';
}
}  // namespace

LONG ControlPanelMessage(HWND, UINT message, LPARAM, LPARAM lParam2)
{
    switch (message) {
    case CPL_INIT:
    case CPL_GETCOUNT:
    case CPL_SELECT:
    case CPL_STOP:
        // For CPL_INIT this nonzero answer lets loading go on; for CPL_GETCOUNT it is the number
        // of items.
        return 1;
    case CPL_EXIT:
        return 0;
    case CPL_INQUIRE: {
        CPLINFO* info = reinterpret_cast<CPLINFO*>(lParam2);
        info->idIcon = IDI_APPLET;
        info->idName = IDS_APPLET_NAME;
        info->idInfo = IDS_APPLET_INFO;
        info->lData = 0;
        return 0;
    }
    case CPL_NEWINQUIRE: {
        NEWCPLINFOA* info = reinterpret_cast<NEWCPLINFOA*>(lParam2);
        memset(info, 0, sizeof *info);
        info->dwSize = sizeof *info;
        info->hIcon = LoadIconA(dlg::ResourceModule(), MAKEINTRESOURCEA(IDI_APPLET));
        CopyCut(info->szName, sizeof info->szName, dlg::LoadResourceString(IDS_APPLET_NAME));
        CopyCut(info->szInfo, sizeof info->szInfo, dlg::LoadResourceString(IDS_APPLET_INFO));
        return 0;
    }
    case CPL_DBLCLK:
    case CPL_STARTWPARMSA:
    // Wine's control panel and Control_RunDLL send the wide form first and send CPL_DBLCLK
    // only when it was not handled: answering it like the others would never open the sheet.
    case CPL_STARTWPARMSW:
        return ShowAgentSheet();
    default:
        return 1;
    }
}

void ShowLockedFileWarning(HWND owner)
{
    MessageBoxA(owner, "This file is locked by Postrider for sending", "Postrider", MB_ICONWARNING | MB_OK);
}

}  // namespace applet
