/*
 * Runs the file side of Connection against real files in a directory that is made for each test
 * and removed after it. A test puts a file there, opens or attaches it in read or write mode,
 * works through the emq_conn_ calls and reads the file back to see what reached the disk. Files
 * opened here deny sharing, so a connection must be closed before the content is checked or the
 * directory is cleared.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "agent/conn/transports.h"

namespace {

class FileTransport : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        // The process id and the test name keep test runs going on side by side out of each
        // other's files. GetTempPathA ends its result with a backslash, so none is added.
        dir = std::string(base) + "conn-file-" + std::to_string(GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryA(dir.c_str(), NULL);
    }
    void TearDown() override {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            // The search also returns "." and "..", for which the delete merely fails. The
            // directory has to be empty and the search handle closed before RemoveDirectoryA can
            // succeed.
            do DeleteFileA((dir + "\\" + found.cFileName).c_str());
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(dir.c_str());
    }
    std::string path(const char* name) { return dir + "\\" + name; }
    void put(const std::string& file, const std::string& content) {
        // Binary mode here and in get() keeps CR LF as two bytes; text mode would change the
        // content and the positions that tests compare.
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    std::string get(const std::string& file) {
        std::string content;
        FILE* f = fopen(file.c_str(), "rb");
        // A text of its own lets a failed comparison tell a file that cannot be opened from an
        // empty one.
        if (!f) return "<missing>";
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
        fclose(f);
        return content;
    }
};

TEST_F(FileTransport, ReadsLinesOfAFile) {
    std::string file = path("q.pqf-busy");
    put(file, "HELO a\r\nDATA\r\nbody");
    Connection conn;
    ASSERT_EQ(emq_file_open(&conn, CONN_FILE_READ, file.c_str()), 0);
    EXPECT_EQ(conn.driver, emq_file_read_driver);
    EXPECT_EQ(conn.mode, CONN_FILE_READ);
    EXPECT_STREQ(conn.name, "\\q.pqf-busy");
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "HELO a");
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "DATA");
    // "body" has no line end, so it is not delivered as a line: the read fails and the end of file
    // is flagged.
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    EXPECT_TRUE(conn.status & CONN_EOF);
    EXPECT_EQ(emq_conn_close(&conn), 0);
    EXPECT_EQ(emq_conn_close(&conn), 0);
}

TEST_F(FileTransport, WritesToAReadFileGoNowhere) {
    std::string file = path("ro.pqf");
    put(file, "unchanged\r\n");
    Connection conn;
    ASSERT_EQ(emq_file_open(&conn, CONN_FILE_READ, file.c_str()), 0);
    // Writes on a read-mode file report full success, 11 bytes here and 3000 below, although they
    // are dropped. A caller cannot learn from the result that nothing was stored.
    EXPECT_EQ(emq_conn_puts(&conn, "250 reply\r\n"), 11);
    EXPECT_EQ(emq_conn_flush(&conn, -1), 1300);
    EXPECT_EQ(emq_conn_write(&conn, std::string(3000, 'x').data(), 3000), 3000);
    emq_conn_close(&conn);
    EXPECT_EQ(get(file), "unchanged\r\n");
}

TEST_F(FileTransport, WriteModeTruncatesAndSharingIsDenied) {
    std::string file = path("new.pqf-new");
    // The old text is longer than the 9 bytes written later, so a missing truncation would leave a
    // visible tail.
    put(file, "old content that is longer");
    Connection conn;
    ASSERT_EQ(emq_file_open(&conn, CONN_FILE_WRITE, file.c_str()), 0);
    EXPECT_EQ(conn.driver, emq_file_write_driver);
    Connection second;
    // The first connection still holds the file, so even opening it for reading must fail.
    EXPECT_EQ(emq_file_open(&second, CONN_FILE_READ, file.c_str()), -1);
    EXPECT_NE(errno, 0);
    emq_conn_puts(&conn, "EHLO me\r\n");
    emq_conn_flush(&conn, -1);
    emq_conn_close(&conn);
    EXPECT_EQ(get(file), "EHLO me\r\n");
}

TEST_F(FileTransport, MissingFileKeepsErrno) {
    Connection conn;
    errno = 0;
    EXPECT_EQ(emq_file_open(&conn, CONN_FILE_READ, path("none").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileTransport, CannedReplyAnswersEveryRead) {
    std::string file = path("split.pqf-new");
    Connection conn;
    ASSERT_EQ(emq_file_open(&conn, CONN_FILE_WRITE, file.c_str()), 0);
    // Text placed in the input buffer of a write-mode connection serves as the reply to each read
    // and is not used up, which the five rounds check. It goes in after the open, which sets the
    // connection up.
    strcpy(conn.in, "250 Post.Rider Message submitted successfully\r\n");
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(emq_conn_read_line(&conn), 0) << i;
        EXPECT_STREQ(conn.line, "250 Post.Rider Message submitted successfully");
    }
    emq_conn_close(&conn);
}

TEST_F(FileTransport, TellAndSeekOnAReadFile) {
    std::string file = path("pos.pqf");
    put(file, "HELO a\r\nDATA\r\nline one\r\n.\r\n");
    Connection conn;
    ASSERT_EQ(emq_file_open(&conn, CONN_FILE_READ, file.c_str()), 0);
    emq_conn_read_line(&conn);
    emq_conn_read_line(&conn);
    int64_t where = 0;
    ASSERT_EQ(emq_conn_tell(&conn, &where), 0);
    // The position is that of the next byte the caller will read: 8 bytes for the first line and 6
    // for the second give 14, however far the file has been read ahead into the buffer.
    EXPECT_EQ(where, 14);
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "line one");
    // Seeking back must also discard what is buffered, or the next read would continue after "line
    // one".
    ASSERT_EQ(emq_conn_seek(&conn, &where), 0);
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "line one");
    // A position of -1 stands for the end of the file.
    int64_t end = -1;
    ASSERT_EQ(emq_conn_seek(&conn, &end), 0);
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    emq_conn_close(&conn);
}

TEST_F(FileTransport, AttachTakesTheDescriptor) {
    std::string file = path("attached.pqf-new");
    int fd = -1;
    ASSERT_EQ(_sopen_s(&fd, file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE), 0);
    Connection conn;
    // A refused attach must leave the descriptor open, because the third call still needs it.
    EXPECT_EQ(emq_file_attach(&conn, fd, 3, file.c_str()), -1);
    EXPECT_EQ(emq_file_attach(&conn, -1, CONN_FILE_WRITE, file.c_str()), -1);
    ASSERT_EQ(emq_file_attach(&conn, fd, CONN_FILE_WRITE, file.c_str()), 0);
    emq_conn_puts(&conn, "TOUT 5000\r\n");
    int64_t where = 0;
    ASSERT_EQ(emq_conn_tell(&conn, &where), 0);
    // The 11 bytes count towards the position although the flush comes later.
    EXPECT_EQ(where, 11);
    emq_conn_flush(&conn, -1);
    emq_conn_close(&conn);
    EXPECT_EQ(get(file), "TOUT 5000\r\n");
}

struct NameCase {
    const char* path;
    const char* name;
};

TEST(FileName, TailOfThePath) {
    // A name starts at the last separator, which it keeps, unless nothing follows that separator;
    // then the whole path is used. It holds at most 47 characters, taken from the end: the long
    // case has a separator and 61 digits, 62 in all, so skipping 15 leaves the expected 47.
    const NameCase cases[] = {
        {"C:\\Queue\\abc.pqf-busy", "\\abc.pqf-busy"},
        {"C:\\Queue\\", "C:\\Queue\\"},
        {"dir/sub/file.txt", "/file.txt"},
        {"plain.pqf", "plain.pqf"},
        {"C:\\Q\\" "0123456789012345678901234567890123456789012345678901234567890",
         "\\0123456789012345678901234567890123456789012345678901234567890" + 15},
        {nullptr, "<noname>"},
    };
    // The connections are not closed, since descriptor 1000 was not opened by this test.
    for (const NameCase& c : cases) {
        Connection conn;
        // Any descriptor will do for naming; it is never used here.
        ASSERT_EQ(emq_file_attach(&conn, 1000, CONN_FILE_READ, c.path), 0);
        EXPECT_STREQ(conn.name, c.name) << (c.path ? c.path : "(none)");
        EXPECT_LE(strlen(conn.name), 47u);
    }
}

}  // namespace
