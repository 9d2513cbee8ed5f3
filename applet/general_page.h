// General page: service light, Go/Stop/Queue buttons, live session grid.
#pragma once

#include "dlglayer/property_page.h"

class CGeneralPage : public dlg::Page {
public:
    CGeneralPage();
};
