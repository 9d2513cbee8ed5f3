// Records on a file sink: level filter, columns, directives, explanations, caller's error state.
#include "trace_files.h"
#include "tracelog/zembra.h"

#include <gtest/gtest.h>

#include <ostream>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include <winsock2.h>

using tracetest::ScratchFolder;
using tracetest::systemText;

namespace {

// Gives each test a file context at threshold 5 in its own scratch folder. Records are read back
// from disk while the context is still open, so the tests see what was really written.
class FileRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: zembraOpen with a destination claims the default record while that is
        // free. Opening the default first makes context_ a separate context, so tests can close or
        // replace the default without touching it.
        path_ = scratch_.path("records.log");
        zembraOpen(NULL, NULL, -2, -1); // the default record stays the event-log context
        context_ = zembraOpen(path_.c_str(), NULL, -1, 5);
        ASSERT_NE(context_, nullptr);
        ASSERT_EQ(context_->sink, ZEMBRA_SINK_FILE);
    }
    void TearDown() override
    {
        // The file must be closed before scratch_ is destroyed, or it could not be deleted.
        // Closing the default frees its record for the next test's set-up.
        zembraClose(context_);
        zembraCloseDefault();
    }

    std::string content() const { return tracetest::readFile(path_); }

    // The records written so far, without time stamps; every line must carry one.
    std::vector<std::string> records() const
    {
        std::vector<std::string> result;
        for (const std::string& line : tracetest::recordLines(content())) {
            EXPECT_TRUE(tracetest::hasTimeStamp(line)) << line;
            result.push_back(tracetest::withoutStamp(line));
        }
        return result;
    }

    // ASSERT macros need a void function, so a wrong count is only noted here and the empty case
    // must be handled before all[0] is read.
    std::string onlyRecord() const
    {
        std::vector<std::string> all = records();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? std::string() : all[0];
    }

    ScratchFolder scratch_;
    std::string path_;
    zembraContext* context_ = nullptr;
};

// One row of the level table: the level passed in, whether threshold 5 lets it through, and the
// column text that opens the record.
struct LevelCase {
    int level;
    bool written;
    const char* column;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// output.
void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << "level_" << c.level;
}

class LevelFilter : public FileRecords, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelFilter, ThresholdFiveWritesTheLevelsItReaches)
{
    const LevelCase& expected = GetParam();
    zembraWriteAt(expected.level, context_, NULL, "level %d", expected.level);
    if (!expected.written) {
        // The file exists from set-up on, so empty content shows that nothing was written, not
        // even a time stamp.
        EXPECT_EQ(content(), "");
        return;
    }
    EXPECT_EQ(onlyRecord(), std::string(expected.column) + "level " + std::to_string(expected.level));
}

// Levels 8 to 10 pass although their numbers exceed the threshold; their columns show 4, 3 and 3.
// Levels 11 and -1 are dropped just like 6 and 7.
INSTANTIATE_TEST_SUITE_P(Table, LevelFilter,
                         ::testing::Values(LevelCase{1, true, "E1 "}, LevelCase{2, true, "W2 "},
                                           LevelCase{3, true, "M3 "}, LevelCase{4, true, "I4 "},
                                           LevelCase{5, true, "N5 "}, LevelCase{6, false, ""},
                                           LevelCase{7, false, ""}, LevelCase{8, true, "S4 "},
                                           LevelCase{9, true, "a3 "}, LevelCase{10, true, "f3 "},
                                           LevelCase{11, false, ""}, LevelCase{-1, false, ""}));

TEST_F(FileRecords, LevelWritersUseTheirLevels)
{
    // Raises the threshold from 5 to 7 so that T6 and D7 get through; the NULLs and -2 keep
    // destination, name and size setting.
    zembraConfigure(context_, NULL, NULL, -2, 7);
    zembraError(context_, NULL, "e");
    zembraWarning(context_, NULL, "w");
    zembraMessage(context_, NULL, "m");
    zembraInfo(context_, NULL, "i");
    zembraNotice(context_, NULL, "n");
    zembraTrace(context_, NULL, "t");
    zembraDebug(context_, NULL, "d");
    EXPECT_EQ(records(), (std::vector<std::string>{"E1 e", "W2 w", "M3 m", "I4 i", "N5 n", "T6 t", "D7 d"}));
}

TEST_F(FileRecords, NullFormatWritesNothing)
{
    zembraInfo(context_, NULL, NULL);
    EXPECT_EQ(content(), "");
}

TEST_F(FileRecords, PrefixIsTheContextNameUnlessGiven)
{
    zembraConfigure(context_, NULL, "agent", -2, -1);
    zembraInfo(context_, NULL, "one");
    zembraInfo(context_, "caller", "two");
    // An empty prefix is not the same as NULL: it suppresses the context name, and no extra blank
    // is left in its place.
    zembraInfo(context_, "", "three");
    EXPECT_EQ(records(), (std::vector<std::string>{"I4 agent one", "I4 caller two", "I4 three"}));
}

TEST_F(FileRecords, FailedCallOfTheServiceLibraryGetsAWin32Explanation)
{
    // The directive takes its argument first: 5 goes to %!l, then "Postrider", "stop" and 1 fill
    // the format. The explanation follows after two blanks, with the code in decimal and hex.
    zembraInfo(context_, NULL, "%!l svktControl(%s) %s{%d} FAILED", 5, "Postrider", "stop", 1);
    EXPECT_EQ(onlyRecord(), "I4 svktControl(Postrider) stop{1} FAILED  " + systemText(5) + "(5=0x5)");
}

TEST_F(FileRecords, Win32CodeWithoutSystemTextGetsTheFallbackLabel)
{
    // The system has no text for this code, so a fixed label stands in its place and the number is
    // still shown.
    zembraInfo(context_, NULL, "%!l x", 0x2345678);
    EXPECT_EQ(onlyRecord(), "I4 x  GetLastError() =(36984440=0x2345678)");
}

TEST_F(FileRecords, CapitalLExplainsTheLastErrorAsItWasOnEntry)
{
    errno = 7;
    SetLastError(ERROR_FILE_NOT_FOUND);
    zembraInfo(context_, NULL, "%!L lookup");
    // Checked before the file is read back, because readFile makes system calls that can overwrite
    // the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(errno, 7);
    EXPECT_EQ(onlyRecord(), "I4 lookup  " + systemText(ERROR_FILE_NOT_FOUND) + "(2=0x2)");
}

TEST_F(FileRecords, CallerErrorStateSurvivesEveryPath)
{
    // One call per path: written, filtered by level, no format, a level outside the table, and a
    // NULL context, which goes to the default that set-up left on the event log.
    const struct {
        int level;
        zembraContext* context;
        const char* format;
    } calls[] = {{4, context_, "written"}, {6, context_, "filtered"}, {4, context_, NULL}, {11, context_, "x"},
                 {4, NULL, "%!L default"}};
    for (const auto& call : calls) {
        // Set anew in each round, so that one round's checks cannot disturb the next.
        errno = 33;
        SetLastError(1234);
        zembraWriteAt(call.level, call.context, NULL, call.format);
        EXPECT_EQ(errno, 33);
        EXPECT_EQ(GetLastError(), 1234u);
    }
}

TEST_F(FileRecords, TwoExplanationsMakeOneLineInTheirFixedOrder)
{
    // Arguments follow the directives' order: l takes 5, e takes 2, then %s takes "queue". The
    // output order differs: the errno text comes before the Win32 text.
    zembraInfo(context_, NULL, "%!le open %s", 5, 2, "queue");
    std::string expected = "I4 open queue  " + std::string(strerror(2)) + " (2)  " + systemText(5) + "(5=0x5)";
    EXPECT_EQ(onlyRecord(), expected);
    EXPECT_EQ(content().substr(content().size() - 2), "\r\n");
}

// One row of the explanation table: a format whose directive takes one code, the code, and the
// text expected after "I4 x" and two blanks.
struct ExplanationCase {
    const char* format;
    int value;
    std::string explanation;
};

// The third character of the format is the directive letter, so "%!e x" with 2 prints "e_2". The
// cast shows codes such as 0x80090308 without a minus sign.
void PrintTo(const ExplanationCase& c, std::ostream* out)
{
    *out << c.format[2] << "_" << static_cast<unsigned>(c.value);
}

class Explanations : public FileRecords, public ::testing::WithParamInterface<ExplanationCase> {};

TEST_P(Explanations, LineShowsTextAndCode)
{
    const ExplanationCase& expected = GetParam();
    zembraInfo(context_, NULL, expected.format, expected.value);
    EXPECT_EQ(onlyRecord(), "I4 x  " + expected.explanation);
}

// System and C runtime texts are fetched at run time, so the table holds whatever their wording
// is. %!e prints the code in decimal only, the others add hex. %!s has four outcomes here: a named
// Winsock code, a C runtime text, a system text tagged /WSA, and the unknown label.
INSTANTIATE_TEST_SUITE_P(
    Table, Explanations,
    ::testing::Values(
        ExplanationCase{"%!e x", 2, std::string(strerror(2)) + " (2)"},
        ExplanationCase{"%!e x", 10054, "WSAECONNRESET Connection reset by peer. (10054)"},
        ExplanationCase{"%!e x", 99999, "Unknown errno (99999)"},
        ExplanationCase{"%!s x", 10061, "WSAECONNREFUSED Connection refused.(10061=0x274D)"},
        ExplanationCase{"%!s x", 9, std::string(strerror(9)) + "(9=0x9)"},
        ExplanationCase{"%!s x", 87, systemText(87) + " /WSA(87=0x57)"},
        ExplanationCase{"%!s x", 0x2345678, "<unknown WSA>(36984440=0x2345678)"},
        ExplanationCase{"%!y x", static_cast<int>(0x80090308),
                        "The token supplied to the function is invalid (SEC_E_INVALID_TOKEN)(2148074248=0x80090308)"},
        ExplanationCase{"%!y x", 5, systemText(5) + " /SSP(5=0x5)"},
        ExplanationCase{"%!y x", static_cast<int>(0x80097777), "<unknown SSP>(2148104055=0x80097777)"},
        ExplanationCase{"%!r x", 5, systemText(5) + " /RAS(5=0x5)"},
        ExplanationCase{"%!r x", 0x2345678, "<unknown RAS>(36984440=0x2345678)"}));

TEST_F(FileRecords, CapitalSReadsTheWinsockErrorWhenTheDirectivesAreRead)
{
    // %!S takes no argument; the code comes from the calling thread's Winsock error, which must
    // therefore be set just before the call.
    WSASetLastError(WSAETIMEDOUT);
    zembraInfo(context_, NULL, "%!S connect");
    EXPECT_EQ(onlyRecord(), "I4 connect  WSAETIMEDOUT Connection timed out.(10060=0x274C)");
}

TEST_F(FileRecords, UnknownLowerCaseDirectiveSkipsOneArgument)
{
    // 1 is used up by the unknown q, so %d prints 2. Were it not skipped, the rest of the
    // arguments would be shifted by one.
    zembraInfo(context_, NULL, "%!q value %d", 1, 2);
    EXPECT_EQ(onlyRecord(), "I4 value 2");
}

TEST_F(FileRecords, BlankAfterDirectivesIsDroppedAndOtherCharactersStay)
{
    zembraInfo(context_, NULL, "%! spaced");
    // The dash is no directive: it ends the directive list and stays in the message, while the
    // blank in the call above only separates.
    zembraInfo(context_, NULL, "%!-dash");
    EXPECT_EQ(records(), (std::vector<std::string>{"I4 spaced", "I4 -dash"}));
}

TEST_F(FileRecords, ProcessAndThreadColumnsReplaceTheLevelColumnsBlank)
{
    char both[64];
    // The space flag makes the separating blank part of each number: 7 under "% 03d" is " 07", and
    // 42 under "% 04d" is " 042".
    snprintf(both, sizeof(both), "I4% 03d% 04d ", static_cast<int>(GetCurrentProcessId()),
             static_cast<int>(GetCurrentThreadId()));
    zembraInfo(context_, "%!PT app", "ids");
    // Capital P and T use the running process and thread, lower-case p and t take arguments: 7,
    // then 42, which leaves 3 for %d.
    zembraInfo(context_, NULL, "%!pt ids %d", 7, 42, 3);
    // With the level column off by Y, the number's own blank opens the record.
    zembraInfo(context_, NULL, "%!Yp pid only", 7);
    zembraInfo(context_, NULL, "%!Yt tid only", 42);
    EXPECT_EQ(records(), (std::vector<std::string>{std::string(both) + "app ids", "I4 07 042 ids 3",
                                                   " 07 pid only", " 042 tid only"}));
}

TEST_F(FileRecords, LevelColumnCanBeSwitchedOffAndOn)
{
    zembraInfo(context_, "%!v app", "a");
    // Y in the prefix switches the column off and V in the format switches it on again, so the
    // prefix's directives take effect first.
    zembraInfo(context_, "%!Y app", "%!V b");
    zembraInfo(context_, NULL, "%!Y c");
    EXPECT_EQ(records(), (std::vector<std::string>{"app a", "I4 app b", "c"}));
}

TEST_F(FileRecords, UserColumnShowsTheThreadsAccountName)
{
    char user[256];
    DWORD size = sizeof(user);
    ASSERT_TRUE(GetUserNameA(user, &size));
    zembraInfo(context_, "%!U app", "who");
    EXPECT_EQ(onlyRecord(), "I4 [" + std::string(user) + "] app who");
}

TEST_F(FileRecords, ControlCharactersBecomeBlanks)
{
    // Each control character gives one blank, and trailing ones are not trimmed: CR and 0x01 leave
    // two at the end.
    zembraInfo(context_, "pre\tfix", "line\none\r\x01");
    EXPECT_EQ(onlyRecord(), "I4 pre fix line one  ");
}

TEST_F(FileRecords, MessageThatDoesNotFitIsLeftOutButTheRestStays)
{
    std::string huge(5000, 'm');
    zembraInfo(context_, "app", "%!l %s", 5, huge.c_str());
    // Of the three blanks, one follows the prefix and two open the explanation; the message
    // between them is gone as a whole.
    EXPECT_EQ(onlyRecord(), "I4 app   " + systemText(5) + "(5=0x5)");
}

TEST_F(FileRecords, RecordTextIsBoundedTo4072Bytes)
{
    // Prefix and message fill the bound exactly but for the message's last byte.
    std::string prefix(100, 'p');
    // That is 3943 bytes: 24 for the stamp, 3 for "I4 ", 101 for prefix and blank, and the message
    // make 4071. One byte more and the message is left out entirely, not cut.
    std::string message(4072 - 24 - 3 - 101 - 1, 'm');
    zembraInfo(context_, prefix.c_str(), "%s", message.c_str());
    zembraInfo(context_, prefix.c_str(), "%s", (message + "m").c_str());
    std::vector<std::string> all = records();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "I4 " + prefix + " " + message);
    EXPECT_EQ(all[1], "I4 " + prefix + " ");
}

TEST_F(FileRecords, ContextThatWritesNowhereHandsItsRecordsToTheDefault)
{
    // Frees the default record, so that the next zembraOpen with a destination claims it; the NULL
    // open below only returns it, which proves the claim.
    zembraCloseDefault();
    std::string fallbackPath = scratch_.path("fallback.log");
    zembraContext* fallback = zembraOpen(fallbackPath.c_str(), "fallback", -1, 1);
    ASSERT_EQ(fallback, zembraOpen(NULL, NULL, -2, -1));
    // An empty destination gives a valid context with its sink off. The default is taken by now,
    // so this one is separate and has to be closed by the test.
    zembraContext* off = zembraOpen("", "quiet", -1, 7);
    ASSERT_EQ(zembraIsOff(off), 1);

    // The off context's threshold decides; the default's low threshold is not asked again.
    zembraDebug(off, NULL, "handed over");
    zembraDebug(off, "given", "with prefix");
    zembraDebug(NULL, NULL, "not at level 1");
    zembraError(NULL, NULL, "default");
    std::vector<std::string> lines;
    for (const std::string& line : tracetest::recordLines(tracetest::readFile(fallbackPath)))
        lines.push_back(tracetest::withoutStamp(line));
    // The records carry the off context's name "quiet", not "fallback", unless a prefix is given.
    EXPECT_EQ(lines, (std::vector<std::string>{"D7 quiet handed over", "D7 given with prefix", "E1 fallback default"}));
    zembraClose(off);
}

TEST_F(FileRecords, InvalidContextWritesToTheDefaultWithTheDefaultsName)
{
    zembraCloseDefault();
    std::string fallbackPath = scratch_.path("fallback.log");
    zembraOpen(fallbackPath.c_str(), "fallback", -1, 5);
    // Zeroed memory has a NULL self pointer, so zembraIsValid refuses it and neither its level nor
    // its name can be used.
    zembraContext invalid = {};
    zembraInfo(&invalid, NULL, "through an invalid context");
    EXPECT_EQ(tracetest::withoutStamp(tracetest::recordLines(tracetest::readFile(fallbackPath)).at(0)),
              "I4 fallback through an invalid context");
}

TEST_F(FileRecords, DefaultContextThatWritesNowhereDropsRecords)
{
    zembraCloseDefault();
    // This context is itself the default, so there is no further place to hand records to. Both
    // calls must simply return and leave it off.
    zembraContext* fallback = zembraOpen("", "quiet", -1, 7);
    ASSERT_EQ(fallback, zembraOpen(NULL, NULL, -2, -1));
    zembraInfo(NULL, NULL, "dropped");
    zembraInfo(fallback, NULL, "dropped too");
    EXPECT_EQ(zembraIsOff(fallback), 1);
}

TEST_F(FileRecords, SharedFileSinkWritesRecordsToo)
{
    // The same file is opened again under another sink kind. Since no name is given, "shared"
    // after the question mark becomes the context name.
    zembraConfigure(context_, (path_ + "?shared").c_str(), NULL, -2, -1);
    ASSERT_EQ(context_->sink, ZEMBRA_SINK_SHARED_FILE);
    zembraInfo(context_, NULL, "one");
    zembraInfo(context_, NULL, "two");
    EXPECT_EQ(records(), (std::vector<std::string>{"I4 shared one", "I4 shared two"}));
}

} // namespace
