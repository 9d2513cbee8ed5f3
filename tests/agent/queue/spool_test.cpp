// The queue folder on the real file system: naming rule, claims, recovery, retries, the
// delivery-time limit, moves to Sent and Failed, and the POP3 start check.
#include <gtest/gtest.h>

#include <errno.h>
#include <io.h>
#include <string.h>

#include <algorithm>
#include <regex>

#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/file_problems.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"
#include "agent/service/engine.h"
#include "queue_test_support.h"

using namespace queue_test;

namespace {

class SpoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_engine();
        // The folder settings end in a backslash, unlike folder.path(), because file names and
        // search patterns are appended to them directly.
        snprintf(emq_config.queueDir, EMQ_PATH_SIZE, "%s\\", folder.path().c_str());
        snprintf(emq_config.failedDir, EMQ_PATH_SIZE, "%s\\Failed\\", folder.path().c_str());
        snprintf(emq_config.sentDir, EMQ_PATH_SIZE, "%s\\Sent\\", folder.path().c_str());
        make_folder(folder.sub("Failed"));
        make_folder(folder.sub("Sent"));
        make_folder(folder.sub("Log"));
        logPath = folder.sub("Log\\Postrider.log");
        ASSERT_EQ(emq_open_log(logPath.c_str()), 0);
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion may leave sessions held at the gate, so it is
        // opened before the wait. The log is closed only after the wait, as sessions may still
        // write to it.
        if (doubles().gate) SetEvent(doubles().gate);
        EXPECT_TRUE(wait_sessions_idle());
        if (doubles().gate) CloseHandle(doubles().gate);
        doubles().gate = nullptr;
        emq_close_log();
        emq_engine_block = nullptr;
        emq_session_table_term();
    }

    std::string queue(const std::string& name) const { return folder.sub(name); }
    // Failed, Sent and Log lie in this same folder, yet the expected lists never name them: the
    // listing gives files only.
    std::vector<std::string> queued() const { return list_folder(folder.path()); }

    // A free slot filled as the scan fills it for a file of the queue folder.
    SessionSlot* slot_for(const std::string& name, const std::string& base)
    {
        SessionSlot* slot = emq_free_slot();
        slot->kind = EMQ_SESSION_DELIVERY;
        wcsncpy(slot->baseName, wide(base).c_str(), EMQ_BASE_NAME_SIZE - 1);
        wcsncpy(slot->path, wide(queue(name)).c_str(), 299);
        return slot;
    }

    void scan_new_and_retry()
    {
        // The pattern covers both .pqf-new and .pqf-next. A failed assertion here leaves only this
        // helper, and the calling test goes on.
        emq_check_spool(".pqf-n*");
        ASSERT_TRUE(wait_sessions_idle());
    }

    TempFolder folder;
    std::string logPath;
};

// Eight lowercase hex digits and then a 1: the form expected both when the wanted name was taken
// and when no base name was given.
const std::regex kGeneratedNext("^[0-9a-f]{8}1\\.pqf-next$");

// ---- naming rule ----

TEST_F(SpoolTest, UniqueNameTakesTheBaseNameWhenFree)
{
    write_file(queue("a.pqf-new"), "x");
    wchar_t out[EMQ_PATH_SIZE];
    // With emq_rename_op success is 0, and out receives the full path of the new name.
    EXPECT_EQ(emq_unique_name(wide(queue("a.pqf-new")).c_str(), out, emq_config.queueDir, L"a",
                              ".pqf-busy", emq_rename_op),
              0);
    EXPECT_EQ(utf8(out), queue("a.pqf-busy"));
    EXPECT_EQ(queued(), std::vector<std::string>{"a.pqf-busy"});
}

TEST_F(SpoolTest, UniqueNameFallsBackToGeneratedNamesWhenTheNameExists)
{
    write_file(queue("a.pqf-busy"), "x");
    write_file(queue("a.pqf-next"), "old");
    wchar_t out[EMQ_PATH_SIZE];
    // The rename to a.pqf-next meets an existing file, so a generated name is tried next. The
    // older message must survive, which the last check confirms.
    ASSERT_EQ(emq_unique_name(wide(queue("a.pqf-busy")).c_str(), out, emq_config.queueDir, L"a",
                              ".pqf-next", emq_rename_op),
              0);
    // The extra 1 skips the backslash between folder and name.
    std::string name = utf8(out).substr(folder.path().size() + 1);
    EXPECT_TRUE(std::regex_match(name, kGeneratedNext)) << name;
    EXPECT_TRUE(file_exists(utf8(out)));
    EXPECT_TRUE(file_exists(queue("a.pqf-next")));
}

TEST_F(SpoolTest, UniqueNameWithoutBaseNameGeneratesFromTheFirstTry)
{
    wchar_t out[EMQ_PATH_SIZE];
    // Creating needs no source file, so the first argument is null. Here success is an open file
    // descriptor, which the caller has to close.
    intptr_t fd = emq_unique_name(nullptr, out, emq_config.queueDir, nullptr, ".pqf-rcv",
                                  emq_create_op);
    ASSERT_GE(fd, 0);
    std::string name = utf8(out).substr(folder.path().size() + 1);
    EXPECT_TRUE(std::regex_match(name, std::regex("^[0-9a-f]{8}1\\.pqf-rcv$"))) << name;
    // Created exclusively: nobody else may open it while it is held.
    HANDLE other = CreateFileW(out, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    // This open offers read and write sharing, so the refusal comes from the holder, which shares
    // nothing.
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    _close(static_cast<int>(fd));
}

TEST_F(SpoolTest, ExclusiveCreateSkipsAnExistingName)
{
    write_file(queue("m-1.pqf-new"), "taken");
    wchar_t out[EMQ_PATH_SIZE];
    intptr_t fd = emq_unique_name(nullptr, out, emq_config.queueDir, L"m-1", ".pqf-new",
                                  emq_create_op);
    ASSERT_GE(fd, 0);
    _close(static_cast<int>(fd));
    EXPECT_NE(utf8(out), queue("m-1.pqf-new"));
    // Two files: the one that was there before, and the new one under a generated name.
    EXPECT_EQ(queued().size(), 2u);
}

TEST_F(SpoolTest, UniqueNameStopsAtAnErrorOtherThanAnExistingName)
{
    // The old content shows that a failure empties the output name rather than leaving it as it
    // was.
    wchar_t out[EMQ_PATH_SIZE] = L"stale";
    errno = 0;
    EXPECT_EQ(emq_unique_name(wide(queue("missing.pqf-busy")).c_str(), out, emq_config.queueDir,
                              L"missing", ".pqf-next", emq_rename_op),
              -1);
    // Another target name cannot help when the source is missing, so the search ends at this error
    // instead of going on to generated names.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_STREQ(out, L"");
}

int existsCalls = 0;
// Takes the place of the rename or create operation and reports each name as taken, counting the
// tries.
intptr_t always_exists(const wchar_t*, const wchar_t*)
{
    ++existsCalls;
    errno = EEXIST;
    return -1;
}

TEST_F(SpoolTest, UniqueNameGivesUpAfterAThousandGeneratedNames)
{
    wchar_t out[EMQ_PATH_SIZE];
    existsCalls = 0;
    EXPECT_EQ(emq_unique_name(L"x", out, emq_config.queueDir, L"b", ".pqf-next", always_exists),
              -1);
    // One try with the base name "b", then a thousand generated names. The last EEXIST stays in
    // errno for the caller.
    EXPECT_EQ(existsCalls, 1 + 1000);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_STREQ(out, L"");
}

// ---- claims ----

TEST_F(SpoolTest, DueNewFileIsClaimedAndDelivered)
{
    write_file(queue("msg1.pqf-new"), "x");
    scan_new_and_retry();
    ASSERT_EQ(doubles().claimedPaths.size(), 1u);
    // The session is given the path after the claim's rename, not the name the scan found.
    EXPECT_EQ(doubles().claimedPaths[0], queue("msg1.pqf-busy"));
    EXPECT_EQ(doubles().claimedBaseNames[0], "msg1");
    EXPECT_TRUE(queued().empty());   // delivered and deleted
    EXPECT_GE(doubles().wakes, 1);
}

struct StampCase {
    double secondsAhead;
    bool claimed;
};

TEST_F(SpoolTest, FilesStampedInTheFutureWaitUntilDue)
{
    // Files stamped slightly ahead are taken too: 2.5 seconds ahead is claimed and 3.5 is not, so
    // the limit lies between them. Past times are always due in these cases.
    const StampCase cases[] = {{10, false}, {3.5, false}, {2.5, true}, {0, true}, {-3600, true}};
    for (const StampCase& c : cases) {
        reset_doubles();
        for (const char* ext : {".pqf-new", ".pqf-next"}) {
            std::string file = queue(std::string("f") + ext);
            write_file(file, "x");
            set_modified_in(file, c.secondsAhead);
        }
        scan_new_and_retry();
        // Both extensions follow the same time rule, so a due pair gives two deliveries and an
        // early pair none.
        EXPECT_EQ(doubles().deliveries, c.claimed ? 2 : 0) << c.secondsAhead;
        if (!c.claimed) {
            EXPECT_EQ(queued(), (std::vector<std::string>{"f.pqf-new", "f.pqf-next"}));
        }
        // Files that were not due would otherwise still be there for the next case.
        for (const std::string& name : queued()) DeleteFileA(queue(name).c_str());
    }
}

TEST_F(SpoolTest, UnacceptableNamesAreLoggedOnceNotAtEveryScan)
{
    // 47 characters is the longest base name accepted; 48 is refused and the file stays where it
    // is.
    std::string base48(48, 'a');
    std::string base47(47, 'b');
    write_file(queue(base48 + ".pqf-new"), "x");
    write_file(queue(base47 + ".pqf-new"), "x");
    scan_new_and_retry();
    scan_new_and_retry();
    EXPECT_EQ(doubles().deliveries, 1);
    EXPECT_EQ(queued(), std::vector<std::string>{base48 + ".pqf-new"});
    std::string line = "emq_check_spool(): Unacceptable filename: " + base48 + ".pqf-new";
    // Two scans met the refused name, but the log holds a single line.
    EXPECT_EQ(log_messages(logPath), (std::vector<std::string>{line}));
}

TEST_F(SpoolTest, OtherExtensionsAreLeftAlone)
{
    // The first two names fit the wildcard .pqf-n* as well, so the scan must compare the extension
    // itself after the search. D.PQF-NEW shows that the comparison ignores case.
    write_file(queue("a.pqf-nope"), "x");
    write_file(queue("b.pqf-newx"), "x");
    write_file(queue("c.txt"), "x");
    write_file(queue("D.PQF-NEW"), "x");
    scan_new_and_retry();
    EXPECT_EQ(doubles().claimedBaseNames, std::vector<std::string>{"D"});
    EXPECT_EQ(queued(), (std::vector<std::string>{"a.pqf-nope", "b.pqf-newx", "c.txt"}));
    EXPECT_TRUE(read_lines(logPath).empty());
}

TEST_F(SpoolTest, AFullTableLeavesFilesNewUntilASessionEnds)
{
    emq_config.numSession = 2;
    doubles().gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (const char* name : {"a.pqf-new", "b.pqf-new", "c.pqf-new"}) write_file(queue(name), "x");
    // The scan is called without the waiting helper, because the sessions cannot end while the
    // gate is closed.
    emq_check_spool(".pqf-n*");
    EXPECT_EQ(emq_sessions_busy(), 2);
    EXPECT_EQ(emq_free_slot(), nullptr);
    std::vector<std::string> names = queued();
    ASSERT_EQ(names.size(), 3u);
    // Which two files are claimed depends on the order of the folder search, so the test counts
    // the busy names instead of listing them.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.find(".pqf-busy") != std::string::npos; }),
              2);
    SetEvent(doubles().gate);
    ASSERT_TRUE(wait_sessions_idle());
    // Each ending session wakes the loop once. The scan below plays the part of the loop's next
    // pass and finds a free slot for the third file.
    EXPECT_EQ(doubles().wakes, 2);
    scan_new_and_retry();
    EXPECT_EQ(doubles().deliveries, 3);
    EXPECT_TRUE(queued().empty());
}

TEST_F(SpoolTest, StopOrReconfigurationEndsTheScan)
{
    write_file(queue("a.pqf-new"), "x");
    stopRequested = 1;
    scan_new_and_retry();
    // The stop flag is cleared so that the second scan is ended by the reconfiguration flag alone.
    stopRequested = 0;
    reconfigurePending = 1;
    scan_new_and_retry();
    EXPECT_EQ(doubles().deliveries, 0);
    EXPECT_EQ(queued(), std::vector<std::string>{"a.pqf-new"});
}

TEST_F(SpoolTest, TooLongNamesAreRefused)
{
    // The first call has an extension pattern of 16 characters, the second a folder of 233 with
    // its backslash. Either one makes the scan return -1 and log a line.
    EXPECT_EQ(emq_check_spool(".pqf-n*89abcdefg"), -1);
    std::string longDir(232, 'q');
    snprintf(emq_config.queueDir, EMQ_PATH_SIZE, "%s\\", longDir.c_str());
    EXPECT_EQ(emq_check_spool(".pqf-n*"), -1);
    EXPECT_EQ(log_messages(logPath), (std::vector<std::string>{"emq_check_spool() names are too log",
                                                               "emq_check_spool() names are too log"}));
}

TEST_F(SpoolTest, MissingQueueFolderIsLoggedButNoFileIsSilent)
{
    // Finding no file is the normal case and returns 0. A missing folder makes the search fail
    // with Windows error 3, path not found, and that is logged.
    EXPECT_EQ(emq_check_spool(".pqf-busy"), 0);   // no file: silent
    snprintf(emq_config.queueDir, EMQ_PATH_SIZE, "%s\\gone\\", folder.path().c_str());
    EXPECT_EQ(emq_check_spool(".pqf-busy"), -1);
    std::vector<std::string> lines = log_messages(logPath);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "emq_check_spool() FindFirstFile(" + folder.path() +
                            "\\gone\\*.pqf-busy) failed: 3");
}

// ---- recovery and retries ----

TEST_F(SpoolTest, BusyFilesAreRecoveredAsNextWithoutASession)
{
    emq_config.repeatDelay = 600;
    write_file(queue("left.pqf-busy"), "x");
    set_modified_in(queue("left.pqf-busy"), -120);
    EXPECT_EQ(emq_check_spool(".pqf-busy"), 0);
    EXPECT_EQ(emq_sessions_busy(), 0);
    EXPECT_EQ(doubles().deliveries, 0);
    EXPECT_EQ(queued(), std::vector<std::string>{"left.pqf-next"});
    double due = modified_in(queue("left.pqf-next"));
    // The new time counts from the recovery, not from the old stamp: 120 seconds ago plus 600
    // would give 480, outside the tolerance of 5.
    EXPECT_NEAR(due, 600, 5);
    // Not due yet: the next scan leaves it.
    scan_new_and_retry();
    EXPECT_EQ(doubles().deliveries, 0);
}

TEST_F(SpoolTest, SplitFilesLeftUnfinishedAreRemovedOnlyByTheBusyRecovery)
{
    emq_config.repeatDelay = 600;
    write_file(queue("m.pqf-busy"), "x");
    // One part file is empty and the other has content and an upper-case extension. Neither
    // difference matters to the recovery, which removes both.
    write_file(queue("m-1.pqf-part"), "");
    write_file(queue("m-2.PQF-PART"), "HELO x\r\nMAIL FROM:<a@b>\r\n");
    // Never claimed by the scan of new and retried files.
    scan_new_and_retry();
    EXPECT_EQ(doubles().claimedBaseNames, std::vector<std::string>{});
    EXPECT_EQ(queued(), (std::vector<std::string>{"m-1.pqf-part", "m-2.PQF-PART", "m.pqf-busy"}));

    EXPECT_EQ(emq_check_spool(".pqf-busy"), 0);
    EXPECT_EQ(queued(), std::vector<std::string>{"m.pqf-next"});
    std::vector<std::string> lines = log_messages(logPath);
    // The lines are logged in the order in which the folder search returns the files, so they are
    // sorted before the comparison.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SYSTEM: Removed unfinished split file " + queue("m-1.pqf-part"),
                         "SYSTEM: Removed unfinished split file " + queue("m-2.PQF-PART")}));
}

TEST_F(SpoolTest, RetryStampsTheNextAttemptAndRenamesToNext)
{
    // 15 seconds is well past the small allowance for future stamps, so the file is not due again
    // at once.
    emq_config.repeatDelay = 15;
    doubles().deliveryResult = 1;
    write_file(queue("r.pqf-new"), "x");
    scan_new_and_retry();
    EXPECT_EQ(queued(), std::vector<std::string>{"r.pqf-next"});
    EXPECT_NEAR(modified_in(queue("r.pqf-next")), 15, 3);
    EXPECT_EQ(emq_sessions[0].result, 1);
    // After the rename the slot's scratchPath holds the name under which the file now waits.
    EXPECT_EQ(utf8(emq_sessions[0].scratchPath), queue("r.pqf-next"));
}

TEST_F(SpoolTest, RetryOntoAnExistingNextNameGetsAGeneratedName)
{
    write_file(queue("dup.pqf-next"), "older");
    set_modified_in(queue("dup.pqf-next"), 3600);
    write_file(queue("dup.pqf-busy"), "x");
    emq_check_spool(".pqf-busy");
    std::vector<std::string> names = queued();
    // Neither message may replace the other, so two files must remain.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], kGeneratedNext)) << names[0];
    EXPECT_EQ(names[1], "dup.pqf-next");
}

TEST_F(SpoolTest, HugeRetryAndCancelDelaysDoNotWrap)
{
    // 0xFFFFFFFF minutes and hours: far in the future, never "now".
    emq_config.repeatDelay = 0xFFFFFFFFull * 60;
    emq_config.cancelDelay = 0xFFFFFFFFull * 3600;
    write_file(queue("h.pqf-busy"), "x");
    // The file is ten days old, so a cancel limit that had wrapped to a small value would send it
    // to Failed.
    set_modified_in(queue("h.pqf-busy"), -10 * 86400.0);
    emq_check_spool(".pqf-busy");
    EXPECT_EQ(queued(), std::vector<std::string>{"h.pqf-next"});
    EXPECT_GT(modified_in(queue("h.pqf-next")), 86400.0 * 365 * 100);
}

TEST_F(SpoolTest, DeliveryTimeExceededGoesToFailed)
{
    emq_config.cancelDelay = 3600;
    write_file(queue("old.pqf-busy"), "x");
    // The age of 7200 seconds is over the limit of 3600, so recovery gives the file up instead of
    // stamping it for another try. It gets its .pqf-new extension back in Failed.
    set_modified_in(queue("old.pqf-busy"), -7200);   // first claimed two hours ago
    emq_check_spool(".pqf-busy");
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(list_folder(folder.sub("Failed")), std::vector<std::string>{"old.pqf-new"});
    EXPECT_EQ(log_messages(logPath),
              std::vector<std::string>{"File:old FAILURE: Delivery time exceeded."});
}

TEST_F(SpoolTest, FilesStampedNearTheEpochAreNeverGivenUp)
{
    emq_config.cancelDelay = 3600;
    // The start of 1970 as a Windows file time, which counts 100 ns units from 1601. One second is
    // therefore 10000000 units.
    const unsigned long long epoch = 116444736000000000ULL;
    const struct {
        unsigned long long secondsAfterEpoch;
        bool givenUp;
    } cases[] = {{86400, false}, {359999, false}, {360000, true}, {400000, true}};
    for (const auto& c : cases) {
        write_file(queue("e.pqf-busy"), "x");
        set_modified_at(queue("e.pqf-busy"), epoch + c.secondsAfterEpoch * 10000000ULL);
        emq_check_spool(".pqf-busy");
        EXPECT_EQ(list_folder(folder.sub("Failed")).size(), c.givenUp ? 1u : 0u)
            << c.secondsAfterEpoch;
        // Failed is emptied by removing and making it again, and the files kept for a retry are
        // deleted below, so each case starts clean.
        remove_tree(folder.sub("Failed"));
        make_folder(folder.sub("Failed"));
        for (const std::string& name : queued()) DeleteFileA(queue(name).c_str());
    }
}

// ---- finishing ----

TEST_F(SpoolTest, OutcomesMoveTheFileToItsNextState)
{
    // deleteOnSuccess matters only for result 0: the file is deleted or kept in Sent. With -1 it
    // goes to Failed under either setting.
    const struct {
        int result;
        int deleteOnSuccess;
        const char* sent;
        const char* failed;
    } cases[] = {
        {0, 1, nullptr, nullptr},
        {0, 0, "s.pqf-new", nullptr},
        {-1, 1, nullptr, "s.pqf-new"},
        {-1, 0, nullptr, "s.pqf-new"},
    };
    for (const auto& c : cases) {
        emq_config.deleteOnSuccess = c.deleteOnSuccess;
        write_file(queue("s.pqf-busy"), "x");
        SessionSlot* slot = slot_for("s.pqf-busy", "s");
        emq_finish_file(slot, nullptr, c.result);
        EXPECT_EQ(slot->result, c.result);
        EXPECT_TRUE(queued().empty());
        std::vector<std::string> sent = list_folder(folder.sub("Sent"));
        std::vector<std::string> failed = list_folder(folder.sub("Failed"));
        EXPECT_EQ(sent, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
        EXPECT_EQ(failed, c.failed ? std::vector<std::string>{c.failed} : std::vector<std::string>{});
        for (const std::string& n : sent) DeleteFileA((folder.sub("Sent\\") + n).c_str());
        for (const std::string& n : failed) DeleteFileA((folder.sub("Failed\\") + n).c_str());
    }
    // Moves and deletions that succeed write nothing to the log.
    EXPECT_TRUE(read_lines(logPath).empty());
}

TEST_F(SpoolTest, SentNameCollisionGetsAGeneratedName)
{
    emq_config.deleteOnSuccess = 0;
    write_file(folder.sub("Sent\\s.pqf-new"), "earlier");
    write_file(queue("s.pqf-busy"), "x");
    emq_finish_file(slot_for("s.pqf-busy", "s"), nullptr, 0);
    std::vector<std::string> sent = list_folder(folder.sub("Sent"));
    ASSERT_EQ(sent.size(), 2u);
    // Hex digits sort before "s", so the generated name is the first of the two.
    EXPECT_TRUE(std::regex_match(sent[0], std::regex("^[0-9a-f]{8}1\\.pqf-new$"))) << sent[0];
}

TEST_F(SpoolTest, FailedMoveToFailedKeepsTheMessageForTheNextRecovery)
{
    // Without the folder the move fails with ENOENT, which is the 2 in the log line.
    remove_tree(folder.sub("Failed"));
    write_file(queue("keep.pqf-busy"), "precious");
    SessionSlot* slot = slot_for("keep.pqf-busy", "keep");
    emq_finish_file(slot, nullptr, -1);
    EXPECT_EQ(slot->result, -1);
    // The message was not delivered, so it must not be lost: it stays busy, where the recovery
    // scan finds it.
    EXPECT_EQ(queued(), std::vector<std::string>{"keep.pqf-busy"});
    EXPECT_EQ(log_messages(logPath),
              std::vector<std::string>{"File:keep SYSTEM: move to " + folder.path() +
                                       "\\Failed\\ FAILED: 2:" + strerror(ENOENT)});
    // The next recovery takes it up as one to be tried again.
    emq_check_spool(".pqf-busy");
    EXPECT_EQ(queued(), std::vector<std::string>{"keep.pqf-next"});
}

TEST_F(SpoolTest, FailedMoveToSentDeletesTheDeliveredMessage)
{
    emq_config.deleteOnSuccess = 0;
    remove_tree(folder.sub("Sent"));
    write_file(queue("d.pqf-busy"), "x");
    emq_finish_file(slot_for("d.pqf-busy", "d"), nullptr, 0);
    // Unlike a failed message, this one has been delivered. Left as .pqf-busy it would be
    // recovered as .pqf-next and sent a second time.
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(log_messages(logPath),
              std::vector<std::string>{"File:d SYSTEM: move to " + folder.path() +
                                       "\\Sent\\ FAILED: 2:" + strerror(ENOENT)});
}

TEST_F(SpoolTest, FileHeldByAnotherOpenerStaysBusyWhenTheRenameFails)
{
    write_file(queue("held.pqf-busy"), "x");
    // The handle does not share delete access, and Windows then refuses to rename or delete the
    // file until it is closed.
    HANDLE held = CreateFileA(queue("held.pqf-busy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    emq_finish_file(slot_for("held.pqf-busy", "held"), nullptr, 1);
    CloseHandle(held);
    EXPECT_EQ(queued(), std::vector<std::string>{"held.pqf-busy"});
    std::vector<std::string> lines = log_messages(logPath);
    ASSERT_FALSE(lines.empty());
    // Just the last line is compared, so anything logged before the rename does not matter. 13 is
    // EACCES.
    EXPECT_EQ(lines.back(), std::string("File:held SYSTEM: rename()->.pqf-next FAILED: 13:") +
                                strerror(EACCES));
}

TEST_F(SpoolTest, DeleteFailureIsLogged)
{
    write_file(queue("del.pqf-busy"), "x");
    HANDLE held = CreateFileA(queue("del.pqf-busy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    emq_finish_file(slot_for("del.pqf-busy", "del"), nullptr, 0);
    CloseHandle(held);
    // The delivered file then tries Sent and a name set aside, both refused while it is held.
    std::string denied = std::string("13:") + strerror(EACCES);
    // The order of the lines is the order of the attempts. Neither scan pattern used here matches
    // .pqf-done, so a file set aside under that name would not be sent again.
    EXPECT_EQ(log_messages(logPath),
              (std::vector<std::string>{
                  "File:del SYSTEM: remove FAILED: " + denied,
                  "File:del SYSTEM: move to " + folder.path() + "\\Sent\\ FAILED: " + denied,
                  "File:del SYSTEM: rename()->.pqf-done FAILED: " + denied}));
}

TEST_F(SpoolTest, Pop3SlotOnlyStoresTheResult)
{
    write_file(queue("p.pqf-busy"), "x");
    SessionSlot* slot = slot_for("p.pqf-busy", "p");
    // The slot still holds the path of a real file, which a delivery slot would move to Failed for
    // -1. For a POP3 slot the file must stay untouched.
    slot->kind = EMQ_SESSION_POP3;
    emq_finish_file(slot, nullptr, -1);
    EXPECT_EQ(slot->result, -1);
    EXPECT_EQ(queued(), std::vector<std::string>{"p.pqf-busy"});
}

// ---- POP3 start check ----

TEST_F(SpoolTest, Pop3PollStartsOncePerPeriod)
{
    emq_config.pop3PollPeriod = 600;
    // 601 seconds ago, just over the period of 600. Tick arithmetic is unsigned, so the difference
    // is right even if the machine has been up for less than that.
    lastPop3Start = GetTickCount() - 601000;
    doubles().gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    emq_check_spool(".pqf-n*");
    EXPECT_EQ(pop3Running, 1);
    // The gate still holds the first poll, so this scan sees it running and must not start
    // another.
    emq_check_spool(".pqf-n*");   // one poll at a time
    SetEvent(doubles().gate);
    ASSERT_TRUE(wait_sessions_idle());
    EXPECT_EQ(doubles().pop3Polls, 1);
    EXPECT_EQ(pop3Running, 0);
    // The start of the poll renewed this time, so the next scan finds the period not yet over.
    EXPECT_LE(GetTickCount() - lastPop3Start, 20000u);
    emq_check_spool(".pqf-n*");   // the period has not passed again
    ASSERT_TRUE(wait_sessions_idle());
    EXPECT_EQ(doubles().pop3Polls, 1);
    EXPECT_EQ(emq_sessions[0].kind, EMQ_SESSION_POP3);
    EXPECT_EQ(emq_sessions[0].result, 2);
}

TEST_F(SpoolTest, Pop3PollWaitsForTheFolderSearchFailureToo)
{
    emq_config.pop3PollPeriod = 60;
    lastPop3Start = GetTickCount() - 61000;
    snprintf(emq_config.queueDir, EMQ_PATH_SIZE, "%s\\gone\\", folder.path().c_str());
    emq_check_spool(".pqf-n*");
    ASSERT_TRUE(wait_sessions_idle());
    // The search fails because the folder is missing, but the poll is started all the same: it
    // does not depend on the queue folder.
    EXPECT_EQ(doubles().pop3Polls, 1);
}

TEST_F(SpoolTest, NoPop3PollWhilePollingIsOff)
{
    // The last start is an hour back, so any period up to that would be over. With the default
    // settings no poll starts.
    lastPop3Start = GetTickCount() - 3600000;
    scan_new_and_retry();
    EXPECT_EQ(doubles().pop3Polls, 0);
}

}  // namespace
