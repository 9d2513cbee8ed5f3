// The applet's answers to the Control Panel's messages, and the locked-file warning.
#pragma once

#include <windows.h>

namespace applet {

// What CPlApplet returns for `message` (see control_panel.cpp for the table).
LONG ControlPanelMessage(HWND window, UINT message, LPARAM lParam1, LPARAM lParam2);

// The warning of a queue file being sent; returns when the user closed it.
void ShowLockedFileWarning(HWND owner);

}  // namespace applet
