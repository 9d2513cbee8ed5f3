#include "applet/config_page.h"

#include "applet/resource.h"

CConfigPage::CConfigPage() : dlg::Page(IDD_CONFIG) {}
