// Configuration page: queue folder and the agent's timings.
#pragma once

#include "dlglayer/property_page.h"

class CConfigPage : public dlg::Page {
public:
    CConfigPage();
};
