// Runs a dlg::Sheet modally on the test's thread and plays a script inside it; message boxes
// the pages show meanwhile are recorded and answered with OK (or a chosen button).
#pragma once

#include "dlglayer/property_sheet.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct SeenBox {
    std::string caption;
    std::string text;
    HWND owner;
};

class ScriptedSheet : public dlg::Sheet {
public:
    explicit ScriptedSheet(std::function<void(ScriptedSheet&)> script, const char* caption = "Layer test")
        : dlg::Sheet(caption), script_(std::move(script))
    {
    }

    // Runs the sheet; the script runs once the sheet is up and should end it (ClickButton(IDOK)
    // or IDCANCEL). Returns DoModal's result.
    INT_PTR Run();

    // Sends BM_CLICK to a sheet button (IDOK, IDCANCEL, dlg::kApplyButtonId).
    void ClickButton(int id);
    // Shows page `index`.
    void Select(int index);
    HWND CurrentPage() const;

    std::vector<SeenBox> boxes;          // every message box shown, in order
    std::vector<dlg::ApplyRound> rounds; // every OK/Apply round
    int boxAnswer = IDOK;

protected:
    void OnInitialized() override;
    void OnAfterApply(const dlg::ApplyRound& round) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    std::function<void(ScriptedSheet&)> script_;
};
