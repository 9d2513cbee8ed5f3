#include "applet/smtp_page.h"

#include "applet/resource.h"

CSmtpPage::CSmtpPage() : dlg::Page(IDD_SMTP) {}
