// Queue files of any name the file system holds (characters outside the ANSI code page, paths
// past 260 characters), delivered files that resist their delete, and problems that are logged
// once instead of at every pass.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/file_problems.h"
#include "agent/queue/queue_names.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"
#include "agent/service/engine.h"
#include "queue_test_support.h"

using namespace queue_test;

namespace {

// The five ASCII characters in front come through the conversion to the ANSI code page unchanged,
// which the log test relies on.
const char kCjkBase[] = "mail-\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";   // mail-日本語

// Each test gets a queue folder of its own, an open log beside it and a freshly reset engine.
// Tests put files in, run scans and then compare folder listings, the doubles' records and the
// log. The listings are expected empty while Sent, Failed and Log stand in the queue folder, so
// the tests count on list_folder leaving folders out.
class QueueNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This has to come before use_queue(): it puts the configuration back to its defaults,
        // which would undo the folders set there.
        reset_engine();
        use_queue(folder.path());
        make_folder(folder.sub("Log"));
        logPath = folder.sub("Log\\Postrider.log");
        ASSERT_EQ(emq_open_log(logPath.c_str()), 0);
    }
    void TearDown() override
    {
        // Sessions write to the log and hold slots of the table, so they must end before either is
        // closed. EXPECT rather than ASSERT lets the rest of the teardown run even when the wait
        // fails.
        EXPECT_TRUE(wait_sessions_idle());
        emq_close_log();
        emq_engine_block = nullptr;
        emq_session_table_term();
    }

    // Makes `dir` (without its '\') the queue folder, with its Sent and Failed folders.
    void use_queue(const std::string& dir)
    {
        // queueDir has no '\' at its end, while the three configured folders each carry one. A
        // test may call this again to move the queue elsewhere; logPath stays where SetUp put it.
        queueDir = dir;
        snprintf(emq_config.queueDir, EMQ_PATH_SIZE, "%s\\", dir.c_str());
        snprintf(emq_config.failedDir, EMQ_PATH_SIZE, "%s\\Failed\\", dir.c_str());
        snprintf(emq_config.sentDir, EMQ_PATH_SIZE, "%s\\Sent\\", dir.c_str());
        make_folder(dir + "\\Failed");
        make_folder(dir + "\\Sent");
    }

    std::string queue(const std::string& name) const { return queueDir + "\\" + name; }
    std::vector<std::string> queued() const { return list_folder(queueDir); }
    std::vector<std::string> sent() const { return list_folder(queueDir + "\\Sent"); }

    // Writes a file of any name through the long-path form.
    void put(const std::string& name, const std::string& content = "x")
    {
        // The prefix lifts the 260-character limit, but the system then takes the path literally,
        // so it must be absolute and use only '\'.
        std::wstring path = L"\\\\?\\" + wide(queue(name));
        // CREATE_NEW fails if the name is already there, so a file left over from an earlier round
        // shows up as a failure instead of being overwritten.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
    }

    void scan()
    {
        // The pattern fits .pqf-new and .pqf-next, but neither .pqf-busy nor .pqf-done. Waiting
        // for the sessions lets a test look at folders, log and counts as soon as this returns.
        emq_check_spool(".pqf-n*");
        ASSERT_TRUE(wait_sessions_idle());
    }

    // A free slot filled as the scan fills it for a busy file of the queue folder.
    SessionSlot* busy_slot(const std::string& base)
    {
        SessionSlot* slot = emq_free_slot();
        slot->kind = EMQ_SESSION_DELIVERY;
        // wcsncpy fills the rest with zeros for a shorter name but adds no terminator when the
        // name takes up the whole count, so keep names here short.
        wcsncpy(slot->baseName, wide(base).c_str(), EMQ_BASE_NAME_SIZE - 1);
        wcsncpy(slot->path, wide(queue(base + ".pqf-busy")).c_str(), 299);
        return slot;
    }

    // Opens a queue file as another program would that keeps it open: reading and writing
    // shared, its delete and rename not.
    HANDLE hold(const std::string& name)
    {
        // Without FILE_SHARE_DELETE a rename or delete by anyone else meets a sharing violation,
        // which the log shows as error 13. The caller must close the handle, or the file stays
        // stuck.
        return CreateFileW(wide(queue(name)).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    // The lines of the log that hold `text`.
    size_t lines_with(const std::string& text)
    {
        // Counts lines, not occurrences, and `text` may stand anywhere in the line, so a prefix of
        // a message is enough.
        size_t n = 0;
        for (const std::string& line : log_messages(logPath))
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    // Its destructor removes the whole tree after TearDown has run, when the log inside it is
    // already closed.
    TempFolder folder;
    std::string queueDir;
    std::string logPath;
};

// A name as the platform converts it to the ANSI code page, best fit.
std::string log_form(const std::string& name)
{
    // The result depends on the machine's code page, so expected log lines are built with this and
    // not written out. The length of -1 makes the call convert the terminator too.
    char out[EMQ_LOG_NAME_SIZE] = "";
    WideCharToMultiByte(CP_ACP, 0, wide(name).c_str(), -1, out, sizeof out, nullptr, nullptr);
    return out;
}

// ---- names outside the ANSI code page, paths past 260 characters ----

TEST_F(QueueNamesTest, ANameOutsideTheCodePageIsClaimedDeliveredAndFiledUnderItsOwnName)
{
    // With deletion off a delivered file ends in Sent, where its final name can be checked: it is
    // claimed as .pqf-busy but filed under the .pqf-new it arrived with.
    emq_config.deleteOnSuccess = 0;
    std::string name = std::string(kCjkBase) + ".pqf-new";
    put(name);
    scan();
    ASSERT_EQ(doubles().claimedBaseNames, std::vector<std::string>{kCjkBase});
    EXPECT_EQ(doubles().claimedPaths[0], queue(std::string(kCjkBase) + ".pqf-busy"));
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(sent(), std::vector<std::string>{name});
    EXPECT_TRUE(read_lines(logPath).empty());
    scan();
    EXPECT_EQ(doubles().deliveries, 1);
}

TEST_F(QueueNamesTest, LogLinesCarryTheNameInTheLogsCodePage)
{
    // A result of -1 sends the file to Failed. With that folder gone the move fails, and this
    // yields a log line holding the name.
    doubles().deliveryResult = -1;
    ASSERT_TRUE(RemoveDirectoryA((queueDir + "\\Failed").c_str()));   // the move is logged
    std::string base = std::string(kCjkBase);
    put(base + ".pqf-new");
    scan();
    EXPECT_EQ(log_messages(logPath),
              std::vector<std::string>{"File:" + log_form(base) + " SYSTEM: move to " + queueDir +
                                       "\\Failed\\ FAILED: 2:No such file or directory"});
    // Guards against an empty or cut conversion, which would make the comparison above prove
    // little: something must follow "mail-", whatever the code page substitutes.
    EXPECT_EQ(log_form(base).substr(0, 5), "mail-");
    EXPECT_GT(log_form(base).size(), 5u);
}

// One delivery from a deep queue folder: the length of the base name, the result the session
// reports, and the place and extension the file must end with. The longest base here is 47
// characters; 48 is refused in a later test.
struct LongCase {
    size_t baseLength;
    int result;
    const char* folder;        // where the file ends: "Sent", "Failed" or "" (the queue)
    const char* extension;
};

TEST_F(QueueNamesTest, PathsPast260CharactersAreClaimedRetriedAndFiled)
{
    // The queue folder at the longest the scan takes: 231 characters, then its '\'.
    std::string dir = folder.path() + "\\";
    // Each pass adds 31 characters, so a start below 200 ends between 200 and 230 and leaves room
    // for one to 31 'e's. From 199, for instance, one pass gives 230 and a single 'e' completes
    // 231. Each level is created before the next is appended.
    while (dir.size() < 200) {
        dir += std::string(30, 'd');
        make_folder(dir);
        dir += "\\";
    }
    dir += std::string(231 - dir.size(), 'e');
    ASSERT_EQ(dir.size(), 231u);
    make_folder(dir);
    use_queue(dir);
    emq_config.deleteOnSuccess = 0;
    const LongCase cases[] = {
        {47, 0, "Sent", ".pqf-new"},
        {20, 0, "Sent", ".pqf-new"},
        {47, -1, "Failed", ".pqf-new"},
        {30, 1, "", ".pqf-next"},
    };
    for (const LongCase& c : cases) {
        // Clears the claims of the case before. It also sets the delivery result back to 0, so the
        // case's own result has to be set after it.
        reset_doubles();
        doubles().deliveryResult = c.result;
        // Results -1, 0 and 1 give names of 'a', 'b' and 'c'.
        std::string base(c.baseLength, static_cast<char>('a' + c.result + 1));
        // Even the shortest base passes the limit: 231 + 1 + 20 + 9 for ".pqf-busy" is 261.
        ASSERT_GT(queue(base + ".pqf-busy").size(), 260u);
        put(base + ".pqf-new");
        scan();
        EXPECT_EQ(doubles().claimedBaseNames, std::vector<std::string>{base}) << c.baseLength;
        std::string where = c.folder[0] ? queueDir + "\\" + c.folder : queueDir;
        EXPECT_EQ(list_folder(where), std::vector<std::string>{base + c.extension}) << c.baseLength;
        // A file to be retried stays in the queue folder, so only filed ones must leave it empty.
        if (c.folder[0]) {
            EXPECT_TRUE(queued().empty()) << c.baseLength;
        }
        // Each case expects exactly one file in its folder, so the file goes before the next case;
        // two cases share Sent.
        for (const std::string& name : list_folder(where))
            DeleteFileW((L"\\\\?\\" + wide(where + "\\" + name)).c_str());
    }
    EXPECT_TRUE(read_lines(logPath).empty());
}

TEST_F(QueueNamesTest, LongPathFormIsUsedOnlyPastMaxPath)
{
    wchar_t out[EMQ_LONG_PATH_SIZE];
    std::wstring shortPath = L"C:\\queue\\a.pqf-new";
    // This compares pointers: a short path must come back as the caller's own string, not as a
    // copy in `out`.
    EXPECT_EQ(emq_long_path(shortPath.c_str(), out, EMQ_LONG_PATH_SIZE), shortPath.c_str());
    std::wstring longPath = L"C:\\" + std::wstring(250, L'q') + L"\\a.pqf-busy";
    EXPECT_EQ(std::wstring(emq_long_path(longPath.c_str(), out, EMQ_LONG_PATH_SIZE)),
              L"\\\\?\\" + longPath);
    std::wstring share = L"\\\\host\\share\\" + std::wstring(250, L'q') + L"\\a.pqf-busy";
    EXPECT_EQ(std::wstring(emq_long_path(share.c_str(), out, EMQ_LONG_PATH_SIZE)),
              L"\\\\?\\UNC\\" + share.substr(2));
}

// ---- one line per problem ----

TEST_F(QueueNamesTest, AnUnacceptableNameIsLoggedOnceAndAgainWhenPutBack)
{
    // One character more than the longest base name accepted above.
    std::string bad = std::string(48, 'u') + ".pqf-new";
    std::string line = "emq_check_spool(): Unacceptable filename: " + bad;
    put(bad);
    for (int i = 0; i < 3; ++i) scan();
    EXPECT_EQ(lines_with(line), 1u);
    // Gone and put back: a new file, logged again.
    ASSERT_TRUE(DeleteFileA(queue(bad).c_str()));
    // This pass has to see the folder without the file; only then does the same name count as new
    // and get its second line. The two passes after the file returns add one line between them.
    scan();
    put(bad);
    scan();
    scan();
    EXPECT_EQ(lines_with(line), 2u);
}

TEST_F(QueueNamesTest, ABusyFileThatCannotBeRenamedIsLoggedOncePerProblem)
{
    emq_config.repeatDelay = 600;
    put("held.pqf-busy");
    HANDLE other = hold("held.pqf-busy");
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(emq_check_spool(".pqf-busy"), 0);
    EXPECT_EQ(queued(), std::vector<std::string>{"held.pqf-busy"});
    // Three passes met the same refusal and left one line. The rename that succeeds once the
    // handle is closed adds none, so the log still holds a single line at the end.
    EXPECT_EQ(lines_with("File:held SYSTEM: rename()->.pqf-next FAILED: 13:"), 1u);
    CloseHandle(other);
    EXPECT_EQ(emq_check_spool(".pqf-busy"), 0);
    EXPECT_EQ(queued(), std::vector<std::string>{"held.pqf-next"});
    EXPECT_EQ(read_lines(logPath).size(), 1u);
}

TEST_F(QueueNamesTest, AnExpiredBusyFileThatCannotBeMovedToFailedIsLoggedOnce)
{
    // The file is made two hours old against a limit of one hour, so each pass finds it expired.
    // Three passes still leave just two lines, one for the expiry and one for the failed move.
    emq_config.cancelDelay = 3600;
    ASSERT_TRUE(RemoveDirectoryA((queueDir + "\\Failed").c_str()));
    put("old.pqf-busy");
    set_modified_in(queue("old.pqf-busy"), -7200);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(emq_check_spool(".pqf-busy"), 0);
    EXPECT_EQ(queued(), std::vector<std::string>{"old.pqf-busy"});
    EXPECT_EQ(log_messages(logPath),
              (std::vector<std::string>{"File:old FAILURE: Delivery time exceeded.",
                                        "File:old SYSTEM: move to " + queueDir +
                                            "\\Failed\\ FAILED: 2:No such file or directory"}));
}

// ---- a delivered file never goes back to the queue ----

TEST_F(QueueNamesTest, AReadOnlyDeliveredFileIsDeletedOrFiled)
{
    // The order matters: deletion first leaves Sent empty, whereas a file filed in the first round
    // would still be there when the second expects none.
    for (int deleteOnSuccess : {1, 0}) {
        emq_config.deleteOnSuccess = deleteOnSuccess;
        put("ro.pqf-new");
        // Windows refuses to delete a file with this attribute, so a plain delete would leave the
        // delivered file behind.
        ASSERT_TRUE(SetFileAttributesA(queue("ro.pqf-new").c_str(), FILE_ATTRIBUTE_READONLY));
        scan();
        EXPECT_EQ(doubles().deliveries, 1) << deleteOnSuccess;
        EXPECT_TRUE(queued().empty()) << deleteOnSuccess;
        EXPECT_EQ(sent(), deleteOnSuccess ? std::vector<std::string>{}
                                          : std::vector<std::string>{"ro.pqf-new"});
        EXPECT_TRUE(read_lines(logPath).empty()) << deleteOnSuccess;
        reset_doubles();
    }
}

TEST_F(QueueNamesTest, AReadOnlyDeliveredFileWhoseMoveToSentFailsIsDeleted)
{
    emq_config.deleteOnSuccess = 0;
    ASSERT_TRUE(RemoveDirectoryA((queueDir + "\\Sent").c_str()));
    put("ro.pqf-new");
    ASSERT_TRUE(SetFileAttributesA(queue("ro.pqf-new").c_str(), FILE_ATTRIBUTE_READONLY));
    scan();
    EXPECT_TRUE(queued().empty());
    // A recovery pass and another scan give the file every chance to come back; the delivery count
    // must stay at 1.
    ASSERT_TRUE(emq_check_spool(".pqf-busy") == 0 && wait_sessions_idle());
    scan();
    EXPECT_EQ(doubles().deliveries, 1);
    EXPECT_EQ(log_messages(logPath),
              std::vector<std::string>{"File:ro SYSTEM: move to " + queueDir +
                                       "\\Sent\\ FAILED: 2:No such file or directory"});
}

TEST_F(QueueNamesTest, ADeliveredFileThatCannotBeDeletedIsFiledInSentOrKeptAside)
{
    // A folder of that name stands for a file the system will not delete: it can only be
    // renamed, and with Sent gone only within the queue folder.
    ASSERT_TRUE(RemoveDirectoryA((queueDir + "\\Sent").c_str()));
    make_folder(queue("kept.pqf-busy"));
    // Result 0 takes the ways out in turn, as the three log lines show: delete, move to Sent, then
    // rename to .pqf-done in the queue folder.
    emq_finish_file(busy_slot("kept"), nullptr, 0);
    EXPECT_TRUE(file_exists(queue("kept.pqf-done")));
    EXPECT_FALSE(file_exists(queue("kept.pqf-busy")));
    std::vector<std::string> lines = log_messages(logPath);
    ASSERT_EQ(lines.size(), 3u);
    // Only the first 32 characters are compared, which leaves out the error number and text after
    // "FAILED:".
    EXPECT_EQ(lines[0].substr(0, 32), "File:kept SYSTEM: remove FAILED:");
    EXPECT_EQ(lines[1], "File:kept SYSTEM: move to " + queueDir +
                            "\\Sent\\ FAILED: 2:No such file or directory");
    EXPECT_EQ(lines[2], "File:kept SYSTEM: Delivered file kept as " + queue("kept.pqf-done"));
    // No scan or recovery takes it.
    EXPECT_EQ(emq_check_spool(".pqf-busy"), 0);
    scan();
    EXPECT_EQ(doubles().deliveries, 0);
    EXPECT_TRUE(file_exists(queue("kept.pqf-done")));
    RemoveDirectoryA(queue("kept.pqf-done").c_str());
}

TEST_F(QueueNamesTest, ADeliveredFileHeldOpenIsNeverQueuedAgain)
{
    emq_config.repeatDelay = 600;
    put("held.pqf-busy");
    HANDLE other = hold("held.pqf-busy");
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    emq_finish_file(busy_slot("held"), nullptr, 0);
    size_t lines = read_lines(logPath).size();
    // The rename to .pqf-done fails here as well, so the file keeps its .pqf-busy name, the very
    // one that recovery passes look for.
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(lines_with("File:held SYSTEM: rename()->.pqf-done FAILED: 13:"), 1u);
    // The recovery passes file it instead of queuing it again, quietly while nothing changes.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(emq_check_spool(".pqf-busy"), 0);
    EXPECT_EQ(queued(), std::vector<std::string>{"held.pqf-busy"});
    EXPECT_EQ(read_lines(logPath).size(), lines);
    CloseHandle(other);
    EXPECT_EQ(emq_check_spool(".pqf-busy"), 0);
    // Once the handle is closed a single pass clears the file from the queue, with no delivery and
    // no further log line.
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(doubles().deliveries, 0);
    EXPECT_EQ(read_lines(logPath).size(), lines);
}

}  // namespace
