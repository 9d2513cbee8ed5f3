#include "applet/general_page.h"

#include "applet/resource.h"

CGeneralPage::CGeneralPage() : dlg::Page(IDD_GENERAL) {}
