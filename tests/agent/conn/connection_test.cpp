/*
 * Exercises the buffered connection against a MemoryPeer, which plays the driver: it feeds input
 * in blocks of a chosen size, records what is written, counts the calls and fails on request. Each
 * test attaches a peer to a Connection, calls the emq_conn functions and then compares results,
 * buffer counters and the peer's record. Both buffers hold 1300 bytes, and most of the sizes used
 * lie just below, at or above that limit. Call counts matter as much as data, since they show when
 * a function must leave the driver alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/conn/connection.h"
#include "agent/conn/header_tap.h"
#include "memory_peer.h"

namespace {

// Every line the reader returns, then the status it ended with.
struct LineRun {
    std::vector<std::string> lines;
    uint32_t status;
};

// Reads until the first nonzero result and keeps the status as it stood then. Lines are copied as
// C strings, because conn.line points into the connection's buffer and is valid only until later
// input moves it; a NUL byte therefore cuts the copy short.
LineRun read_all_lines(const std::string& input, size_t chunk) {
    MemoryPeer peer(input, chunk);
    Connection conn;
    peer.attach(&conn);
    LineRun run;
    while (emq_conn_read_line(&conn) == 0) run.lines.push_back(conn.line);
    run.status = conn.status;
    return run;
}

struct LineCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

class ReadLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLine, SameLinesWhateverTheReadSizes) {
    const LineCase& c = GetParam();
    // Small sizes split CR from LF and lines across reads; (size_t)-1 is the largest value and so
    // sets no practical limit.
    for (size_t chunk : {(size_t)1, (size_t)2, (size_t)3, (size_t)7, (size_t)-1}) {
        LineRun run = read_all_lines(c.input, chunk);
        EXPECT_EQ(run.lines, c.lines) << "chunk " << chunk;
        EXPECT_TRUE(run.status & CONN_EOF) << "chunk " << chunk;
        EXPECT_FALSE(run.status & CONN_TOO_LONG);
    }
}

// Only the one CR directly before the line feed is dropped, so "abc\r\r\n" gives "abc\r". The NUL
// case passes its length, 7, because the literal would otherwise end at the NUL; the expected "a"
// is what a C string shows of that line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLine,
    ::testing::Values(
        LineCase{"OneCrDropped", "abc\r\r\n", {"abc\r"}},
        LineCase{"EmptyLine", "\r\n", {""}},
        LineCase{"BareLineFeeds", "a\nb\n", {"a", "b"}},
        LineCase{"TailWithoutLineFeedIsNotALine", "x\r\ny", {"x"}},
        LineCase{"CrInsideKept", "a\rb\r\n", {"a\rb"}},
        LineCase{"NulBytesStayInTheLine", std::string("a\0b\r\nc\n", 7), {"a", "c"}},
        LineCase{"NothingAtAll", "", {}},
        LineCase{"ManyLines", "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n",
                 {"HELO x", "MAIL FROM:<a@b>", "RCPT TO:<c@d>", "DATA"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// With the line feed, this input is 1300 bytes and fills the buffer exactly.
TEST(ReadLineLimits, LongestLineIs1299Bytes) {
    std::string line(1299, 'x');
    LineRun run = read_all_lines(line + "\n", (size_t)-1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], line);
}

TEST(ReadLineLimits, FullBufferWithoutLineFeedIsTooLong) {
    std::string input(1300, 'y');
    input += "tail\nnext\n";
    // Thirteen reads of 100 bytes fill the buffer with the 1300 'y' and leave "tail" with the
    // peer. After the reset, "tail" looks like an ordinary line, so a caller has to remember that
    // it belongs to the rejected one.
    MemoryPeer peer(input, 100);
    Connection conn;
    peer.attach(&conn);
    ASSERT_EQ(emq_conn_read_line(&conn), -1);
    EXPECT_TRUE(conn.status & CONN_TOO_LONG);
    EXPECT_EQ(conn.line, conn.in);
    // The caller resets the input; the rest of the long line then comes as a line of its own.
    emq_conn_reset_input(&conn);
    EXPECT_FALSE(conn.status & CONN_TOO_LONG);
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "tail");
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "next");
}

TEST(ReadLineLimits, ReadErrorStopsFurtherReads) {
    MemoryPeer peer("abc", 1);
    Connection conn;
    peer.attach(&conn);
    peer.failReads = true;
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    EXPECT_TRUE(conn.status & CONN_READ_ERROR);
    int calls = peer.readCalls;
    // The driver works again from here, so the failures below can come only from the recorded
    // status.
    peer.failReads = false;
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    EXPECT_EQ(peer.readCalls, calls) << "the driver is not asked again after a read error";
    EXPECT_EQ(emq_conn_fill(&conn), -1);
    EXPECT_EQ(peer.readCalls, calls);
}

TEST(ReadLineLimits, TimeoutStopsFurtherReads) {
    MemoryPeer peer("abc\n");
    Connection conn;
    peer.attach(&conn);
    // A full line is waiting, yet the flag alone must prevent the read.
    conn.status |= CONN_TIMEOUT;
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    EXPECT_EQ(peer.readCalls, 0);
}

// Unlike a read error or a timeout, CONN_EOF does not block later reads: input that arrives
// afterwards is still delivered.
TEST(ReadLineLimits, EndOfInputIsAskedAgain) {
    MemoryPeer peer("");
    Connection conn;
    peer.attach(&conn);
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    EXPECT_TRUE(conn.status & CONN_EOF);
    peer.input = "late\n";
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "late");
}

TEST(Fill, AddsOneReadAndKeepsUnreadBytes) {
    MemoryPeer peer("line\nrest of data", 8);
    Connection conn;
    peer.attach(&conn);
    ASSERT_EQ(emq_conn_read_line(&conn), 0);   // reads 8 bytes: "line\nres"
    EXPECT_EQ(conn.inFilled - conn.inConsumed, 3);
    // The 3 unread bytes "res" move to the start and 8 more, "t of dat", follow, 11 in all. The
    // line pointer is cleared because the bytes under it have moved.
    EXPECT_EQ(emq_conn_fill(&conn), 8);
    EXPECT_EQ(conn.line, nullptr);
    EXPECT_EQ(conn.inConsumed, 0);
    EXPECT_EQ(std::string(conn.in, (size_t)conn.inFilled), "rest of dat");
}

TEST(Flush, EmptyBufferNeedsNoDriver) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    // The result of a flush is the free space, here the whole 1300, and not the number of bytes
    // sent. A minimum of -1 asks for everything to go out.
    EXPECT_EQ(emq_conn_flush(&conn, -1), 1300);
    EXPECT_EQ(peer.writeCalls, 0);
}

TEST(Flush, PendingTextReadableAsStringAfterSending) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    emq_conn_puts(&conn, "250 ok\r\n");
    EXPECT_EQ(emq_conn_flush(&conn, -1), 1300);
    EXPECT_EQ(peer.written, "250 ok\r\n");
    EXPECT_STREQ(conn.out, "250 ok\r\n") << "the last text stays at the start of the buffer";
}

TEST(Flush, OnlyUntilTheMinimumIsFree) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    emq_conn_write(&conn, std::string(1000, 'a').data(), 1000);
    // With 1000 bytes pending, 300 are free, so a minimum of 200 is already met and nothing is
    // sent. Asking for 301 forces a write, which empties the whole buffer.
    EXPECT_EQ(emq_conn_flush(&conn, 200), 300);
    EXPECT_EQ(peer.writeCalls, 0);
    EXPECT_EQ(emq_conn_flush(&conn, 301), 1300);
    EXPECT_EQ(peer.written.size(), 1000u);
}

TEST(Write, SmallBlocksAreGathered) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    // One byte short of the capacity, the largest block that an empty buffer gathers without
    // filling up.
    std::string block(1299, 'b');
    EXPECT_EQ(emq_conn_write(&conn, block.data(), 1299), 1299);
    EXPECT_EQ(peer.writeCalls, 0);
    EXPECT_EQ(conn.outUsed, 1299);
}

TEST(Write, BlockOf1300GoesStraightToTheDriver) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    std::string block(1300, 'c');
    EXPECT_EQ(emq_conn_write(&conn, block.data(), 1300), 1300);
    // A block as large as the buffer bypasses it: one driver call and nothing left pending.
    EXPECT_EQ(peer.writeCalls, 1);
    EXPECT_EQ(conn.outUsed, 0);
    EXPECT_EQ(peer.written, block);
}

TEST(Write, BlockThatExactlyFillsAUsedBufferStaysUnflushed) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    emq_conn_write(&conn, std::string(1000, 'd').data(), 1000);
    // Also reaches 1300, but by topping up 1000 pending bytes, so it is copied and not sent. A
    // full buffer is a legal state that lasts until the next write or flush.
    EXPECT_EQ(emq_conn_write(&conn, std::string(300, 'e').data(), 300), 300);
    EXPECT_EQ(peer.writeCalls, 0);
    EXPECT_EQ(conn.outUsed, 1300);
    // The next byte flushes the full buffer first.
    EXPECT_EQ(emq_conn_putc(&conn, 'f'), 1);
    EXPECT_EQ(peer.written.size(), 1300u);
    EXPECT_EQ(conn.outUsed, 1);
}

TEST(Write, LargeBlockAfterPendingOutputKeepsOrder) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    // These 4 bytes are still buffered when the big block arrives and must leave before it, or the
    // peer would see them out of order.
    emq_conn_puts(&conn, "head");
    std::string big(3000, 'g');
    EXPECT_EQ(emq_conn_write(&conn, big.data(), (int)big.size()), 3000);
    EXPECT_EQ(peer.written, "head" + big);
}

TEST(Write, AfterAFailureEverythingFailsWithoutTheDriver) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    peer.failWrites = true;
    emq_conn_puts(&conn, "x");
    EXPECT_EQ(emq_conn_flush(&conn, -1), -1);
    EXPECT_TRUE(conn.status & CONN_WRITE_ERROR);
    int calls = peer.writeCalls;
    // Writes would succeed again, so the unchanged call count proves that CONN_WRITE_ERROR alone
    // stops them. The 2000-byte block covers the path that bypasses the buffer.
    peer.failWrites = false;
    EXPECT_EQ(emq_conn_puts(&conn, "more"), -1);
    EXPECT_EQ(emq_conn_putc(&conn, 'y'), -1);
    EXPECT_EQ(emq_conn_write(&conn, std::string(2000, 'z').data(), 2000), -1);
    EXPECT_EQ(emq_conn_flush(&conn, -1), -1);
    EXPECT_EQ(peer.writeCalls, calls);
}

TEST(Printf, TextLongerThanTheFreeSpaceFailsEvenWhenAFlushWouldMakeRoom) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    emq_conn_write(&conn, std::string(1250, 'h').data(), 1250);
    // Only 50 bytes are free for 60. Formatting never flushes to make room, so the caller must do
    // that first; the pending bytes stay as they were.
    EXPECT_EQ(emq_conn_printf(&conn, "%s", std::string(60, 'i').c_str()), -1);
    EXPECT_EQ(conn.outUsed, 1250);
    EXPECT_EQ(peer.writeCalls, 0);
    // Success is 0 and not a length; the 5 bytes of "42-ok" show only in outUsed.
    EXPECT_EQ(emq_conn_printf(&conn, "%d-%s", 42, "ok"), 0);
    EXPECT_EQ(conn.outUsed, 1255);
}

// The terminator takes no space here: 1290 bytes plus 10 give exactly 1300. Base64 output is
// stricter and needs room for it.
TEST(Printf, TextThatFillsTheFreeSpaceExactlyFits) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    emq_conn_write(&conn, std::string(1290, 'h').data(), 1290);
    EXPECT_EQ(emq_conn_printf(&conn, "%s%d", "012345678", 9), 0);
    EXPECT_EQ(conn.outUsed, 1300);
    EXPECT_EQ(std::string(conn.out + 1290, 10), "0123456789");
    EXPECT_EQ(emq_conn_printf(&conn, "%s", ""), 0) << "an empty text fits a full buffer";
    EXPECT_EQ(emq_conn_printf(&conn, "x"), -1);
    EXPECT_EQ(conn.outUsed, 1300);
    EXPECT_EQ(peer.writeCalls, 0);
}

TEST(Printf, OneByteMoreThanTheFreeSpaceFails) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    emq_conn_write(&conn, std::string(1290, 'h').data(), 1290);
    // Eleven bytes for 10 free ones: no part of the text is counted as pending, and a shorter text
    // still fits afterwards.
    EXPECT_EQ(emq_conn_printf(&conn, "%s", "0123456789A"), -1);
    EXPECT_EQ(conn.outUsed, 1290);
    EXPECT_EQ(emq_conn_printf(&conn, "%s", "012345678"), 0);
    EXPECT_EQ(conn.outUsed, 1299);
}

TEST(Base64, EncodesIntoTheFreePart) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    emq_conn_puts(&conn, "AUTH LOGIN ");
    EXPECT_EQ(emq_conn_base64_str(&conn, "abc"), 4);
    // The length is explicit because the data begins with a zero byte. The two bytes 00 FF become
    // "AP8=", and the result counts the digits including padding.
    EXPECT_EQ(emq_conn_base64(&conn, "\0\xff", 2), 4);
    EXPECT_EQ(std::string(conn.out, (size_t)conn.outUsed), "AUTH LOGIN YWJjAP8=");
    EXPECT_EQ(emq_conn_base64_str(&conn, ""), 0);
}

TEST(Base64, DoesNotFitLeavesTheBufferAsItWas) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    emq_conn_write(&conn, std::string(1296, 'j').data(), 1296);
    EXPECT_EQ(emq_conn_base64_str(&conn, "abc"), -1);   // 4 digits and the terminator need 5
    EXPECT_EQ(conn.outUsed, 1296);
}

TEST(SeekTell, ReadConnectionCountsUnreadInputAsNotRead) {
    std::string file(1400, 'k');
    MemoryPeer peer(file, 1300);
    Connection conn;
    peer.attach(&conn);
    ASSERT_EQ(emq_conn_fill(&conn), 1300);
    // The driver stands at 1300 with 100 bytes unread, so the position reported is 1200.
    conn.inConsumed = 1200;   // 100 bytes buffered and unread
    emq_conn_puts(&conn, "pending reply");
    int64_t where = -5;
    ASSERT_EQ(emq_conn_tell(&conn, &where), 0);
    EXPECT_EQ(where, 1200);
    // Seeking discards the unread input and also the pending reply, which is never sent. Output
    // that matters has to be flushed before.
    ASSERT_EQ(emq_conn_seek(&conn, &where), 0);
    EXPECT_EQ(conn.inFilled, 0);
    EXPECT_EQ(conn.outUsed, 0);
    EXPECT_EQ(peer.readAt, 1200u);
}

TEST(SeekTell, WriteConnectionCountsPendingOutputAsWritten) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn, CONN_FILE_WRITE);
    // This block exceeds the buffer and goes to the driver at once; the 4 bytes of "tail" stay
    // pending, and 2000 + 4 gives 2004.
    emq_conn_write(&conn, std::string(2000, 'l').data(), 2000);
    emq_conn_puts(&conn, "tail");
    int64_t where = 0;
    ASSERT_EQ(emq_conn_tell(&conn, &where), 0);
    EXPECT_EQ(where, 2004);
}

// Two separate causes give -1: a driver that cannot seek, and a null position on one that can.
TEST(SeekTell, NoSeekOperationOrNoPosition) {
    MemoryPeer peer;
    peer.seekable = false;
    Connection conn;
    peer.attach(&conn);
    int64_t where = 0;
    EXPECT_EQ(emq_conn_tell(&conn, &where), -1);
    EXPECT_EQ(emq_conn_seek(&conn, &where), -1);
    MemoryPeer other;
    Connection seekable;
    other.attach(&seekable);
    EXPECT_EQ(emq_conn_tell(&seekable, nullptr), -1);
    EXPECT_EQ(emq_conn_seek(&seekable, nullptr), -1);
}

TEST(SeekTell, FailedSeekLeavesTheBuffers) {
    MemoryPeer peer("abc\ndef\n");
    Connection conn;
    peer.attach(&conn);
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    // The input is only 8 bytes long. After the refusal, reading goes on with "def" as if no seek
    // had been tried.
    int64_t beyond = 100;
    EXPECT_EQ(emq_conn_seek(&conn, &beyond), -1);
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "def");
}

TEST(Close, SecondCloseDoesNothing) {
    MemoryPeer peer;
    Connection conn;
    peer.attach(&conn);
    EXPECT_EQ(emq_conn_close(&conn), 0);
    EXPECT_EQ(conn.mode, CONN_CLOSED);
    // The closed mode makes a repeated close succeed without reaching the driver, whereas a null
    // connection is an error.
    EXPECT_EQ(emq_conn_close(&conn), 0);
    EXPECT_EQ(peer.closeCalls, 1);
    EXPECT_EQ(emq_conn_close(nullptr), -1);
}

TEST(Init, EmptiesTheRecord) {
    Connection conn;
    // Filling the record with a nonzero pattern shows that init sets these fields itself and does
    // not rely on zeroed memory.
    memset(&conn, 0x5a, sizeof conn);
    EXPECT_EQ(emq_conn_init(&conn), 0);
    EXPECT_EQ(conn.driver, nullptr);
    EXPECT_EQ(conn.status, 0u);
    EXPECT_EQ(conn.mode, CONN_CLOSED);
    EXPECT_EQ(conn.nameSize, 48);
    EXPECT_STREQ(conn.name, "");
    EXPECT_EQ(conn.outCap, 1300);
    EXPECT_EQ(conn.inCap, 1300);
    EXPECT_EQ(conn.outUsed + conn.inFilled + conn.inConsumed, 0);
    EXPECT_EQ(conn.line, nullptr);
    EXPECT_EQ(conn.inputTaps, nullptr);
    EXPECT_EQ(emq_conn_init(nullptr), -1);
}

TEST(Taps, SeeEveryBlockReadAndWritten) {
    // Blocks of 5 bytes split "subject:" across reads, so the tap has to carry a partial match
    // from one block to the next. The key also matches regardless of case.
    MemoryPeer peer("MAIL FROM:<x@y>\r\nsubject: hello\r\n", 5);
    Connection conn;
    peer.attach(&conn);
    HeaderTap readTap, writeTap;
    emq_tap_init(&readTap);
    readTap.key = "SUBJECT:";
    emq_tap_init(&writeTap);
    writeTap.key = "250 ";
    conn.inputTaps = &readTap;
    conn.outputTaps = &writeTap;
    // The lines are not needed; the loop only drives all the input past the tap.
    while (emq_conn_read_line(&conn) == 0) {
    }
    // The tap keeps what follows the key up to the line end. The space stays here because
    // "SUBJECT:" does not include it, while the key "250 " below does.
    EXPECT_STREQ(readTap.buffer, " hello");
    emq_conn_puts(&conn, "250 Sender Ok\r\n");
    emq_conn_flush(&conn, -1);
    EXPECT_STREQ(writeTap.buffer, "Sender Ok");
}

}  // namespace
