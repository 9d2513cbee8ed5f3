// The open log file: binary reads at offsets, update mode or read-only where update is refused,
// truncation, and the C library's error numbers.
#include <gtest/gtest.h>

#include <errno.h>
#include <share.h>
#include <windows.h>
#include <winioctl.h>

#include <string>

#include "logreader/log_file.h"
#include "test_files.h"

namespace {

// Gives each test a folder under the temp directory, named by process id, and the path of a log in
// it in two forms: narrow for the file helpers, wide for LogFile. The log itself is not created,
// so a test must write it first, and the missing-file test relies on its absence.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        // The path returned ends in a backslash, so the folder name is appended directly.
        GetTempPathA(sizeof temp, temp);
        folder = std::string(temp) + "logfile_test_" + std::to_string(GetCurrentProcessId());
        test_files::make_folder(folder);
        path = folder + "\\Postrider.log";
        wide = std::wstring(path.begin(), path.end());
    }
    void TearDown() override { test_files::remove_tree(folder); }

    // Opens the existing log as another program would; share limits what later openers may ask
    // for. The caller must close the handle before TearDown, because without delete sharing the
    // file cannot be removed.
    HANDLE Hold(DWORD share)
    {
        return CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    std::string folder, path;
    std::wstring wide;
};

TEST_F(LogFileTest, MissingFileGivesNoSuchFile)
{
    int error = 0;
    EXPECT_FALSE(LogFile::Open(wide.c_str(), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(LogFile::Open(nullptr, &error));
    EXPECT_EQ(error, ENOENT);
}

TEST_F(LogFileTest, ReadsBytesAtOffsetsAndSeesAppends)
{
    // The text is 6 + 7 + 1 + 4 = 18 bytes. A text-mode read would drop the \r and stop at \x1A,
    // so the 12 bytes from offset 6 prove a binary one. The literal is split because the e of
    // "end" would otherwise join the hex escape.
    test_files::write_file(path, "line1\nline2\r\n\x1A" "end\n");
    int error = 0;
    auto log = LogFile::Open(wide.c_str(), &error);
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->Writable());
    char buffer[64];
    ASSERT_EQ(log->ReadAt(6, buffer, sizeof buffer), 12);
    EXPECT_EQ(std::string(buffer, 12), "line2\r\n\x1A" "end\n");
    EXPECT_EQ(log->ReadAt(18, buffer, sizeof buffer), 0);
    // Appends while the log stays open, after a read has already met the end at 18; the next read
    // there must find the 6 new bytes.
    FILE* writer = _fsopen(path.c_str(), "ab", _SH_DENYNO);
    ASSERT_NE(writer, nullptr);
    fputs("more\r\n", writer);
    fclose(writer);
    EXPECT_EQ(log->ReadAt(18, buffer, sizeof buffer), 6);
}

TEST_F(LogFileTest, OffsetsBeyondFourGigabytesAreReached)
{
    // A sparse file: 5 GiB of nothing, then one line.
    HANDLE made = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    // Keeps the hole from taking disk space. The result is not checked, as the test needs only the
    // offset.
    DeviceIoControl(made, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER at;
    // 5 << 30 is 5368709120; cut to 32 bits it would be 1073741824, which lies in the hole and
    // reads as zeros instead of "far".
    at.QuadPart = 5LL << 30;
    ASSERT_TRUE(SetFilePointerEx(made, at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(made, "far\r\n", 5, &written, nullptr));
    // The handle shares nothing, so it must be closed before the log can be opened.
    CloseHandle(made);
    int error = 0;
    auto log = LogFile::Open(wide.c_str(), &error);
    ASSERT_TRUE(log);
    char buffer[8];
    ASSERT_EQ(log->ReadAt(5ULL << 30, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 3), "far");
    LogRecordCursor cursor;
    cursor.Attach(log.get(), 5ULL << 30);
    std::string record;
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    EXPECT_EQ(record, "far");
    // The offset counts the line end too: 5 bytes, though the record holds 3.
    EXPECT_EQ(cursor.Offset(), (5ULL << 30) + 5);
}

TEST_F(LogFileTest, TruncateEmptiesTheFileAndChangesTheGeneration)
{
    test_files::write_file(path, "a\r\nb\r\n");
    int error = 0;
    auto log = LogFile::Open(wide.c_str(), &error);
    ASSERT_TRUE(log);
    // Taken before the cut; only a change is required, not a particular next number.
    uint32_t generation = log->Generation();
    ASSERT_TRUE(log->Truncate());
    EXPECT_NE(log->Generation(), generation);
    EXPECT_EQ(test_files::read_file(path), "");
}

TEST_F(LogFileTest, HolderSharingOnlyReadingGivesReadOnlyLogThatCannotBeCut)
{
    test_files::write_file(path, "a\r\n");
    // The holder must come first: its share mode refuses write access to later openers, which
    // makes Open fall back to reading only.
    HANDLE holder = Hold(FILE_SHARE_READ);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    int error = 0;
    auto log = LogFile::Open(wide.c_str(), &error);
    ASSERT_TRUE(log) << "errno " << error;
    EXPECT_FALSE(log->Writable());
    char buffer[8];
    EXPECT_EQ(log->ReadAt(0, buffer, sizeof buffer), 3);
    EXPECT_FALSE(log->Truncate());
    CloseHandle(holder);
    EXPECT_EQ(test_files::read_file(path), "a\r\n");
}

// With a share mode of 0 even the read-only fallback is refused, so Open must fail and report
// EACCES.
TEST_F(LogFileTest, HolderSharingNothingRefusesWithPermissionDenied)
{
    test_files::write_file(path, "a\r\n");
    HANDLE holder = Hold(0);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    int error = 0;
    EXPECT_FALSE(LogFile::Open(wide.c_str(), &error));
    EXPECT_EQ(error, EACCES);
    CloseHandle(holder);
}

TEST_F(LogFileTest, NamesOutsideTheAnsiCodePageOpen)
{
    // The name holds a Cyrillic and a Chinese character, so the file is made with CreateFileW and
    // not through the narrow helpers.
    std::wstring name = std::wstring(folder.begin(), folder.end()) + L"\\\x0416\x4E2D.log";
    HANDLE made = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(made, "z\n", 2, &written, nullptr);
    CloseHandle(made);
    int error = 0;
    auto log = LogFile::Open(name.c_str(), &error);
    ASSERT_TRUE(log);
    char buffer[4];
    EXPECT_EQ(log->ReadAt(0, buffer, sizeof buffer), 2);
}

} // namespace
