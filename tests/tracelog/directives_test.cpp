// The "%!" directives of prefixes and formats.
#include "tracelog/directives.h"

#include <gtest/gtest.h>

#include <stdarg.h>
#include <string>

namespace {

// Checks the letters that may follow "%!" at the start of a prefix or a message format. Capital
// letters take their values from this shared input: E gives errno 2, L the Win32 code 5, P process
// 1234 and T thread 5678. Lower-case value letters take theirs from the variable arguments
// instead. The format tests therefore go through a helper that also reports the first argument
// left over, which shows how many the directives used up.
const zembraDirectiveInput kInput = {2, 5, 1234, 5678};

zembraDirectives fresh()
{
    zembraDirectives directives;
    zembraInitDirectives(&directives);
    return directives;
}

// Parses a format with its arguments and returns the message that is left.
struct Parsed {
    zembraDirectives directives;
    std::string message;
    int nextArgument;
};

// Each call must pass at least one int more than its directives take, because the helper reads one
// further argument without any check.
Parsed parseFormat(const char* format, ...)
{
    Parsed parsed;
    parsed.directives = fresh();
    va_list args;
    va_start(args, format);
    va_list rest;
    va_copy(rest, args);
    // The list goes in by address, so the arguments taken by directives move this copy forward.
    // The va_arg below then yields the first one they left, such as 9 for "%!L-x".
    parsed.message = zembraFormatDirectives(format, &kInput, &parsed.directives, &rest);
    parsed.nextArgument = va_arg(rest, int);
    va_end(rest);
    va_end(args);
    return parsed;
}

TEST(PrefixDirectives, TextWithoutDirectivesIsUnchanged)
{
    zembraDirectives directives = fresh();
    const char* prefix = "agent";
    // EXPECT_EQ on two char pointers compares addresses: the very pointer passed in must come
    // back, not an equal copy.
    EXPECT_EQ(zembraPrefixDirectives(prefix, &kInput, &directives), prefix);
    EXPECT_EQ(directives.levelColumn, 1);
    EXPECT_EQ(directives.processColumn, 0);
}

TEST(PrefixDirectives, ColumnsAndTheBlankThatEndsThem)
{
    zembraDirectives directives = fresh();
    // Y turns the level column off, which is on after initialization. The blank ends the letters
    // and is swallowed, so the text starts at "agent".
    EXPECT_STREQ(zembraPrefixDirectives("%!PTUY agent", &kInput, &directives), "agent");
    EXPECT_EQ(directives.processColumn, 1);
    EXPECT_EQ(directives.processId, 1234u);
    EXPECT_EQ(directives.threadColumn, 1);
    EXPECT_EQ(directives.threadId, 5678u);
    EXPECT_EQ(directives.userColumn, 1);
    EXPECT_EQ(directives.levelColumn, 0);
}

TEST(PrefixDirectives, LowerCaseVTurnsTheLevelColumnOffAndOtherLettersEndTheDirectives)
{
    zembraDirectives directives = fresh();
    EXPECT_STREQ(zembraPrefixDirectives("%!vagent", &kInput, &directives), "agent");
    EXPECT_EQ(directives.levelColumn, 0);

    directives = fresh();
    // The later letter wins: Y turns the column off and V turns it on again. E is no directive in
    // a prefix, though it is one in a format, so it ends the letters and stays in the text.
    EXPECT_STREQ(zembraPrefixDirectives("%!YVEx", &kInput, &directives), "Ex");
    EXPECT_EQ(directives.levelColumn, 1);
}

TEST(FormatDirectives, BlankAfterTheDirectivesIsDropped)
{
    Parsed parsed = parseFormat("%! hello %d", 9);
    EXPECT_EQ(parsed.message, "hello %d");
    EXPECT_EQ(parsed.nextArgument, 9);
}

TEST(FormatDirectives, OtherCharacterEndsTheDirectivesAndStays)
{
    Parsed parsed = parseFormat("%!L-x", 9);
    EXPECT_EQ(parsed.message, "-x");
    EXPECT_EQ(parsed.directives.hasWin32, 1);
    EXPECT_EQ(parsed.directives.win32Code, 5u);
    EXPECT_EQ(parsed.nextArgument, 9);
}

TEST(FormatDirectives, ValueLettersTakeTheirArgumentsInOrder)
{
    // The seven letters use up the arguments 5 to 88 one by one, leaving 42. Here p and t also
    // switch their columns on, and winsockNow stays 0 because s brought its code along.
    Parsed parsed = parseFormat("%!lesyrpt msg", 5, 2, 10054, 0x80090308, 600, 77, 88, 42);
    EXPECT_EQ(parsed.message, "msg");
    EXPECT_EQ(parsed.directives.win32Code, 5u);
    EXPECT_EQ(parsed.directives.errnoValue, 2);
    EXPECT_EQ(parsed.directives.winsockCode, 10054);
    EXPECT_EQ(parsed.directives.winsockNow, 0);
    EXPECT_EQ(parsed.directives.sspStatus, 0x80090308u);
    EXPECT_EQ(parsed.directives.rasCode, 600u);
    EXPECT_EQ(parsed.directives.processColumn, 1);
    EXPECT_EQ(parsed.directives.processId, 77u);
    EXPECT_EQ(parsed.directives.threadColumn, 1);
    EXPECT_EQ(parsed.directives.threadId, 88u);
    EXPECT_EQ(parsed.nextArgument, 42);
}

TEST(FormatDirectives, EntryValuesAndTheWinsockErrorReadLater)
{
    // None of the capitals uses an argument, so 42 is still next. S stores no code but sets
    // winsockNow, which leaves the Winsock error to be read later.
    Parsed parsed = parseFormat("%!ELS x", 42);
    EXPECT_EQ(parsed.directives.hasErrno, 1);
    EXPECT_EQ(parsed.directives.errnoValue, 2);
    EXPECT_EQ(parsed.directives.win32Code, 5u);
    EXPECT_EQ(parsed.directives.hasWinsock, 1);
    EXPECT_EQ(parsed.directives.winsockNow, 1);
    EXPECT_EQ(parsed.nextArgument, 42);
}

TEST(FormatDirectives, UnknownLowerCaseLetterSkipsOneArgument)
{
    // The 1 is given up for the unknown q, so that the %d left in the message still meets its own
    // argument, 2.
    Parsed parsed = parseFormat("%!q %d", 1, 2);
    EXPECT_EQ(parsed.message, "%d");
    EXPECT_EQ(parsed.nextArgument, 2);
}

TEST(FormatDirectives, UnknownCapitalLetterIsIgnored)
{
    Parsed parsed = parseFormat("%!ZQ %d", 1);
    EXPECT_EQ(parsed.message, "%d");
    EXPECT_EQ(parsed.nextArgument, 1);
}

TEST(FormatDirectives, LevelColumnLettersAndEndOfText)
{
    // The text may end right after the letters; the message is then empty and the 3 stays
    // untouched.
    Parsed parsed = parseFormat("%!YU", 3);
    EXPECT_EQ(parsed.message, "");
    EXPECT_EQ(parsed.directives.levelColumn, 0);
    EXPECT_EQ(parsed.directives.userColumn, 1);
    EXPECT_EQ(parsed.nextArgument, 3);
}

TEST(FormatDirectives, PercentNotFollowedByBangIsAPlainFormat)
{
    Parsed parsed = parseFormat("%d!", 3);
    EXPECT_EQ(parsed.message, "%d!");
    EXPECT_EQ(parsed.nextArgument, 3);
}

} // namespace
