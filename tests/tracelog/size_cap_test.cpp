// The size cap of the file sinks: the older half of the file is cut away.
#include "trace_files.h"
#include "tracelog/zembra.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

using tracetest::ScratchFolder;

namespace {

// What the file must hold after a record was appended to `before`.
std::string expectedAfter(const std::string& before, const std::string& record, int maxKB)
{
    std::string grown = before + record;
    if (grown.size() <= static_cast<size_t>(maxKB) * 1024)
        return grown;
    size_t newline = grown.find('\n', static_cast<size_t>(maxKB) * 512);
    return newline == std::string::npos ? std::string() : grown.substr(newline + 1);
}

// The last record of a file: the text after the last line end but one.
std::string lastRecord(const std::string& content)
{
    size_t end = content.rfind("\r\n", content.size() - 3);
    return end == std::string::npos ? content : content.substr(end + 2);
}

struct CapCase {
    const char* suffix; // "" for a plain file, "?" for a shared file
    int maxKB;
    int messageLength;
};

void PrintTo(const CapCase& c, std::ostream* out)
{
    *out << (c.suffix[0] != '\0' ? "shared_" : "file_") << c.maxKB << "KB_" << c.messageLength;
}

class SizeCap : public ::testing::TestWithParam<CapCase> {
protected:
    void TearDown() override { zembraCloseDefault(); }
    ScratchFolder scratch;
};

TEST_P(SizeCap, KeepsTheLinesAfterTheFirstNewlinePastHalfTheCap)
{
    const CapCase& cap = GetParam();
    std::string path = scratch.path("capped.log");
    zembraContext* context = zembraOpen((path + cap.suffix).c_str(), NULL, cap.maxKB, 5);
    ASSERT_NE(context, nullptr);
    int cuts = 0;
    for (int i = 0; i < 120; ++i) {
        std::string before = tracetest::readFile(path);
        std::string message = std::to_string(i) + std::string(static_cast<size_t>(cap.messageLength + i % 7), 'x');
        zembraInfo(context, NULL, "%s", message.c_str());
        std::string after = tracetest::readFile(path);
        ASSERT_GE(after.size(), 2u);
        std::string record = lastRecord(after);
        ASSERT_EQ(tracetest::withoutStamp(record), "I4 " + message + "\r\n");
        ASSERT_EQ(after, expectedAfter(before, record, cap.maxKB)) << "record " << i;
        ASSERT_LE(after.size(), static_cast<size_t>(cap.maxKB) * 1024);
        if (after.size() < before.size())
            ++cuts;
    }
    EXPECT_GT(cuts, 1);
    zembraClose(context);
}

INSTANTIATE_TEST_SUITE_P(Table, SizeCap,
                         ::testing::Values(CapCase{"", 1, 40}, CapCase{"?", 1, 40}, CapCase{"", 3, 150},
                                           // records longer than a block: the copy runs over many blocks
                                           CapCase{"", 40, 3000}, CapCase{"?", 24, 1900}));

class SizeCapEdges : public ::testing::Test {
protected:
    void TearDown() override { zembraCloseDefault(); }

    std::string appendOne(const std::string& initial, int maxKB)
    {
        std::string path = scratch.path("edge.log");
        tracetest::writeFile(path, initial);
        zembraContext* context = zembraOpen(path.c_str(), NULL, maxKB, 5);
        zembraInfo(context, NULL, "new record");
        zembraClose(context);
        return tracetest::readFile(path);
    }

    ScratchFolder scratch;
};

TEST_F(SizeCapEdges, LineStartingExactlyAtHalfTheCapIsDroppedToo)
{
    std::string first = std::string(510, 'a') + "\r\n"; // ends at offset 512
    std::string second = std::string(200, 'b') + "\r\n"; // starts at offset 512
    std::string third = std::string(300, 'c') + "\r\n";
    std::string after = appendOne(first + second + third, 1);
    ASSERT_EQ(after.substr(0, third.size()), third);
    EXPECT_EQ(tracetest::withoutStamp(after.substr(third.size())), "I4 new record\r\n");
}

TEST_F(SizeCapEdges, NoNewlineAfterHalfTheCapEmptiesTheFile)
{
    EXPECT_EQ(appendOne(std::string(1100, 'z'), 1), "");
}

TEST_F(SizeCapEdges, RecordThatStaysWithinTheCapCutsNothing)
{
    std::string initial = std::string(900, 'k') + "\r\n";
    std::string after = appendOne(initial, 1);
    EXPECT_EQ(after.substr(0, initial.size()), initial);
    EXPECT_EQ(after.size(), initial.size() + 24 + 15);
}

TEST_F(SizeCapEdges, FileReachingTheCapExactlyIsNotCutOneByteMoreIs)
{
    const size_t recordLength = 24 + 15; // time stamp, "I4 new record", CR LF
    std::string exact = std::string(1024 - recordLength - 2, 'k') + "\r\n";
    std::string after = appendOne(exact, 1);
    EXPECT_EQ(after.size(), 1024u);
    EXPECT_EQ(after.substr(0, exact.size()), exact);

    // One byte more: the first newline past offset 512 ends the old text, so only the record stays.
    std::string over = std::string(1024 - recordLength - 1, 'k') + "\r\n";
    after = appendOne(over, 1);
    EXPECT_EQ(after.size(), recordLength);
    EXPECT_EQ(tracetest::withoutStamp(after), "I4 new record\r\n");
}

TEST_F(SizeCapEdges, WithoutACapTheFileGrows)
{
    std::string initial = std::string(5000, 'k') + "\r\n";
    EXPECT_EQ(appendOne(initial, -1).size(), initial.size() + 24 + 15);
}

} // namespace
