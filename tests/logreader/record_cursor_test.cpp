// One line is one record: line shapes, CR LF and LF ends, NUL and Ctrl-Z bytes, the last line
// still being written, appends and truncation between reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_source.h"

namespace {

// Drains logs held in memory through a LogRecordCursor and checks the records, results and offsets
// it gives. The two table suites repeat each row with several read sizes, so a line or its CR LF
// can be split between two reads. The single tests change the source's bytes between calls, as a
// program writing the log would, and then read, seek or ask whether the place still holds. The
// source is handed over as a bare pointer, so it has to live as long as the cursor reads from it.
std::vector<std::string> all_records(LogByteSource* source)
{
    LogRecordCursor cursor;
    cursor.Attach(source, 0);
    std::vector<std::string> records;
    std::string record;
    // The guard keeps a cursor that never leaves Record from hanging the run. The largest table
    // row has four records, so 100000 is never reached by a right answer.
    for (int guard = 0; guard < 100000 && cursor.Next(&record) == LogRead::Record; ++guard)
        records.push_back(record);
    return records;
}

struct ShapeCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> records;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its long byte
// strings.
void PrintTo(const ShapeCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string chars(size_t n, char c = 'x')
{
    return std::string(n, c);
}

class RecordShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RecordShapes, OneLineIsOneRecordWhateverThePieceSize)
{
    // Piece 1 parts each CR from its LF. With 1023, the row "1022" can end a read between the two:
    // 1022 letters and the CR fill the piece, and the LF starts the next one.
    for (size_t piece : {size_t(1), size_t(7), size_t(1023), size_t(1) << 20}) {
        MemorySource source(GetParam().bytes, piece);
        EXPECT_EQ(all_records(&source), GetParam().records) << GetParam().name << " piece " << piece;
    }
}

// The rules behind the rows: an LF ends a record, one CR just before it is dropped, and other
// bytes are data, so "a\r\r\nb\rc\n" gives "a\r" and "b\rc". Bytes after the last LF are no record
// yet. Text beyond kLogRecordLimit is cut, and reading goes on with the next line. The NUL row
// states its length, 8, because a plain literal would stop at the NUL.
const ShapeCase kShapes[] = {
    {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
    {"lf only", "one\ntwo\n", {"one", "two"}},
    {"empty lines", "\r\n\n\r\nx\n", {"", "", "", "x"}},
    {"1021", chars(1021) + "\r\nnext\r\n", {chars(1021), "next"}},
    {"1022", chars(1022) + "\r\nnext\r\n", {chars(1022), "next"}},
    {"1023", chars(1023) + "\r\nnext\r\n", {chars(1023), "next"}},
    {"2000", chars(2000) + "\r\nnext\r\n", {chars(2000), "next"}},
    {"4095", chars(4095) + "\r\nnext\r\n", {chars(4095), "next"}},
    {"ctrl-z is data", "one\r\ntw\x1Ao\r\nthree\r\n", {"one", "tw\x1Ao", "three"}},
    {"nul is data", std::string("a\0b\r\nc\r\n", 8), {std::string("a\0b", 3), "c"}},
    {"one cr removed", "a\r\r\nb\rc\n", {"a\r", "b\rc"}},
    {"lone cr line", "\r\n", {""}},
    {"last line unended", "one\r\ntwo", {"one"}},
    {"last line cr only", "one\r\ntwo\r", {"one"}},
    {"empty file", "", {}},
    {"over the limit", chars(kLogRecordLimit + 5000, 'y') + "\r\nnext\n", {chars(kLogRecordLimit, 'y'), "next"}},
    {"at the limit with cr", chars(kLogRecordLimit, 'y') + "\r\nnext\n", {chars(kLogRecordLimit, 'y'), "next"}},
    {"limit plus one", chars(kLogRecordLimit + 1, 'y') + "\r\n", {chars(kLogRecordLimit, 'y')}},
};

INSTANTIATE_TEST_SUITE_P(Lines, RecordShapes, ::testing::ValuesIn(kShapes));

TEST(RecordCursor, PartialLastLineComesOnceWholeWhenEnded)
{
    MemorySource source("one\r\n2024/01/02 03:04");
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    std::string record;
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    // Offset 5, just past "one\r\n". The unended line must not move it, or the start of that line
    // would be lost when its rest arrives.
    uint64_t before = cursor.Offset();
    EXPECT_EQ(cursor.Next(&record), LogRead::End);
    EXPECT_EQ(cursor.Offset(), before);
    // The generation stays 0, so the cursor has to notice the growth by reading again.
    source.bytes += ":05.678 SUCCESS: x\r\n";
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    EXPECT_EQ(record, "2024/01/02 03:04:05.678 SUCCESS: x");
    EXPECT_EQ(cursor.Next(&record), LogRead::End);
}

TEST(RecordCursor, AppendedLinesAreReadAfterTheEnd)
{
    MemorySource source("one\n");
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    std::string record;
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    // End is not final: the same cursor must look at the source again on the next call.
    ASSERT_EQ(cursor.Next(&record), LogRead::End);
    source.bytes += "two\n";
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    EXPECT_EQ(record, "two");
}

TEST(RecordCursor, SeekBackToAnOffsetRereadsThatLine)
{
    // With pieces of 3 the first read ends inside "bb", so going back also crosses a read
    // boundary.
    MemorySource source("a\nbb\r\nccc\n", 3);
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    std::string record;
    cursor.Next(&record);
    uint64_t second = cursor.Offset();
    // "a" and its LF take bytes 0 and 1, so the second line starts at 2.
    EXPECT_EQ(second, 2u);
    cursor.Next(&record);
    cursor.Next(&record);
    cursor.Seek(second);
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    EXPECT_EQ(record, "bb");
}

TEST(RecordCursor, TruncationDropsWhatWasReadAhead)
{
    MemorySource source("old1\nold2\nold3\n");
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    std::string record;
    cursor.Next(&record);
    source.bytes = "new1\nnew2\n";
    // Raising the generation is how the source tells that its bytes were replaced. The first read
    // could take in all 15 old bytes, and without this signal the seek could be answered from them
    // with "old2".
    ++source.generation;
    cursor.Seek(0);
    cursor.Next(&record);
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    EXPECT_EQ(record, "new2");
}

// The log as another process leaves it between two reads: the place read up to is still right
// only when the line last read is still there, whole.
struct PlaceCase {
    const char* name;
    std::string before;   // the file when the first two lines were read
    std::string after;    // the file when reading on
    // What StillInPlace must answer once `after` has replaced `before`.
    bool inPlace;
};

void PrintTo(const PlaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecordPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(RecordPlace, IsKeptOnlyWhileTheLineReadLastIsStillThere)
{
    for (size_t piece : {size_t(1), size_t(5), size_t(1) << 20}) {
        MemorySource source(GetParam().before, piece);
        LogRecordCursor cursor;
        cursor.Attach(&source, 0);
        std::string record;
        ASSERT_EQ(cursor.Next(&record), LogRead::Record);
        ASSERT_EQ(cursor.Next(&record), LogRead::Record);
        // The bytes are swapped without raising the generation, so the answer has to come from
        // comparing the bytes themselves.
        source.bytes = GetParam().after;
        EXPECT_EQ(cursor.StillInPlace(), GetParam().inPlace) << GetParam().name << " piece " << piece;
    }
}

// In the short rows the place is offset 10, after "one\r\ntwo\r\n". "abcd\r\nab\r\n" is also 10
// bytes long and ends in an LF there, so a check for the line feed alone would wrongly accept it.
// In the last row just the first of 40000 characters differs, so the whole line has to be
// compared, not its tail.
const PlaceCase kPlaces[] = {
    {"unchanged", "one\r\ntwo\r\n", "one\r\ntwo\r\n", true},
    {"appended", "one\r\ntwo\r\n", "one\r\ntwo\r\nthree\r\n", true},
    {"appended partly", "one\r\ntwo\r\n", "one\r\ntwo\r\nthr", true},
    {"emptied", "one\r\ntwo\r\n", "", false},
    {"shorter", "one\r\ntwo\r\n", "one\r\n", false},
    {"rewritten past the place", "one\r\ntwo\r\n", "a longer first line\r\nsecond\r\n", false},
    {"a line feed at the place, other text", "one\r\ntwo\r\n", "abcd\r\nab\r\nnext\r\n", false},
    {"same length, other line", "one\r\ntwo\r\n", "one\r\nTWO\r\nthree\r\n", false},
    {"line now longer", "one\r\ntwo\r\n", "one\r\ntwo, longer\r\n", false},
    {"long line intact", "one\r\n" + chars(40000) + "\r\n", "one\r\n" + chars(40000) + "\r\nnext\r\n", true},
    {"long line changed at its start", "one\r\n" + chars(40000) + "\r\n", "one\r\ny" + chars(39999) + "\r\n", false},
};

INSTANTIATE_TEST_SUITE_P(Rewrites, RecordPlace, ::testing::ValuesIn(kPlaces));

TEST(RecordPlace, ReadingOnAfterARewriteSeesTheNewBytesNotWhatWasReadAhead)
{
    MemorySource source("one\ntwo\nthree\nfour\n");
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    std::string record;
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    // Same first line, other lines after it: the place holds, the old read-ahead must not.
    source.bytes = "one\nTWO\n";
    ASSERT_TRUE(cursor.StillInPlace());
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    EXPECT_EQ(record, "TWO");
    // The new log ends after 8 bytes. A third record here would be "three" out of the old
    // read-ahead.
    EXPECT_EQ(cursor.Next(&record), LogRead::End);
}

TEST(RecordPlace, KnownAtTheStartAndAfterMovingBackToAnEarlierPlace)
{
    MemorySource source("one\ntwo\nthree\n");
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    // Nothing has been read at offset 0, so there is no line that could have changed.
    EXPECT_TRUE(cursor.StillInPlace());
    std::string record;
    cursor.Next(&record);
    // A place remembers the line before it as well as the offset, which is what lets MoveTo
    // restore the full check.
    LogCursorPlace place = cursor.Place();
    cursor.Next(&record);
    cursor.MoveTo(place);
    EXPECT_TRUE(cursor.StillInPlace());
    ASSERT_EQ(cursor.Next(&record), LogRead::Record);
    EXPECT_EQ(record, "two");
    cursor.MoveTo(place);
    // Byte 3 is still a line feed, but the line before the place has changed, so the place is
    // lost.
    source.bytes = "ONE\ntwo\n";
    EXPECT_FALSE(cursor.StillInPlace());
    // A bare offset knows no line: a line start (the byte before is a line feed) is all it checks.
    cursor.Seek(4);
    EXPECT_TRUE(cursor.StillInPlace());
    // Byte 3 is now a space, so offset 4 lies inside a line.
    source.bytes = "one two\n";
    EXPECT_FALSE(cursor.StillInPlace());
    // Three bytes end before offset 4, so there is no byte 3 to look at.
    source.bytes = "one";
    EXPECT_FALSE(cursor.StillInPlace());
}

TEST(RecordCursor, ReadFailureIsReportedAndNothingConsumed)
{
    MemorySource source("a\nb\n");
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    source.failing = true;
    std::string record;
    EXPECT_EQ(cursor.Next(&record), LogRead::Failed);
    EXPECT_EQ(cursor.Offset(), 0u);
    // A cursor that was never attached has an empty log, not a failed one.
    EXPECT_EQ(LogRecordCursor().Next(&record), LogRead::End);
}

TEST(RecordCursor, SkippingCountsTheSameRecords)
{
    MemorySource source(chars(1022) + "\r\n" + chars(70000) + "\n\nlast\n", 4096);
    LogRecordCursor cursor;
    cursor.Attach(&source, 0);
    int skipped = 0;
    // A null record asks for the line to be passed over without its text. The empty line counts
    // too, and the 70000 character line spans many reads of 4096 but counts once, which makes
    // four.
    while (cursor.Next(nullptr) == LogRead::Record)
        ++skipped;
    EXPECT_EQ(skipped, 4);
}

} // namespace
