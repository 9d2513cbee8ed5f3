/*
 * Keeps one module handle for the process and loads strings, icons and bitmaps from it through
 * ResourceModule.
 */
#include "dlglayer/module.h"

namespace dlg {

namespace {
HINSTANCE g_module = NULL;
}

void SetResourceModule(HINSTANCE instance)
{
    g_module = instance;
}

HINSTANCE ResourceModule()
{
    return g_module != NULL ? g_module : GetModuleHandleA(NULL);
}

std::string LoadResourceString(UINT id)
{
    char text[1024];
    // The count excludes the NUL and is 0 on failure; a string over 1023 characters is cut to fit.
    int length = LoadStringA(ResourceModule(), id, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

HICON LoadIconSized(UINT id, int size)
{
    return static_cast<HICON>(LoadImageA(ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0));
}

HBITMAP LoadBitmapResource(UINT id)
{
    return static_cast<HBITMAP>(LoadImageA(ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0));
}

}  // namespace dlg
