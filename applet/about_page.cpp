/*
 * Shows the about page, opens a web page when one of its two buttons is clicked, and draws the
 * logo at each paint. The position is computed anew from the device's resolution.
 */
#include "applet/about_page.h"

#include "applet/resource.h"
#include "applet/web_pages.h"
#include "dlglayer/gdi.h"
#include "dlglayer/module.h"

namespace {
// The copy rectangle is larger than the 298 x 70 logo; the rest is the device's.
const int kLogoCopyWidth = 350;
const int kLogoCopyHeight = 80;
}  // namespace

CAbout::CAbout() : dlg::Page(IDD_ABOUT) {}

POINT CAbout::LogoPlace(int pixelsPerInchX, int pixelsPerInchY)
{
    POINT place;
    // At 120 pixels per inch this is 1.25 * 10 = 12.5, cut to 12; the line below gives 143.75, cut
    // to 143.
    place.x = static_cast<LONG>(static_cast<float>(pixelsPerInchX) / 96.0f * 10.0f);
    place.y = static_cast<LONG>(static_cast<float>(pixelsPerInchY) / 96.0f * 115.0f);
    return place;
}

bool CAbout::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_ABOUT_PRODUCT:
        applet::OpenWebPage(applet::kProductPage);
        return true;
    case IDC_ABOUT_MAKER:
        applet::OpenWebPage(applet::kMakerPage);
        return true;
    default:
        return false;
    }
}

bool CAbout::OnPaint()
{
    dlg::PaintDC paint(Window());
    dlg::GdiObject<HBITMAP> logo(dlg::LoadBitmapResource(IDB_LOGO));
    dlg::MemoryDC memory(paint.Handle());
    if (!logo || memory.Handle() == NULL)
        return true;
    POINT place = LogoPlace(GetDeviceCaps(paint.Handle(), LOGPIXELSX), GetDeviceCaps(paint.Handle(), LOGPIXELSY));
    // Declared last, so it is destroyed first, while the memory DC and the bitmap it refers to
    // still exist.
    dlg::SelectGuard selected(memory.Handle(), logo.Get());
    BitBlt(paint.Handle(), place.x, place.y, kLogoCopyWidth, kLogoCopyHeight, memory.Handle(), 0, 0, SRCCOPY);
    return true;
}
