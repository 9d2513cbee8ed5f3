// About page: product and maker texts, their web pages, and the logo placed by screen resolution.
#pragma once

#include "dlglayer/property_page.h"

#include <windows.h>

class CAbout : public dlg::Page {
public:
    CAbout();

    // Client pixel of the logo's top-left corner for the screen's pixels per inch: 10 and 115
    // at 96, scaled in single precision and cut toward zero.
    static POINT LogoPlace(int pixelsPerInchX, int pixelsPerInchY);

protected:
    bool OnCommand(int id, int code) override;
    bool OnPaint() override;
};
