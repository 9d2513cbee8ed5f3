#include "applet/pop3_page.h"

#include "applet/resource.h"

CPop3Page::CPop3Page() : dlg::Page(IDD_POP3) {}
