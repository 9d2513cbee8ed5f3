// POP3 page: mailbox retrieval settings.
#pragma once

#include "dlglayer/property_page.h"

class CPop3Page : public dlg::Page {
public:
    CPop3Page();
};
