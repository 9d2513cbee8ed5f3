// The file sinks on a small file system that fills up: a record that does not fit leaves nothing
// that a later record is glued onto, and every record written once there is room again is a
// line of its own. Run by tests/lib/small_disk.sh, which mounts the file system; without it every
// case skips (and the driver fails such a run).
#include "test_files.h"
#include "trace_files.h"
#include "tracelog/zembra.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Records of some 300 bytes: twenty of them always run past the end of the file's last page.
const int kFullDiskRecords = 20;
const std::string kPadding(250, 'x');

std::string message(const std::string& phase, int n)
{
    return phase + " record " + std::to_string(n) + " " + kPadding + " end";
}

// "phase n" of a whole record written by the test, else empty.
std::string recordId(const std::string& line)
{
    std::string text = tracetest::withoutStamp(line);
    if (!tracetest::hasTimeStamp(line) || text.compare(0, 3, "I4 ") != 0) return "";
    size_t blank = text.find(" record ");
    if (blank == std::string::npos) return "";
    std::string phase = text.substr(3, blank - 3);
    int n = atoi(text.c_str() + blank + 8);
    return text == "I4 " + message(phase, n) ? phase + " " + std::to_string(n) : "";
}

struct SinkCase {
    const char* name;
    const char* suffix; // "" for a plain file, "?" for a shared file
    int maxKB;
};

void PrintTo(const SinkCase& c, std::ostream* out) { *out << c.name; }

class FullDisk : public ::testing::TestWithParam<SinkCase> {
protected:
    void SetUp() override
    {
        std::string disk = test_files::small_disk_folder();
        if (disk.empty()) GTEST_SKIP() << "no small file system: run through tests/lib/small_disk.sh";
        folder = disk + "\\trace-" + GetParam().name + "-" + std::to_string(GetCurrentProcessId());
        test_files::make_folder(folder);
        path = folder + "\\trace.log";
        context = zembraOpen((path + GetParam().suffix).c_str(), NULL, GetParam().maxKB, 5);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override
    {
        if (folder.empty()) return;
        if (context) zembraClose(context);
        zembraCloseDefault();
        test_files::remove_tree(folder);
    }

    void write(const std::string& phase, int count)
    {
        for (int n = 1; n <= count; ++n) zembraInfo(context, NULL, "%s", message(phase, n).c_str());
    }
    void fill()
    {
        filler = folder + "\\filler";
        ASSERT_GE(test_files::fill_disk(filler), 0) << "the small disk did not fill up";
    }

    std::string folder, path, filler;
    zembraContext* context = nullptr;
};

TEST_P(FullDisk, ARecordThatDoesNotFitLeavesNothingTheNextRecordIsGluedOnto)
{
    write("before", 5);
    fill();
    write("full", kFullDiskRecords);
    ASSERT_TRUE(DeleteFileA(filler.c_str()));
    write("after", 5);

    std::string file = tracetest::readFile(path);
    EXPECT_EQ(file.find('\0'), std::string::npos) << "a NUL byte in the trace file";
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n") << "the file ends inside a record";
    std::vector<std::string> lines = tracetest::recordLines(file), seen, wanted;
    int fullSeen = 0;
    for (size_t at = 0; at < lines.size(); ++at) {
        std::string id = recordId(lines[at]);
        if (id.empty())
            ADD_FAILURE() << "line " << at + 1 << " is no whole record of its own: "
                          << test_files::squeezed(lines[at], 'x');
        else
            seen.push_back(id);
        if (id.compare(0, 5, "full ") == 0) ++fullSeen;
    }
    const std::pair<std::string, int> phases[] = {{"before", 5}, {"full", fullSeen}, {"after", 5}};
    for (const auto& phase : phases)
        for (int n = 1; n <= phase.second; ++n) wanted.push_back(phase.first + " " + std::to_string(n));
    EXPECT_EQ(seen, wanted);
    EXPECT_LT(fullSeen, kFullDiskRecords) << "the disk was not full while records were written";
}

// The cap (in KB) lies far above what fits: it is never reached.
INSTANTIATE_TEST_SUITE_P(Sinks, FullDisk,
                         ::testing::Values(SinkCase{"file", "", -1}, SinkCase{"shared_file", "?", -1},
                                           SinkCase{"capped_file", "", 1024}));

} // namespace
