/*
 * Drives emq_copy_data and its filters entirely in memory: copy() puts one MemoryPeer behind the
 * reading Connection and another behind the writing one, then gathers the result, the written
 * bytes, the unconsumed bytes and the final filter state. The Filters table runs each message at
 * several block sizes, because a line end or the terminator may be split between two reads. The
 * later tests cover size limits, a copy resumed with a kept CopyFilterState, failures on either
 * side, reply texts, the offset count and a random stuff-then-unstuff round trip.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "agent/conn/data_copy.h"
#include "memory_peer.h"

namespace {

struct CopyRun {
    int result;
    std::string written;
    std::string left;    // bytes of the source not consumed
    CopyFilterState state;
};

CopyRun copy(const std::string& source, uint32_t flags, size_t chunk, int limit = 0,
             CopyFilterState* start = nullptr) {
    MemoryPeer in(source, chunk), out;
    Connection from, to;
    in.attach(&from);
    out.attach(&to, CONN_FILE_WRITE);
    CopyRun run;
    if (start) run.state = *start;
    else emq_filter_init(&run.state);
    run.result = emq_copy_data(&to, &from, limit, flags, &run.state);
    run.written = out.written;
    // A read may pull bytes past the terminator into the connection's buffer, so the rest of the
    // source is the buffered but unconsumed part followed by what the peer has not handed out yet.
    // Leaving out either half would hide bytes that the copy took too far or lost.
    run.left = std::string(from.in + from.inConsumed, (size_t)(from.inFilled - from.inConsumed)) + in.unread();
    return run;
}

struct FilterCase {
    const char* name;
    uint32_t flags;
    std::string source;
    // The marker works only while the COPY_ codes used in the table differ from -1; otherwise a
    // failure case would be compared with its byte count.
    int result;            // the copy result; -1 here stands for "the byte count written"
    std::string written;
    std::string left;
};

class Filters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filters, SameOutputWhateverTheBlocks) {
    const FilterCase& c = GetParam();
    // A chunk of 1 splits each CR LF and the terminator at every position, while (size_t)-1 puts
    // no limit of the peer's own on a read.
    for (size_t chunk : {(size_t)1, (size_t)2, (size_t)3, (size_t)4, (size_t)7, (size_t)-1}) {
        CopyRun run = copy(c.source, c.flags, chunk);
        // Success is measured in bytes written, not read: UnstuffDoubledDot consumes 11 bytes up
        // to the end of its terminator but writes, and must return, 7.
        int expected = c.result == -1 ? (int)c.written.size() : c.result;
        EXPECT_EQ(run.result, expected) << "chunk " << chunk;
        EXPECT_EQ(run.written, c.written) << "chunk " << chunk;
        EXPECT_EQ(run.left, c.left) << "chunk " << chunk;
    }
}

// The first CR LF doubles as the end of the last text line. Stuffing "abc\r\n" therefore gives
// "abc" + kEnd, eight bytes, and not a second line end.
const std::string kEnd = "\r\n.\r\n";

// Only CR LF makes a line end here, so the dot between bare LFs in PassBareLf does not end the
// message. In UnstuffKeepsCrAfterLoneDot the CR after the dot turns out not to start a line end,
// so the dot is dropped and the CR must still be written. The name function feeds the test names,
// so case names have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Filters,
    ::testing::Values(
        // Pass: the wire form as it is, up to and including the terminator.
        FilterCase{"PassStopsAfterTheTerminator", 0, "a\r\n..b\r\n.\r\nQUIT\r\n", -1, "a\r\n..b\r\n.\r\n", "QUIT\r\n"},
        FilterCase{"PassEmptySourceFails", 0, "", COPY_PREMATURE_END, "", ""},
        FilterCase{"PassMissingTerminatorFails", 0, "a\r\nb\r\n", COPY_PREMATURE_END, "a\r\nb\r\n", ""},
        FilterCase{"PassDotLineAtStart", 0, ".\r\n", -1, ".\r\n", ""},
        FilterCase{"PassBareLf", 0, "a\n.\nb\r\n.\r\n", -1, "a\n.\nb\r\n.\r\n", ""},
        // Stuffing: dots doubled, the terminator added.
        FilterCase{"StuffFirstLineDot", COPY_STUFF, ".a\r\nb", -1, "..a\r\nb" + kEnd, ""},
        FilterCase{"StuffEmptySource", COPY_STUFF, "", -1, ".\r\n", ""},
        FilterCase{"StuffEndsWithLineEnd", COPY_STUFF, "abc\r\n", -1, "abc" + kEnd, ""},
        FilterCase{"StuffEndsWithCr", COPY_STUFF, "abc\r", -1, "abc" + kEnd, ""},
        FilterCase{"StuffMiddleDots", COPY_STUFF, "x\r\n.\r\n..y\r\na.b\r\n", -1, "x\r\n..\r\n...y\r\na.b" + kEnd, ""},
        // Unstuffing: one dot of a line start dropped, the terminator line not written.
        FilterCase{"UnstuffDoubledDot", COPY_UNSTUFF, "a\r\n..b\r\n.\r\nnext", -1, "a\r\n.b\r\n", "next"},
        FilterCase{"UnstuffFirstLine", COPY_UNSTUFF, "..x\r\n.\r\n", -1, ".x\r\n", ""},
        FilterCase{"UnstuffKeepsCrAfterLoneDot", COPY_UNSTUFF, "a\r\n.\rX\r\n.\r\n", -1, "a\r\n\rX\r\n", ""},
        FilterCase{"UnstuffEmptySourceFails", COPY_UNSTUFF, "", COPY_PREMATURE_END, "", ""},
        FilterCase{"UnstuffMissingTerminator", COPY_UNSTUFF, "a\r\n", COPY_PREMATURE_END, "a\r\n", ""}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(CopyLimit, StopAtOnceLeavesTheSourceAtTheLimit) {
    std::string message = "0123456789abcdefghij" + kEnd;   // 20 bytes of text
    // The peer allows all 25 bytes in one read, yet the copy may consume only 10 of them; the
    // other 15 have to stay readable on the connection.
    CopyRun run = copy(message, COPY_STOP_AT_ONCE, (size_t)-1, 10);
    EXPECT_EQ(run.result, COPY_TOO_LARGE);
    EXPECT_LE(run.written.size(), 10u);
    EXPECT_EQ(run.left, message.substr(10));
}

TEST(CopyLimit, WithoutStopTheMessageIsReadToItsEnd) {
    std::string message = "0123456789abcdefghij" + kEnd + "QUIT\r\n";
    // Without the stop flag the rest of an oversized message is still consumed, so the next
    // command, QUIT, is what the connection reads next.
    CopyRun run = copy(message, 0, 3, 10);
    EXPECT_EQ(run.result, COPY_TOO_LARGE);
    EXPECT_LE(run.written.size(), 10u);
    EXPECT_EQ(run.left, "QUIT\r\n");
}

TEST(CopyLimit, MessageWithinTheLimitIsCopied) {
    std::string message = "short" + kEnd;
    CopyRun run = copy(message, COPY_STOP_AT_ONCE, 2, 100);
    EXPECT_EQ(run.result, (int)message.size());
}

TEST(CopyLimit, ResumedCopyWritesOnlyTheRest) {
    std::string message = "0123456789abcdefghij" + kEnd;
    MemoryPeer in(message, 4), out;
    Connection from, to;
    in.attach(&from);
    out.attach(&to, CONN_FILE_WRITE);
    CopyFilterState state;
    emq_filter_init(&state);
    // With no target this pass only moves the source and the state forward, by 12 bytes. The
    // second call must get the same connection and the same state, since together they hold the
    // place reached.
    EXPECT_EQ(emq_copy_data(nullptr, &from, 12, COPY_STOP_AT_ONCE, &state), COPY_TOO_LARGE);
    EXPECT_EQ(state.offset, 12);
    int result = emq_copy_data(&to, &from, 0, 0, &state);
    EXPECT_EQ(out.written, message.substr(12));
    // The result counts this call's bytes alone: 25 in the message less the 12 passed before gives
    // 13.
    EXPECT_EQ(result, (int)message.size() - 12);
}

TEST(CopyErrors, WriteFailureReadsTheMessageToItsEnd) {
    std::string message = std::string(5000, 'w') + kEnd + "QUIT\r\n";
    MemoryPeer in(message, 1000), out;
    // A write that would take the total above 1500 bytes is refused, so the copy fails before the
    // 5005 bytes are out and has to read on without writing.
    out.writeLimit = 1500;
    Connection from, to;
    in.attach(&from);
    out.attach(&to, CONN_FILE_WRITE);
    EXPECT_EQ(emq_copy_message(&to, &from, 0, 0), COPY_WRITE_FAILED);
    EXPECT_EQ(in.unread() + std::string(from.in + from.inConsumed, (size_t)(from.inFilled - from.inConsumed)), "QUIT\r\n");
}

TEST(CopyErrors, WriteFailureWithStopEndsAtOnce) {
    std::string message = std::string(5000, 'w') + kEnd;
    MemoryPeer in(message, 1000), out;
    out.failWrites = true;
    Connection from, to;
    in.attach(&from);
    out.attach(&to, CONN_FILE_WRITE);
    EXPECT_EQ(emq_copy_message(&to, &from, 0, COPY_STOP_AT_ONCE), COPY_WRITE_FAILED);
    // Just an upper bound is checked, because how far the source was read depends on the buffer
    // sizes.
    EXPECT_LT(in.readAt, message.size());
}

TEST(CopyErrors, ReadErrorOfTheSource) {
    MemoryPeer in("abc"), out;
    in.failReads = true;
    Connection from, to;
    in.attach(&from);
    out.attach(&to, CONN_FILE_WRITE);
    EXPECT_EQ(emq_copy_message(&to, &from, 0, 0), COPY_READ_FAILED);
}

TEST(CopyErrors, CountOnlyWithoutTarget) {
    MemoryPeer in("abc" + kEnd);
    Connection from;
    in.attach(&from);
    // Three bytes of text and the five of the terminator are counted although nothing is written.
    EXPECT_EQ(emq_copy_message(nullptr, &from, 0, 0), 8);
}

TEST(CopyResults, ReplyTexts) {
    EXPECT_STREQ(emq_copy_result_text(0), "250 Message submitted successfully\r\n");
    EXPECT_STREQ(emq_copy_result_text(1234), "250 Message submitted successfully\r\n");
    EXPECT_STREQ(emq_copy_result_text(COPY_WRITE_FAILED), "452 insufficient system storage\r\n");
    EXPECT_STREQ(emq_copy_result_text(COPY_TOO_LARGE), "552 message exceeds fixed maximum size\r\n");
    // The two failures of the source have no reply text, so a caller has to check for null before
    // sending the result.
    EXPECT_EQ(emq_copy_result_text(COPY_READ_FAILED), nullptr);
    EXPECT_EQ(emq_copy_result_text(COPY_PREMATURE_END), nullptr);
}

TEST(PassOffset, LeadingDotsOfLinesAreNotCounted) {
    CopyFilterState state;
    emq_filter_init(&state);
    std::string block = "..a\r\n.\r\n";
    // The state points into block instead of holding the bytes, so block must stay alive and
    // unchanged during the call.
    state.data = block.data();
    state.length = (int)block.size();
    EXPECT_EQ(emq_filter_pass(&state), 1);
    // ".." counts one, "a\r\n" three, the terminator's ".\r\n" three (a dot followed by CR).
    EXPECT_EQ(state.offset, 7);
}

// Stuffing then unstuffing gives the message back (with a final line end), over random
// messages full of dots and line ends and random block sizes.
TEST(RoundTrip, StuffThenUnstuff) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    // The array has no closing zero, so sizeof is 6 and each index is a real character; the second
    // dot makes dots twice as likely.
    const char alphabet[] = {'.', '.', '\r', '\n', 'a', 'b'};
    for (int round = 0; round < 500; round++) {
        std::string message;
        int length = (int)(random() % 60);
        for (int i = 0; i < length; i++) message += alphabet[random() % sizeof alphabet];
        CopyRun stuffed = copy(message, COPY_STUFF, 1 + random() % 9);
        ASSERT_GE(stuffed.result, 0);
        CopyRun back = copy(stuffed.written + "after", COPY_UNSTUFF, 1 + random() % 9);
        ASSERT_GE(back.result, 0) << message;
        std::string expected = message;
        // Stuffing completes the last line. A final CR gets its LF, "a\n" becomes "a\n\r\n"
        // because a bare LF ends no line, and "a\r\n" stays as it is. An empty message is stuffed
        // to ".\r\n" and comes back empty.
        bool endsWithLine = expected.size() >= 2 && expected.compare(expected.size() - 2, 2, "\r\n") == 0;
        if (!expected.empty() && expected.back() == '\r') expected += "\n";
        else if (!expected.empty() && !endsWithLine) expected += "\r\n";
        EXPECT_EQ(back.written, expected);
        EXPECT_EQ(back.left, "after");
    }
}

}  // namespace
