// Registry scripts: what the parser reports for each form, and where it refuses a script.
#include <gtest/gtest.h>

#include <string>

#include "comlayer/rgs_parser.h"

namespace {

// Checks the script parser without touching a registry, by turning what it reports into text.
// Recorder receives the parser's calls in order and appends a short word for each, using describe
// for values, so a whole walk can be compared with one expected string. Broken scripts are parsed
// without a visitor and judged by status and line. The text helpers that run before parsing,
// rgsExpand and rgsQuote, are tested separately at the end.
std::string describe(const RgsValue& value)
{
    switch (value.type) {
    case RGS_STRING: return "s:" + value.text;
    case RGS_EXPAND_STRING: return "e:" + value.text;
    case RGS_DWORD: return "d:" + std::to_string(value.number);
    case RGS_BINARY: {
        std::string text = "b:";
        // Bytes are written in decimal with a comma after each: '00FF10' gives "b:0,255,16,", and
        // empty data gives just "b:".
        for (uint8_t b : value.bytes)
            text += std::to_string(b) + ",";
        return text;
    }
    }
    return "?";
}

class Recorder : public RgsVisitor {
public:
    std::string events;
    // Calls are numbered from 1, so the default of -1 never matches and the walk runs to its end.
    int stopAt = -1;   // number of the call that returns false

    bool EnterRoot(const std::string& name) override { return Note("root(" + name + ")"); }
    bool EnterKey(const std::string& name, unsigned flags, const RgsValue* defaultValue) override
    {
        std::string text = "key(" + name;
        // Flags are written in this fixed order, whatever order the script has them in.
        if (flags & RGS_FORCE_REMOVE)
            text += ",force";
        if (flags & RGS_NO_REMOVE)
            text += ",keep";
        if (flags & RGS_DELETE)
            text += ",delete";
        if (defaultValue != NULL)
            text += "," + describe(*defaultValue);
        return Note(text + ")");
    }
    bool Value(const std::string& name, const RgsValue& value) override
    {
        return Note("val(" + name + "," + describe(value) + ")");
    }
    bool LeaveKey() override { return Note("end"); }
    bool LeaveRoot() override { return Note("endroot"); }

private:
    int calls_ = 0;
    bool Note(const std::string& text)
    {
        events += text + " ";
        // The event is noted before the comparison, so the call that stops the walk is still part
        // of events.
        return ++calls_ != stopAt;
    }
};

struct ParseCase {
    const char* what;
    const char* script;
    const char* events;
};

TEST(RgsParse, ReportsEveryForm)
{
    // Each expected string ends in a blank because Note adds one after every event. A key without
    // a block still gets its "end". In the "types" case %%x stays as it is, since replacing
    // percent signs is the work of rgsExpand and not of rgsParse.
    const ParseCase cases[] = {
        {"empty script", "", ""},
        {"empty root", "HKCR { }", "root(HKCR) endroot "},
        {"key with default value and values",
         "HKCR { NoRemove AppID { '{A-B}' = s 'Postrider64' { val AppID = s '{A-B}' val N = d 42 } } }",
         "root(HKCR) key(AppID,keep) key({A-B},s:Postrider64) val(AppID,s:{A-B}) val(N,d:42) end end endroot "},
        {"modifiers in any letter case, stacked", "HKLM { forceremove NOREMOVE Delete K }",
         "root(HKLM) key(K,force,keep,delete) end endroot "},
        {"quoted names keep blanks and doubled apostrophes", "HKCU { 'a b''c' { val 'x y' = s 'it''s' } }",
         "root(HKCU) key(a b'c) val(x y,s:it's) end endroot "},
        {"a quoted keyword is a name", "HKCR { 'NoRemove' 'val' }",
         "root(HKCR) key(NoRemove) end key(val) end endroot "},
        {"types", "HKCR { K { val E = e '%%x' val H = d 0x2A val Q = d '7' val B = b '00FF10' val Z = b '' } }",
         "root(HKCR) key(K) val(E,e:%%x) val(H,d:42) val(Q,d:7) val(B,b:0,255,16,) val(Z,b:) end endroot "},
        {"two roots, layout free", "HKCR{A}\n\nHKLM\n{\n B=s''\n}\n",
         "root(HKCR) key(A) end endroot root(HKLM) key(B,s:) end endroot "},
        {"value type letters in upper case", "HKCR { K = S 'x' }", "root(HKCR) key(K,s:x) end endroot "},
    };
    for (const ParseCase& c : cases) {
        Recorder recorder;
        RgsResult result = rgsParse(c.script, &recorder);
        EXPECT_EQ(result.status, RGS_OK) << c.what;
        EXPECT_EQ(recorder.events, c.events) << c.what;
    }
}

struct ErrorCase {
    const char* what;
    const char* script;
    // Counted from 1, the line on which the parser gives up.
    int line;
};

TEST(RgsParse, RefusesBrokenScriptsWithTheLine)
{
    const ErrorCase cases[] = {
        {"root without block", "HKCR", 1},
        {"unclosed block", "HKCR {\n K {\n", 3},
        {"unclosed quote", "HKCR {\n 'abc }", 2},
        {"missing value after equals", "HKCR { K = }", 1},
        {"unknown type", "HKCR { K = x 'a' }", 1},
        {"string type with a word", "HKCR { K = s abc }", 1},
        {"number out of range", "HKCR {\n\n val N = d 4294967296 }", 3},
        {"number with letters", "HKCR { val N = d 12ab }", 1},
        {"odd hexadecimal bytes", "HKCR { val B = b 'ABC' }", 1},
        {"value without name", "HKCR { val = s 'a' }", 1},
        {"modifier without name", "HKCR { NoRemove { } }", 1},
        {"stray equals at root", "= HKCR { }", 1},
        {"extra closing brace", "HKCR { } }", 1},
    };
    for (const ErrorCase& c : cases) {
        // A NULL visitor is allowed and makes the parser check the syntax only.
        RgsResult result = rgsParse(c.script, NULL);
        EXPECT_EQ(result.status, RGS_SYNTAX_ERROR) << c.what;
        EXPECT_EQ(result.line, c.line) << c.what;
    }
}

TEST(RgsParse, AVisitorCanStopTheWalk)
{
    Recorder recorder;
    // The first call is EnterRoot and the second is EnterKey for A. After that refusal the parser
    // reports neither B and C nor the closing calls for what it had entered.
    recorder.stopAt = 2;
    RgsResult result = rgsParse("HKCR { A B C }", &recorder);
    EXPECT_EQ(result.status, RGS_STOPPED);
    EXPECT_EQ(recorder.events, "root(HKCR) key(A) ");
}

struct ExpandCase {
    const char* what;
    const char* script;
    RgsStatus status;
    const char* expanded;
};

TEST(RgsExpand, PutsInReplacementsByNameInAnyCase)
{
    // The doubled apostrophe in the path comes out unchanged, because undoing it is left to the
    // parser.
    const RgsReplacement replacements[] = {{"Module", "C:\\a''b.exe"}, {"KEY", "k"}};
    // A single percent sign opens a name that must close on the same line, and %% stands for the
    // sign itself. For failing cases the expected text is only a filler.
    const ExpandCase cases[] = {
        {"two replacements", "'%MODULE%' %key%", RGS_OK, "'C:\\a''b.exe' k"},
        {"percent sign", "100%% sure", RGS_OK, "100% sure"},
        {"nothing to replace", "HKCR { }", RGS_OK, "HKCR { }"},
        {"unknown name", "%Other%", RGS_UNKNOWN_REPLACEMENT, ""},
        {"unclosed", "%Module", RGS_UNKNOWN_REPLACEMENT, ""},
        {"a name never spans lines", "%Mod\nule%", RGS_UNKNOWN_REPLACEMENT, ""},
    };
    for (const ExpandCase& c : cases) {
        std::string out;
        RgsResult result = rgsExpand(c.script, replacements, 2, &out);
        EXPECT_EQ(result.status, c.status) << c.what;
        // The output is compared only on success, so these tests promise nothing about its
        // contents after an error.
        if (c.status == RGS_OK) {
            EXPECT_EQ(out, c.expanded) << c.what;
        }
    }
}

TEST(RgsQuote, DoublesApostrophes)
{
    // Only apostrophes are doubled; backslashes have no special meaning in a script and stay
    // single.
    EXPECT_EQ(rgsQuote("C:\\It's\\x'.exe"), "C:\\It''s\\x''.exe");
    EXPECT_EQ(rgsQuote(""), "");
}

} // namespace
