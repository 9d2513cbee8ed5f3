// The dialog-class layer: unsigned-number text, data exchange with validation, SetModified
// and the sheet's OK/Apply rounds, message boxes, GDI helpers.
#include "dlglayer/data_exchange.h"
#include "dlglayer/gdi.h"
#include "dlglayer/number_text.h"
#include "dlglayer/property_page.h"
#include "sheet_harness.h"
#include "test_ids.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// Tests a small layer over Windows dialogs and property sheets, mostly by running real sheets. A
// test builds its pages, gives ScriptedSheet a function that plays the user, adds the pages and
// calls Run. The function works on live windows, while results are checked from the page fields
// and from the message boxes and apply rounds the sheet recorded. FieldsPage brings one field of
// each kind, and PlainPage serves where only a page is needed. The number reader that the fields
// depend on is tested first and without a window.
struct NumberCase {
    const char* text;
    bool accepted;
    DWORD value;
};

TEST(NumberText, ReadsUnsignedNumbersOnly)
{
    // 4294967306 is 2^32 + 10 and would come out as 10 if an overflow went unnoticed. The long row
    // of zeros ending in 7 shows that the limit applies to the value and not to the number of
    // digits.
    const NumberCase cases[] = {
        {"0", true, 0},           {"10", true, 10},          {" \t42\t ", true, 42},
        {"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"4294967306", false, 0},
        {"", false, 0},           {"  ", false, 0},          {"-1", false, 0},
        {"+1", false, 0},         {"1x", false, 0},          {"1 2", false, 0},
        {"0x10", false, 0},       {"00000000000000000007", true, 7},
    };
    for (const NumberCase& c : cases) {
        // A start value that no case expects, to show that refused text leaves the caller's
        // variable untouched.
        DWORD value = 12345;
        EXPECT_EQ(dlg::ParseUnsigned(c.text, value), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(value, c.accepted ? c.value : 12345u) << '"' << c.text << '"';
    }
}

// A page with one field of each kind; an edit marks the page modified, as real pages do.
class FieldsPage : public dlg::Page {
public:
    FieldsPage() : dlg::Page(IDD_TEST_FIELDS) {}
    // Holds four characters and the terminator; TakesTheControlsOnApply relies on this size.
    char text[5] = "abc";
    DWORD number = 7;
    DWORD range = 20;
    bool flag = true;
    int applied = 0;
    bool refuseApply = false;
    std::vector<std::string>* order = nullptr;
    int sheetApplied = 0;

protected:
    // One list of fields serves both directions: it fills the controls from the members and, on
    // apply, the members from the controls.
    void DoDataExchange(dlg::DataExchange& dx) override
    {
        dx.Text(IDC_TEXT, text, sizeof text);
        dx.UInt(IDC_NUMBER, number);
        dx.UIntRange(IDC_RANGE, range, 10, 60);
        dx.Check(IDC_FLAG, flag);
    }
    bool OnCommand(int id, int code) override
    {
        // Windows sends EN_CHANGE for text set by code too, so this handler alone cannot tell an
        // edit from the filling of the controls. The layer has to keep the latter from reaching
        // SetModified.
        if (code == EN_CHANGE || (id == IDC_FLAG && code == BN_CLICKED)) {
            SetModified();
            return true;
        }
        return false;
    }
    BOOL OnApply() override
    {
        // Counted before a possible refusal, so applied is the number of times the page was asked,
        // not of times it agreed.
        ++applied;
        if (order != nullptr)
            order->push_back("fields");
        return refuseApply ? FALSE : dlg::Page::OnApply();
    }
    // Called after a round is complete, unlike OnApply, which runs while other pages may still
    // refuse.
    void OnSheetApplied(bool, bool) override { ++sheetApplied; }
};

class PlainPage : public dlg::Page {
public:
    PlainPage() : dlg::Page(IDD_TEST_PLAIN) {}
    std::vector<std::string>* order = nullptr;

protected:
    BOOL OnApply() override
    {
        if (order != nullptr)
            order->push_back("plain");
        return TRUE;
    }
};

bool ApplyEnabled(ScriptedSheet& sheet)
{
    return IsWindowEnabled(GetDlgItem(sheet.Window(), dlg::kApplyButtonId)) != FALSE;
}

std::string Text(HWND page, int id)
{
    char text[256] = {0};
    GetDlgItemTextA(page, id, text, sizeof text);
    return text;
}

TEST(DataExchange, FillsTheControlsWithoutMarkingThePageModified)
{
    FieldsPage page;
    // Starts as true so that the check after Run fails if the script never ran.
    bool applyAfterInit = true;
    ScriptedSheet sheet([&](ScriptedSheet& s) {
        applyAfterInit = ApplyEnabled(s);
        EXPECT_EQ(Text(page.Window(), IDC_TEXT), "abc");
        EXPECT_EQ(Text(page.Window(), IDC_NUMBER), "7");
        EXPECT_EQ(Text(page.Window(), IDC_RANGE), "20");
        EXPECT_EQ(IsDlgButtonChecked(page.Window(), IDC_FLAG), BST_CHECKED);
        page.SetItemTextQuietly(IDC_TEXT, "quiet");
        EXPECT_FALSE(ApplyEnabled(s)) << "a quiet change is no edit";
        // Setting the text directly sends EN_CHANGE just as typing does, so it stands for a user's
        // edit.
        SetDlgItemTextA(page.Window(), IDC_TEXT, "typed");
        EXPECT_TRUE(ApplyEnabled(s)) << "an edit marks the page modified";
        page.SetModified(false);
        EXPECT_FALSE(ApplyEnabled(s));
        s.ClickButton(IDCANCEL);
    });
    sheet.AddPage(&page);
    sheet.Run();
    EXPECT_FALSE(applyAfterInit);
    EXPECT_TRUE(sheet.boxes.empty());
}

TEST(DataExchange, TakesTheControlsOnApply)
{
    FieldsPage page;
    ScriptedSheet sheet([&](ScriptedSheet& s) {
        SetDlgItemTextA(page.Window(), IDC_TEXT, "longer text");
        // The largest 32-bit value, with blanks around it that the reader drops.
        SetDlgItemTextA(page.Window(), IDC_NUMBER, " 4294967295 ");
        SetDlgItemTextA(page.Window(), IDC_RANGE, "60");
        // CheckDlgButton sends no BN_CLICKED, so the page hears nothing of this change; the box is
        // read when OK is pressed.
        CheckDlgButton(page.Window(), IDC_FLAG, BST_UNCHECKED);
        s.ClickButton(IDOK);
    });
    sheet.AddPage(&page);
    sheet.Run();
    EXPECT_STREQ(page.text, "long") << "cut to the field's size";
    EXPECT_EQ(page.number, 4294967295u);
    EXPECT_EQ(page.range, 60u);
    EXPECT_FALSE(page.flag);
    EXPECT_EQ(page.applied, 1);
    EXPECT_TRUE(sheet.boxes.empty());
}

struct Refusal {
    int control;
    const char* text;
    const char* prompt;
};

TEST(DataExchange, RefusalPromptsFocusesSelectsAndKeepsTheSheet)
{
    // 9 and 61 lie directly outside the range of 10 to 60. The other texts are no unsigned 32-bit
    // numbers, which gives the prompt without a range.
    const Refusal cases[] = {
        {IDC_RANGE, "9", "Please enter a number between 10 and 60."},
        {IDC_RANGE, "61", "Please enter a number between 10 and 60."},
        {IDC_NUMBER, "1x", "Please enter a number."},
        {IDC_NUMBER, "", "Please enter a number."},
        {IDC_NUMBER, "4294967296", "Please enter a number."},
    };
    for (const Refusal& c : cases) {
        FieldsPage page;
        int focus = 0;
        // Starts at 99 so that a 0 found later must have come from the control.
        DWORD selStart = 99, selEnd = 0;
        bool openAfterOk = false;
        ScriptedSheet sheet([&](ScriptedSheet& s) {
            SetDlgItemTextA(page.Window(), c.control, c.text);
            s.ClickButton(IDOK);
            openAfterOk = IsWindowVisible(s.Window()) != FALSE;
            // Read while the sheet is still open, because the focus is gone once it closes.
            focus = GetDlgCtrlID(GetFocus());
            SendMessageA(GetDlgItem(page.Window(), c.control), EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                         reinterpret_cast<LPARAM>(&selEnd));
            // The refused OK leaves the sheet open, so the script must close it for Run to return.
            s.ClickButton(IDCANCEL);
        });
        sheet.AddPage(&page);
        sheet.Run();
        ASSERT_EQ(sheet.boxes.size(), 1u) << c.text;
        EXPECT_EQ(sheet.boxes[0].text, c.prompt);
        EXPECT_EQ(sheet.boxes[0].caption, "Postrider configuration");
        EXPECT_TRUE(openAfterOk) << c.text;
        // The bad field stops the round before the page's OnApply is called.
        EXPECT_EQ(page.applied, 0) << c.text;
        EXPECT_EQ(page.number, 7u);
        EXPECT_EQ(page.range, 20u);
        EXPECT_EQ(focus, c.control) << c.text;
        EXPECT_EQ(selStart, 0u);
        // The whole text is selected, so the user can type over it; for the empty text the end is
        // 0 as well.
        EXPECT_EQ(selEnd, strlen(c.text)) << c.text;
        // Must be an ASSERT, as the lines below read the first round.
        ASSERT_FALSE(sheet.rounds.empty());
        EXPECT_TRUE(sheet.rounds[0].refused);
        EXPECT_EQ(sheet.rounds[0].pagesApplied, 0);
    }
}

TEST(Sheet, AfterApplyFollowsTheWholeRound)
{
    FieldsPage fields;
    PlainPage plain;
    std::vector<std::string> order;
    fields.order = &order;
    plain.order = &order;
    std::vector<std::string> orderAtHook;
    ScriptedSheet sheet([&](ScriptedSheet& s) {
        s.Select(1);   // create the second page too
        // Windows creates a page when it is first shown. Without the visit to the second page it
        // would not exist and would take no part in the round.
        s.Select(0);
        SetDlgItemTextA(fields.Window(), IDC_TEXT, "new");
        s.ClickButton(dlg::kApplyButtonId);
        EXPECT_FALSE(ApplyEnabled(s)) << "Apply is disabled again after the round";
        s.ClickButton(IDOK);
    });
    sheet.AddPage(&fields);
    sheet.AddPage(&plain);
    sheet.Run();
    ASSERT_EQ(sheet.rounds.size(), 2u);
    EXPECT_EQ(sheet.rounds[0].command, dlg::kApplyButtonId);
    EXPECT_TRUE(sheet.rounds[0].applyWasEnabled);
    // Both pages are asked, though only the first was edited.
    EXPECT_EQ(sheet.rounds[0].pagesApplied, 2);
    EXPECT_FALSE(sheet.rounds[0].refused);
    EXPECT_EQ(sheet.rounds[1].command, IDOK);
    EXPECT_FALSE(sheet.rounds[1].applyWasEnabled) << "OK with nothing changed";
    // Each round asks the pages in the order they were added, and a round with no changes asks
    // them again.
    EXPECT_EQ((std::vector<std::string>{"fields", "plain", "fields", "plain"}), order);
    EXPECT_EQ(fields.sheetApplied, 2) << "pages hear of both rounds";
}

TEST(Sheet, PageThatRefusesToApplyKeepsTheSheetOpen)
{
    FieldsPage page;
    page.refuseApply = true;
    bool openAfterOk = false;
    ScriptedSheet sheet([&](ScriptedSheet& s) {
        // Nothing was edited, but OK still asks the page, which refuses.
        s.ClickButton(IDOK);
        openAfterOk = IsWindowVisible(s.Window()) != FALSE;
        // Lets the second OK through, which closes the sheet and becomes the result of Run.
        page.refuseApply = false;
        s.ClickButton(IDOK);
    });
    sheet.AddPage(&page);
    EXPECT_EQ(sheet.Run(), IDOK);
    EXPECT_TRUE(openAfterOk);
    ASSERT_EQ(sheet.rounds.size(), 2u);
    EXPECT_TRUE(sheet.rounds[0].refused);
    EXPECT_FALSE(sheet.rounds[1].refused);
}

TEST(Page, MessageBoxIsOwnedByThePageWithTheConfigurationCaption)
{
    PlainPage page;
    int answer = 0;
    ScriptedSheet sheet([&](ScriptedSheet& s) {
        answer = page.Message("Something to say", MB_YESNO | MB_ICONQUESTION);
        s.ClickButton(IDCANCEL);
    });
    // The script does not start until Run, so this answer is in place when the page asks its
    // question.
    sheet.boxAnswer = IDYES;
    sheet.AddPage(&page);
    sheet.Run();
    ASSERT_EQ(sheet.boxes.size(), 1u);
    EXPECT_EQ(sheet.boxes[0].caption, "Postrider configuration");
    EXPECT_EQ(sheet.boxes[0].text, "Something to say");
    EXPECT_EQ(answer, IDYES);
}

TEST(Gdi, DialogUnitsAndSelectionGuard)
{
    PlainPage page;
    ScriptedSheet sheet([&](ScriptedSheet& s) {
        // MapDialogRect is Windows' own conversion and depends on the dialog's font, so it
        // supplies the expected pixels instead of fixed numbers.
        RECT r = {91, 18, 0, 0};
        MapDialogRect(page.Window(), &r);
        EXPECT_EQ(dlg::DialogToPixelsX(page.Window(), 91), r.left);
        EXPECT_EQ(dlg::DialogToPixelsY(page.Window(), 18), r.top);
        // Guards against a conversion that returns its input, which would satisfy a comparison of
        // two unconverted values.
        EXPECT_GT(r.left, 91);

        dlg::ClientDC client(page.Window());
        dlg::MemoryDC memory(client.Handle());
        HGDIOBJ before = GetCurrentObject(memory.Handle(), OBJ_BRUSH);
        {
            // The brush is declared before the guard and so is destroyed after it. The guard first
            // puts the old brush back, and only then is this one deleted; GDI objects must not be
            // deleted while selected into a device context.
            dlg::GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(1, 2, 3)));
            dlg::SelectGuard selected(memory.Handle(), brush.Get());
            EXPECT_EQ(GetCurrentObject(memory.Handle(), OBJ_BRUSH), brush.Get());
        }
        EXPECT_EQ(GetCurrentObject(memory.Handle(), OBJ_BRUSH), before);
        s.ClickButton(IDCANCEL);
    });
    sheet.AddPage(&page);
    sheet.Run();
}

}  // namespace
