// The applet's property sheet: titled "Postrider", the applet icon in its title bar, brought
// to the front when the application is activated, Help opens the product's web page.
#pragma once

#include "dlglayer/gdi.h"
#include "dlglayer/property_sheet.h"

class CAgentSheet : public dlg::Sheet {
public:
    CAgentSheet(const char* caption, HWND parent, UINT startPage);

protected:
    void OnInitialized() override;
    void OnActivateApp(bool active) override;
    void OnHelp() override;

private:
    dlg::OwnedIcon bigIcon_;
    dlg::OwnedIcon smallIcon_;
};

// The title of the sheet, also how an open sheet is found.
extern const char kSheetTitle[];

// The open sheet of this applet (a dialog window titled "Postrider" that answers as a
// property sheet), from any process; NULL when there is none.
HWND FindOpenAgentSheet();

// Brings an open sheet to the front and returns 0, or runs a new sheet with the six pages
// until OK or Cancel and returns 1.
int ShowAgentSheet();
