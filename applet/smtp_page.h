// SMTP page: relay host or DNS, port, authentication.
#pragma once

#include "dlglayer/property_page.h"

class CSmtpPage : public dlg::Page {
public:
    CSmtpPage();
};
