// Splitting of destination texts into sink type, path or machine, and name or source.
#include "tracelog/destination.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

// Checks how a destination text is split at its first separator character into a sink type and the
// texts before and after it. Each table row pairs a text with the expected three parts, and the
// parameterized test parses the text into a fresh structure and compares all three. A separate
// test covers a part that is too long for its field.
struct DestinationCase {
    const char* spec;
    int sink;
    const char* before;
    const char* after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DestinationCase. The quotes keep the empty text visible in a failure message, as ''.
void PrintTo(const DestinationCase& c, std::ostream* out)
{
    *out << "'" << c.spec << "'";
}

class DestinationParse : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(DestinationParse, SplitsAtTheFirstSeparator)
{
    const DestinationCase& expected = GetParam();
    zembraDestination destination;
    zembraParseDestination(expected.spec, &destination);
    EXPECT_EQ(destination.sink, expected.sink);
    EXPECT_STREQ(destination.before, expected.before);
    EXPECT_STREQ(destination.after, expected.after);
}

// The separator alone does not settle the sink. With '?', "trace.log?agent" is a shared file but
// "?agent" is the debugger; with '*', an empty first part turns the sink off and even drops the
// word after it.
INSTANTIATE_TEST_SUITE_P(
    Table, DestinationParse,
    ::testing::Values(DestinationCase{"", ZEMBRA_SINK_OFF, "", ""},
                      DestinationCase{"*", ZEMBRA_SINK_OFF, "", ""},
                      DestinationCase{"*word", ZEMBRA_SINK_OFF, "", ""},
                      DestinationCase{"C:\\logs\\trace.log", ZEMBRA_SINK_FILE, "C:\\logs\\trace.log", ""},
                      DestinationCase{"trace.log*agent", ZEMBRA_SINK_FILE, "trace.log", "agent"},
                      DestinationCase{"trace.log?", ZEMBRA_SINK_SHARED_FILE, "trace.log", ""},
                      DestinationCase{"trace.log?agent", ZEMBRA_SINK_SHARED_FILE, "trace.log", "agent"},
                      DestinationCase{"?", ZEMBRA_SINK_DEBUGGER, "", ""},
                      DestinationCase{"?agent", ZEMBRA_SINK_DEBUGGER, "", "agent"},
                      DestinationCase{"|", ZEMBRA_SINK_EVENTLOG, "", ""},
                      DestinationCase{"|zembra.dll", ZEMBRA_SINK_EVENTLOG, "", "zembra.dll"},
                      DestinationCase{"relay|Postrider", ZEMBRA_SINK_EVENTLOG, "relay", "Postrider"},
                      DestinationCase{"relay<Postrider", ZEMBRA_SINK_EVENTLOG, "relay", "Postrider"},
                      DestinationCase{">Postrider", ZEMBRA_SINK_EVENTLOG, "", "Postrider"},
                      // Only the first separator splits; the rest belongs to the part after it.
                      DestinationCase{"a.log*b?c|d", ZEMBRA_SINK_FILE, "a.log", "b?c|d"},
                      DestinationCase{"a.log|b*c", ZEMBRA_SINK_EVENTLOG, "a.log", "b*c"}));

// The cut must not move the split: the '*' stands at index 300, well past the 275 characters kept,
// and "name" must still arrive whole.
TEST(DestinationParse, CutsThePartBeforeTheSeparatorTo275Characters)
{
    const std::string longPath(300, 'p');
    const std::string spec = longPath + "*name";
    zembraDestination destination;
    zembraParseDestination(spec.c_str(), &destination);
    EXPECT_EQ(destination.sink, ZEMBRA_SINK_FILE);
    EXPECT_EQ(std::string(destination.before), std::string(275, 'p'));
    EXPECT_STREQ(destination.after, "name");
}

} // namespace
