// Behaviour across processes: the fatal record, and the shared file with its cross-process lock.
#include "trace_files.h"
#include "tracelog/zembra.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

using tracetest::ScratchFolder;

namespace {

// Checks what can only be seen with several processes or several handles on one file. A helper
// program, started from the folder of this test, writes the fatal record and plays the competing
// writers; its exit code and the file left behind are then examined. The lock tests need no second
// process: they open the file a second time, hold a lock through that handle, and measure how long
// a record waits for it.
std::string helper()
{
    return "\"" + tracetest::besideThisProgram("trace_helper.exe") + "\"";
}

TEST(FatalRecord, IsWrittenAndEndsTheProcessWithExitCode3)
{
    ScratchFolder scratch;
    std::string path = scratch.path("fatal.log");
    EXPECT_EQ(tracetest::waitExitCode(tracetest::startProcess(helper() + " fatal \"" + path + "\"")), 3);
    std::vector<std::string> lines = tracetest::recordLines(tracetest::readFile(path));
    ASSERT_EQ(lines.size(), 1u);
    // The message is followed by two blanks, the system's text for error 5, and the code in
    // decimal and hexadecimal.
    EXPECT_EQ(tracetest::withoutStamp(lines[0]), "F0 helper cannot go on (42)  " + tracetest::systemText(5) + "(5=0x5)");
}

TEST(FatalRecord, WithoutFormatDoesNothingAndTheProcessGoesOn)
{
    EXPECT_EQ(tracetest::waitExitCode(tracetest::startProcess(helper() + " fatal-null")), 0);
}

TEST(SharedFile, WritersInSeveralProcessesLoseNoRecord)
{
    ScratchFolder scratch;
    std::string path = scratch.path("shared.log");
    const int perWriter = 150;
    const char* tags[] = {"alpha", "bravo", "charlie"};
    std::vector<HANDLE> writers;
    // All writers are started before the first wait, so that they can compete for the file.
    // Waiting inside this loop would run them one after another and test nothing.
    for (const char* tag : tags)
        writers.push_back(tracetest::startProcess(helper() + " shared \"" + path + "\" " + std::to_string(perWriter) +
                                                  " " + tag));
    for (HANDLE writer : writers)
        EXPECT_EQ(tracetest::waitExitCode(writer), 0);

    std::map<std::string, int> next;
    std::vector<std::string> lines = tracetest::recordLines(tracetest::readFile(path));
    EXPECT_EQ(lines.size(), 3u * perWriter);
    for (const std::string& line : lines) {
        ASSERT_TRUE(tracetest::hasTimeStamp(line)) << line;
        std::string record = tracetest::withoutStamp(line);
        // Index 3 skips "I4 "; the tag runs from there to the next blank.
        size_t blank = record.find(' ', 3);
        ASSERT_NE(blank, std::string::npos) << record;
        // A tag not met before starts at 0 in the map, so each writer's records must count up from
        // 0 without a gap or a repeat, however the writers are interleaved.
        std::string tag = record.substr(3, blank - 3);
        // Each writer's records arrive whole and in its own order.
        EXPECT_EQ(record, "I4 " + tag + " record " + std::to_string(next[tag]) + " of " + std::to_string(perWriter));
        ++next[tag];
    }
    for (const char* tag : tags)
        EXPECT_EQ(next[tag], perWriter) << tag;
}

class SharedFileLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = scratch_.path("locked.log");
        zembraOpen(NULL, NULL, -2, -1);
        context_ = zembraOpen((path_ + "?locked").c_str(), NULL, -1, 5);
        ASSERT_EQ(context_->sink, ZEMBRA_SINK_SHARED_FILE);
        // Another opener of the file holds a range that reaches 4 GB, as any writer would.
        other_ = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                             OPEN_EXISTING, 0, NULL);
        ASSERT_NE(other_, INVALID_HANDLE_VALUE);
        // The range starts at 64 KB and is 0xFFFF0000 bytes long, so it ends exactly at 4 GB.
        // Windows ties such locks to the handle, so this one blocks the context's handle even
        // within one process. The test file stays far below 64 KB and can be read while the lock
        // is held.
        ASSERT_TRUE(LockFile(other_, 0x10000, 0, 0xFFFF0000u, 0));
    }
    void TearDown() override
    {
        // Closing the handle also gives up the lock, which the dropped-record test still holds at
        // this point.
        CloseHandle(other_);
        zembraClose(context_);
        zembraCloseDefault();
    }

    ScratchFolder scratch_;
    std::string path_;
    zembraContext* context_ = nullptr;
    HANDLE other_ = INVALID_HANDLE_VALUE;
};

TEST_F(SharedFileLock, RecordWaitsForALockReleasedWithinItsTries)
{
    std::thread releaser([this] {
        Sleep(2500);
        // The range must match the locked one exactly; Windows does not unlock part of a range.
        UnlockFile(other_, 0x10000, 0, 0xFFFF0000u, 0);
    });
    ULONGLONG start = GetTickCount64();
    zembraInfo(context_, NULL, "after the wait");
    ULONGLONG waited = GetTickCount64() - start;
    releaser.join();
    // The clock starts after the thread does, so the wait measured can be a little under 2500 ms;
    // the bound leaves room for that.
    EXPECT_GE(waited, 2000u);
    EXPECT_NE(tracetest::readFile(path_).find("I4 locked after the wait\r\n"), std::string::npos);
}

TEST_F(SharedFileLock, RecordIsDroppedWhenTheLockStaysTaken)
{
    ULONGLONG start = GetTickCount64();
    SetLastError(77);
    zembraInfo(context_, NULL, "dropped");
    ULONGLONG waited = GetTickCount64() - start;
    // The caller's last error must survive even a failed write, so it is read before other checks
    // could change it.
    EXPECT_EQ(GetLastError(), 77u);
    // The writer must keep trying for at least 8.5 seconds before it gives the record up.
    EXPECT_GE(waited, 8500u);
    EXPECT_EQ(tracetest::readFile(path_), "");
}

} // namespace
