// Opening, reconfiguring and closing trace contexts, and event-log source registration.
#include "trace_files.h"
#include "tracelog/zembra.h"

#include <gtest/gtest.h>

#include <ostream>

#include <io.h>
#include <string>

using tracetest::ScratchFolder;

namespace {

// Event sources live in the prefix's registry, which the test processes that ctest runs side by
// side share: each process works on sources of its own.
std::string own_source(const char* base)
{
    // Process 1234 gets "zembra-test-source-1234" for the base "zembra-test-source".
    return std::string(base) + "-" + std::to_string(GetCurrentProcessId());
}

// Fixture for tests that open contexts. The library keeps one default record for the whole
// process, so state left by one test would change which record the next one gets.
class Contexts : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Leaves the default record unused again, as
        // FirstOpenWithADestinationUsesTheUnusedDefaultRecord requires, and removes the source
        // that event-log destinations register.
        zembraCloseDefault();
        zembraDeleteSource(own_source("zembra-test-source").c_str());
    }

    // A context in a record of its own: the default record is set up first.
    zembraContext* openOwn(const std::string& spec, const char* name = NULL, int maxKB = -1, int level = -1)
    {
        // Without this call the open below would take over the unused default record. The values
        // -2 for the cap and -1 for the level stand for "not given"; a cap of -1 is a real
        // setting.
        zembraOpen(NULL, NULL, -2, -1);
        zembraContext* context = zembraOpen(spec.c_str(), name, maxKB, level);
        // An open without a destination returns the default record, so this shows that the new
        // context is a different one.
        EXPECT_NE(context, zembraOpen(NULL, NULL, -2, -1));
        return context;
    }

    ScratchFolder scratch;
};

// One row of the naming table: what is passed to the open, and the sink and name the context must
// then have.
struct NamingCase {
    const char* spec; // "%s" stands for a file path in the scratch folder, "@src" for an event source
    // NULL when no name is passed, so that it can only come from the destination text.
    const char* name;
    int sink;
    const char* expectedName;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NamingCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const NamingCase& c, std::ostream* out)
{
    *out << "'" << c.spec << "'" << (c.name != NULL ? "+name" : "");
}

// Joins the clean-up and openOwn of Contexts with the table's parameter.
class ContextNaming : public Contexts, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(ContextNaming, SinkAndNameFollowTheDestination)
{
    const NamingCase& expected = GetParam();
    std::string spec = expected.spec;
    // The placeholders are filled in at run time because the scratch path and the process id are
    // not known when the table is built. One occurrence of each is replaced.
    size_t at = spec.find("%s");
    if (at != std::string::npos)
        spec.replace(at, 2, scratch.path("trace.log"));
    at = spec.find("@src");  // "@src" stands for this process's own event source
    if (at != std::string::npos)
        spec.replace(at, 4, own_source("zembra-test-source"));
    zembraContext* context = openOwn(spec, expected.name);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->sink, expected.sink);
    EXPECT_STREQ(context->name, expected.expectedName);
    // A live context answers 1 when its sink is off and 0 otherwise; the -1 for an invalid one is
    // tested further down.
    EXPECT_EQ(zembraIsOff(context), expected.sink == ZEMBRA_SINK_OFF ? 1 : 0);
    zembraClose(context);
}

// The rules behind the rows: after a file path, "*" or "?" starts the context name, and "?" also
// makes the file shared. A leading "*" means off and a leading "?" the debugger. "|", "<" and ">"
// lead to the event log, where the text after them is the source and does not name the context. A
// name passed as an argument wins over one in the text. The last row shows that a name is cut to
// 31 characters.
INSTANTIATE_TEST_SUITE_P(
    Table, ContextNaming,
    ::testing::Values(NamingCase{"", NULL, ZEMBRA_SINK_OFF, ""}, NamingCase{"*", NULL, ZEMBRA_SINK_OFF, ""},
                      NamingCase{"*word", NULL, ZEMBRA_SINK_OFF, ""},
                      NamingCase{"%s", NULL, ZEMBRA_SINK_FILE, ""},
                      NamingCase{"%s*word", NULL, ZEMBRA_SINK_FILE, "word"},
                      NamingCase{"%s*word", "given", ZEMBRA_SINK_FILE, "given"},
                      NamingCase{"%s?", NULL, ZEMBRA_SINK_SHARED_FILE, ""},
                      NamingCase{"%s?word", NULL, ZEMBRA_SINK_SHARED_FILE, "word"},
                      NamingCase{"?", NULL, ZEMBRA_SINK_DEBUGGER, ""},
                      NamingCase{"?word", NULL, ZEMBRA_SINK_DEBUGGER, "word"},
                      NamingCase{"?word", "given", ZEMBRA_SINK_DEBUGGER, "given"},
                      NamingCase{"|", NULL, ZEMBRA_SINK_EVENTLOG, ""},
                      NamingCase{"|@src", NULL, ZEMBRA_SINK_EVENTLOG, ""},
                      NamingCase{"<@src", "given", ZEMBRA_SINK_EVENTLOG, "given"},
                      NamingCase{">@src", NULL, ZEMBRA_SINK_EVENTLOG, ""},
                      NamingCase{"relay|@src", NULL, ZEMBRA_SINK_EVENTLOG, ""},
                      NamingCase{"%s*a-name-longer-than-thirty-one-characters", NULL, ZEMBRA_SINK_FILE,
                                 "a-name-longer-than-thirty-one-c"}));

TEST_F(Contexts, DefaultContextWritesToTheEventLogUnderZembraDll)
{
    // Neither cap nor level is given here, so the checks below see the defaults: level 5 and cap
    // -1.
    zembraContext* fallback = zembraOpen(NULL, "agent", -2, -1);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->sink, ZEMBRA_SINK_EVENTLOG);
    EXPECT_NE(fallback->source, nullptr);
    EXPECT_EQ(fallback->fd, -1);
    EXPECT_EQ(fallback->level, 5);
    EXPECT_EQ(fallback->maxKB, -1);
    EXPECT_STREQ(fallback->spec, "|zembra.dll");
    EXPECT_STREQ(fallback->name, "agent");
    // A live context points to itself. Closing clears this pointer, which the tests below use to
    // tell a closed record from an open one.
    EXPECT_EQ(fallback->self, fallback);
    EXPECT_EQ(zembraSourceExists("zembra.dll"), 1);
    // Set up once: the next open without a destination returns it unchanged.
    EXPECT_EQ(zembraOpen(NULL, "other", 2, 7), fallback);
    // The name "other", cap 2 and level 7 of the second open had no effect, because the record was
    // already set up.
    EXPECT_STREQ(fallback->name, "agent");
    EXPECT_EQ(fallback->level, 5);
    // A vertical bar alone names the same source; the source never names the context.
    EXPECT_EQ(zembraConfigure(NULL, "|", NULL, -2, -1), fallback);
    EXPECT_EQ(fallback->sink, ZEMBRA_SINK_EVENTLOG);
    EXPECT_NE(fallback->source, nullptr);
    EXPECT_STREQ(fallback->name, "agent");
}

TEST_F(Contexts, FirstOpenWithADestinationUsesTheUnusedDefaultRecord)
{
    // Nothing has set up the default record yet, so this open takes it; the second one finds it in
    // use and gets a record of its own.
    zembraContext* first = zembraOpen(scratch.path("a.log").c_str(), NULL, -1, -1);
    zembraContext* second = zembraOpen(scratch.path("b.log").c_str(), NULL, -1, -1);
    EXPECT_EQ(zembraOpen(NULL, NULL, -2, -1), first);
    EXPECT_NE(second, first);
    zembraClose(second);
    zembraClose(first);
    // The default record can still be read after closing, which the checks from here on rely on.
    // The second context is not touched again once closed.
    EXPECT_EQ(zembraIsOff(first), -1);
    EXPECT_EQ(first->self, nullptr);
    EXPECT_EQ(first->level, 5);
    EXPECT_EQ(first->langId, 1033u);
    EXPECT_STREQ(first->spec, "");
}

TEST_F(Contexts, ConfigureWithoutContextSetsTheDefaultUp)
{
    // A NULL context stands for the default record, which is set up here with the given values
    // instead of its usual ones.
    zembraContext* context = zembraConfigure(NULL, scratch.path("c.log").c_str(), "cfg", 4, 6);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context, zembraOpen(NULL, NULL, -2, -1));
    EXPECT_EQ(context->sink, ZEMBRA_SINK_FILE);
    EXPECT_EQ(context->maxKB, 4);
    EXPECT_EQ(context->level, 6);
    EXPECT_STREQ(context->name, "cfg");
}

TEST_F(Contexts, SameDestinationInOtherLetterCaseReopensNothing)
{
    std::string path = scratch.path("Trace.log");
    zembraContext* context = openOwn(path + "*first");
    ASSERT_NE(context, nullptr);
    // Kept for comparison: an unchanged descriptor shows that the file was not closed and opened
    // again.
    int fd = context->fd;
    std::string upper = path;
    // toupper is undefined for negative values, so each character passes through unsigned char
    // first.
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(zembraConfigure(context, (upper + "*FIRST").c_str(), NULL, -2, -1), context);
    EXPECT_EQ(context->fd, fd);
    // The stored text keeps its first spelling, although the name below changes to "FIRST".
    EXPECT_EQ(std::string(context->spec), path + "*first");
    // The name still follows the text given.
    EXPECT_STREQ(context->name, "FIRST");
    zembraClose(context);
}

TEST_F(Contexts, WithoutDestinationOnlyLevelCapAndNameChange)
{
    zembraContext* context = openOwn(scratch.path("t.log") + "*word", NULL, 8, 3);
    ASSERT_NE(context, nullptr);
    int fd = context->fd;
    // NULL, -2 and -1 leave name, cap and level alone, so level 3 and cap 8 from the open must
    // survive.
    EXPECT_EQ(zembraConfigure(context, NULL, NULL, -2, -1), context);
    EXPECT_EQ(context->fd, fd);
    EXPECT_EQ(context->level, 3);
    EXPECT_EQ(context->maxKB, 8);
    EXPECT_STREQ(context->name, "word");

    // Here the cap of -1 is a value to set and replaces 8, while level 9 is above the range and
    // ends up as 7, the highest level.
    EXPECT_EQ(zembraConfigure(context, NULL, "renamed", -1, 9), context);
    EXPECT_EQ(context->fd, fd);
    EXPECT_EQ(context->level, 7);
    EXPECT_EQ(context->maxKB, -1);
    EXPECT_STREQ(context->name, "renamed");

    // Zero is a real value for both cap and level, not a sign for "keep". The name stays "renamed"
    // and does not fall back to the "word" of the destination.
    EXPECT_EQ(zembraConfigure(context, NULL, NULL, 0, 0), context);
    EXPECT_EQ(context->level, 0);
    EXPECT_EQ(context->maxKB, 0);
    EXPECT_STREQ(context->name, "renamed");
    zembraClose(context);
}

TEST_F(Contexts, CapZeroTruncatesTheFileWhenItIsOpened)
{
    std::string path = scratch.path("old.log");
    tracetest::writeFile(path, "old content\r\n");
    // A cap of -1 opens the file without touching its content, which is the counterpart to the cap
    // of 0 below.
    zembraContext* kept = openOwn(path, NULL, -1, -1);
    EXPECT_EQ(tracetest::readFile(path), "old content\r\n");
    zembraClose(kept);
    // With cap 0 the old content is gone right after the open, before anything is traced.
    zembraContext* truncated = openOwn(path, NULL, 0, -1);
    EXPECT_EQ(tracetest::readFile(path), "");
    EXPECT_EQ(truncated->maxKB, 0);
    zembraClose(truncated);
}

TEST_F(Contexts, DestinationThatCannotBeOpenedLeavesTheContextAsItWas)
{
    std::string path = scratch.path("keep.log");
    zembraContext* context = openOwn(path + "*keep", NULL, 5, 4);
    ASSERT_NE(context, nullptr);
    int fd = context->fd;
    // The folder does not exist, so the file cannot be created either and the open is sure to
    // fail.
    std::string missing = scratch.path("no-such-folder\\x.log");
    // Name, cap and level are given along with the bad destination to show that the call changes
    // all or nothing: none of them may stick when the destination fails.
    EXPECT_EQ(zembraConfigure(context, (missing + "*other").c_str(), "other", 9, 7), nullptr);
    EXPECT_EQ(context->sink, ZEMBRA_SINK_FILE);
    EXPECT_EQ(context->fd, fd);
    EXPECT_EQ(std::string(context->spec), path + "*keep");
    EXPECT_EQ(context->level, 4);
    EXPECT_EQ(context->maxKB, 5);
    EXPECT_STREQ(context->name, "keep");

    // Proves that the old descriptor is not merely still stored but still writes, with the old
    // name in front of the text.
    zembraInfo(context, NULL, "still here");
    EXPECT_NE(tracetest::readFile(path).find("keep still here"), std::string::npos);
    zembraClose(context);
}

TEST_F(Contexts, OpenThatFailsGivesAContextThatWritesNowhere)
{
    // Unlike zembraConfigure, which returns NULL for such a destination, an open still hands out a
    // valid context, with its sink off. It has to be closed like any other.
    zembraContext* context = openOwn(scratch.path("no-such-folder\\x.log"), "lost", 3, 2);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->sink, ZEMBRA_SINK_OFF);
    EXPECT_EQ(zembraIsOff(context), 1);
    zembraClose(context);
}

TEST_F(Contexts, SwitchingSinksClearsWhatTheNewSinkDoesNotUse)
{
    std::string path = scratch.path("switch.log");
    zembraContext* context = openOwn(path);
    ASSERT_NE(context, nullptr);
    // The context now goes from file to debugger, event log, shared file and off. After each step
    // the handle of the sink it left must be cleared.
    int fd = context->fd;
    EXPECT_NE(fd, -1);

    ASSERT_EQ(zembraConfigure(context, "?dbg", NULL, -2, -1), context);
    EXPECT_EQ(context->sink, ZEMBRA_SINK_DEBUGGER);
    EXPECT_EQ(context->fd, -1);
    EXPECT_STREQ(context->name, "dbg");
    // The former descriptor is closed: the file can be deleted now.
    EXPECT_TRUE(DeleteFileA(path.c_str()));

    ASSERT_EQ(zembraConfigure(context, ("|" + own_source("zembra-test-source")).c_str(), NULL, -2, -1), context);
    EXPECT_EQ(context->sink, ZEMBRA_SINK_EVENTLOG);
    EXPECT_NE(context->source, nullptr);
    // Still the name from "?dbg": an event source does not replace it.
    EXPECT_STREQ(context->name, "dbg");

    // The file was deleted above, so this open creates it anew, this time as a shared one.
    ASSERT_EQ(zembraConfigure(context, (path + "?").c_str(), NULL, -2, -1), context);
    EXPECT_EQ(context->sink, ZEMBRA_SINK_SHARED_FILE);
    EXPECT_EQ(context->source, nullptr);
    EXPECT_NE(context->fd, -1);

    ASSERT_EQ(zembraConfigure(context, "", NULL, -2, -1), context);
    EXPECT_EQ(context->sink, ZEMBRA_SINK_OFF);
    EXPECT_EQ(context->fd, -1);
    EXPECT_EQ(zembraIsOff(context), 1);
    zembraClose(context);
}

TEST_F(Contexts, InvalidContextsAreRefusedOrIgnored)
{
    // A zeroed record that was never opened: its self pointer is null, not its own address, so it
    // counts as invalid.
    zembraContext never = {};
    EXPECT_EQ(zembraIsOff(&never), -1);
    EXPECT_EQ(zembraConfigure(&never, "?", NULL, -2, -1), nullptr);
    zembraClose(&never); // ignored
    zembraClose(NULL);   // ignored
    EXPECT_EQ(never.self, nullptr);
}

TEST_F(Contexts, ClosedDefaultContextIsSetUpAgainOnDemand)
{
    // Level 6 is set only to show below that closing forgets it.
    zembraContext* fallback = zembraOpen(NULL, NULL, -2, 6);
    zembraCloseDefault();
    EXPECT_EQ(zembraIsOff(fallback), -1);
    // NULL asks about the default record, which is closed at this point.
    EXPECT_EQ(zembraIsOff(NULL), -1);
    zembraCloseDefault(); // not set up: nothing to do
    // The same record is used again, but with the default level 5 and not the 6 from before.
    EXPECT_EQ(zembraOpen(NULL, NULL, -2, -1), fallback);
    EXPECT_EQ(fallback->level, 5);
    EXPECT_EQ(zembraIsOff(NULL), 0);
}

// Fixture for the registry side. The source is deleted before each test as well as after it, since
// an aborted run whose process id comes round again may have left one behind.
class EventSources : public ::testing::Test {
protected:
    void SetUp() override { zembraDeleteSource(source().c_str()); }
    void TearDown() override { zembraDeleteSource(source().c_str()); }

    static std::string value(const char* name, DWORD* type)
    {
        char data[512] = {};
        DWORD size = sizeof(data);
        std::string key = std::string("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + source();
        // RRF_NOEXPAND hands back %SystemRoot% as it was written; otherwise the test would see the
        // expanded folder.
        if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, type, data, &size) !=
            ERROR_SUCCESS)
            return "<none>";
        return std::string(data, size);
    }

    static std::string source() { return own_source("zembra-test-registration"); }
};

TEST_F(EventSources, RegisterWritesTheMessageFileAndTypes)
{
    EXPECT_EQ(zembraSourceExists(source().c_str()), 0);
    ASSERT_EQ(zembraRegisterSource(source().c_str(), "%SystemRoot%\\messages.dll"), 0);
    EXPECT_EQ(zembraSourceExists(source().c_str()), 1);
    DWORD type = 0;
    // The length 26 is the 25 characters of the path plus the terminating null that value()
    // includes.
    EXPECT_EQ(value("EventMessageFile", &type), std::string("%SystemRoot%\\messages.dll", 26));
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    std::string types = value("TypesSupported", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // Must stop the test on failure, because the next line reads four bytes from this string.
    ASSERT_EQ(types.size(), 4u);
    // 7 is error (1), warning (2) and information (4) together.
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(types.data()), 7u);

    EXPECT_EQ(zembraDeleteSource(source().c_str()), 0);
    EXPECT_EQ(zembraSourceExists(source().c_str()), 0);
    // Deleting a source that is already gone is reported as -1.
    EXPECT_EQ(zembraDeleteSource(source().c_str()), -1);
}

TEST_F(EventSources, WithoutMessageFileTheLibraryNameIsWritten)
{
    ASSERT_EQ(zembraRegisterSource(source().c_str(), NULL), 0);
    DWORD type = 0;
    // Ten characters and the terminating null make 11.
    EXPECT_EQ(value("EventMessageFile", &type), std::string("zembra.dll", 11));
}

TEST_F(EventSources, EventLogDestinationRegistersAMissingSource)
{
    // Sets the default record up first, so that the context opened next gets a record of its own.
    zembraOpen(NULL, NULL, -2, -1);
    zembraContext* context = zembraOpen(("|" + source()).c_str(), NULL, -1, -1);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->sink, ZEMBRA_SINK_EVENTLOG);
    // SetUp removed the source, so the open itself must have registered it.
    EXPECT_EQ(zembraSourceExists(source().c_str()), 1);
    zembraClose(context);
    // This fixture's TearDown does not close the default record, so the test does it itself.
    zembraCloseDefault();
}

TEST_F(EventSources, NamesThatDoNotMakeASourceKeyAreRefused)
{
    // The longest name a source key takes, of this process's own (it is made and deleted).
    std::string longest = source();
    // Pads the name with "s" to exactly 200 characters, the longest accepted; tooLong has 201.
    longest.resize(200, 's');
    const std::string tooLong = longest + "s";
    EXPECT_EQ(zembraRegisterSource(tooLong.c_str(), NULL), -1);
    EXPECT_EQ(zembraSourceExists(tooLong.c_str()), 0);
    EXPECT_EQ(zembraRegisterSource("", NULL), -1);
    EXPECT_EQ(zembraSourceExists(""), 0);
    EXPECT_EQ(zembraDeleteSource(""), -1);
    // A backslash separates registry keys, so this name would lead out of the Application log's
    // key.
    EXPECT_EQ(zembraRegisterSource("..\\System", NULL), -1);
    ASSERT_EQ(zembraRegisterSource(longest.c_str(), NULL), 0);
    EXPECT_EQ(zembraSourceExists(longest.c_str()), 1);
    EXPECT_EQ(zembraDeleteSource(longest.c_str()), 0);

    zembraOpen(NULL, NULL, -2, -1);
    zembraContext* context = zembraOpen("?keep", NULL, -1, -1);
    // The refused source name makes the whole change fail, and the context stays with the
    // debugger.
    EXPECT_EQ(zembraConfigure(context, ("|" + tooLong).c_str(), NULL, -2, -1), nullptr);
    EXPECT_EQ(context->sink, ZEMBRA_SINK_DEBUGGER);
    zembraClose(context);
    zembraCloseDefault();
}

} // namespace
