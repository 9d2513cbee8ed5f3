// The activity log file: open and close rules, threshold, the File/From/To fields, and a log
// truncated by another process while the agent writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>

#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "queue_test_support.h"

using namespace queue_test;

namespace {

// Logs through emq_log into a real file in a temporary folder and compares what is read back from
// it. SetUp prepares the session table and the default settings, then makes the Log folder and
// opens the log there; TearDown closes the log before it ends the session table. The log in use
// and emq_config are shared by the whole process, so a threshold changed by one test is put back
// by the next SetUp.
class ActivityLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        emq_session_table_init();
        emq_config_defaults();
        // Opening a log does not make its folder (AFailedOpenKeepsTheLogInUse relies on that), so
        // it has to exist first.
        make_folder(folder.sub("Log"));
        logPath = folder.sub("Log\\Postrider.log");
        ASSERT_EQ(emq_open_log(logPath.c_str()), 0);
    }
    void TearDown() override
    {
        emq_close_log();
        emq_session_table_term();
    }

    TempFolder folder;
    std::string logPath;
};

TEST_F(ActivityLogTest, LinesEndInCrLfAndCarryNoFieldsWithoutASlot)
{
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "Read Config <%s> error", "Path");
    emq_log(nullptr, nullptr, EMQ_LOG_SUCCESS, "SUCCESS Requeued as %s", "q\\a.pqf-new");
    std::vector<std::string> lines = read_lines(logPath);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(log_messages(logPath),
              (std::vector<std::string>{"Read Config <Path> error", "SUCCESS Requeued as q\\a.pqf-new"}));
}

TEST_F(ActivityLogTest, ThresholdThreeDropsSuccessLines)
{
    // The default threshold is 4, with which success lines are written. At 3 EMQ_LOG_SUCCESS is
    // shut out while EMQ_LOG_RETRY still passes.
    emq_config.logThreshold = 3;
    emq_log(nullptr, nullptr, EMQ_LOG_SUCCESS, "SUCCESS: Sending to %s [%s]: %s", "h", "", "250");
    emq_log(nullptr, nullptr, EMQ_LOG_RETRY, "FAILURE: Delivery time exceeded.");
    EXPECT_EQ(log_messages(logPath), std::vector<std::string>{"FAILURE: Delivery time exceeded."});
}

TEST_F(ActivityLogTest, SlotAndTransactionFields)
{
    SessionSlot slot = {};
    wcscpy(slot.baseName, L"m42");
    // The transaction's sender is the fallback for From; an address in the slot's senderText comes
    // first.
    SmtpTransaction one = {"env@sender.example", "rcpt@dest.example"};
    SmtpTransaction many = {"env@sender.example", "**@last.example"};
    SmtpTransaction bare = {nullptr, nullptr};

    snprintf(slot.senderText, sizeof slot.senderText, "%s", "\"Jane\" <jane@from.example>");
    emq_log(&slot, &one, EMQ_LOG_SUCCESS, "a");
    EXPECT_STREQ(slot.senderText, "jane@from.example");   // reduced in place
    slot.senderText[0] = '\0';
    emq_log(&slot, &many, EMQ_LOG_SUCCESS, "b");
    snprintf(slot.senderText, sizeof slot.senderText, "%s", "no address here");
    emq_log(&slot, &one, EMQ_LOG_SUCCESS, "c");
    // The slot has no usable sender text by now, so null addresses leave out From and To. File
    // comes from the slot and stays.
    emq_log(&slot, &bare, EMQ_LOG_SUCCESS, "d");
    emq_log(&slot, nullptr, EMQ_LOG_SUCCESS, "e");

    EXPECT_EQ(log_messages(logPath),
              (std::vector<std::string>{
                  "File:m42 From:<jane@from.example> To:<rcpt@dest.example> a",
                  "File:m42 From:<env@sender.example> To:<**@last.example> b",
                  "File:m42 From:<env@sender.example> To:<rcpt@dest.example> c",
                  "File:m42 d",
                  "File:m42 e",
              }));
}

TEST_F(ActivityLogTest, NothingIsWrittenOnceClosed)
{
    // TearDown calls emq_close_log again after this, so the test also closes a log that is already
    // closed.
    emq_close_log();
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "lost");
    EXPECT_TRUE(read_lines(logPath).empty());
}

TEST_F(ActivityLogTest, AFailedOpenKeepsTheLogInUse)
{
    // The failed open must not give up the log in use: the next line has to land in the file SetUp
    // opened.
    EXPECT_EQ(emq_open_log(folder.sub("NoLogFolder\\Postrider.log").c_str()), -1);
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "still here");
    EXPECT_EQ(log_messages(logPath), std::vector<std::string>{"still here"});
}

TEST_F(ActivityLogTest, ReopeningSwitchesToTheNewFile)
{
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "first");
    make_folder(folder.sub("Other"));
    std::string other = folder.sub("Other\\Postrider.log");
    // There is no close in between: opening a second log switches over by itself, and the first
    // file keeps its line.
    ASSERT_EQ(emq_open_log(other.c_str()), 0);
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "second");
    EXPECT_EQ(log_messages(logPath), std::vector<std::string>{"first"});
    EXPECT_EQ(log_messages(other), std::vector<std::string>{"second"});
}

TEST_F(ActivityLogTest, TruncatedByAReaderLaterLinesStartTheFile)
{
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "a rather long line that fills the file a bit");
    // _SH_DENYNO lets this second descriptor open the file while the agent still holds it, as a
    // log reader in another process would.
    int fd = _sopen(logPath.c_str(), _O_RDWR | _O_BINARY, _SH_DENYNO);
    ASSERT_GE(fd, 0);
    // The file is now 0 bytes long. A writer that went on at its old offset would put a gap of
    // zeros before "after", so the line has to start at the new end of the file.
    ASSERT_EQ(_chsize(fd, 0), 0);
    _close(fd);
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "after");
    EXPECT_EQ(log_messages(logPath), std::vector<std::string>{"after"});
}

TEST_F(ActivityLogTest, LinesOfManyThreadsNeverMix)
{
    const int threads = 8, perThread = 50;
    std::vector<HANDLE> handles;
    for (int t = 0; t < threads; ++t) {
        handles.push_back(CreateThread(
            nullptr, 0,
            [](void* arg) -> DWORD {
                // The thread number travels inside the pointer argument, because a lambda must
                // capture nothing to convert to a thread function. perThread needs no capture,
                // being a constant.
                int id = static_cast<int>(reinterpret_cast<intptr_t>(arg));
                for (int i = 0; i < perThread; ++i)
                    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "thread %d line %d end", id, i);
                return 0;
            },
            reinterpret_cast<void*>(static_cast<intptr_t>(t)), 0, nullptr));
    }
    // The log is read back after this wait for all eight threads, which is bounded at 30 seconds.
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, 30000);
    for (HANDLE h : handles) CloseHandle(h);
    std::vector<std::string> messages = log_messages(logPath);
    // 8 threads with 50 lines make 400 messages; a lost, split or glued line changes the count.
    ASSERT_EQ(messages.size(), static_cast<size_t>(threads * perThread));
    // The last " end" has to be the final 4 characters, so a line cut short or followed by a piece
    // of another fails here. Two whole lines run together would pass, but the count above catches
    // them.
    for (const std::string& m : messages) EXPECT_EQ(m.rfind(" end"), m.size() - 4) << m;
}

}  // namespace
