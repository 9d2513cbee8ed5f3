// The module whose resources the dialogs, icons, bitmaps and strings load from: the applet
// DLL records its instance handle here when it is loaded.
#pragma once

#include <windows.h>

#include <string>

namespace dlg {

void SetResourceModule(HINSTANCE instance);
// The recorded module, or the executable's when none was recorded (tests).
HINSTANCE ResourceModule();

// String resource `id`; "" when there is none.
std::string LoadResourceString(UINT id);
// Icon `id` at size x size pixels, not shared: the caller destroys it (DestroyIcon).
HICON LoadIconSized(UINT id, int size);
// Bitmap `id`; the caller deletes it (DeleteObject). NULL when there is none.
HBITMAP LoadBitmapResource(UINT id);

}  // namespace dlg
