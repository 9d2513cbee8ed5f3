// The activity log on a small file system that fills up while the agent logs, read back through
// the log reader (Tallybook.dll): a line that does not fit leaves nothing that a later line is
// glued onto, every line written once there is room again is a record of its own, and a Clear
// while the disk is full leaves no gap and no stale piece. Run by tests/lib/small_disk.sh, which
// mounts the file system; without it every case skips (and the driver fails such a run).
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "logreader/tallybook_idl.h"
#include "test_files.h"

namespace {

using test_files::utf8;
using test_files::wide;

// Lines of some 300 bytes: a 4 KB page holds thirteen of them, so logging twenty on a full disk
// always runs past the end of the log's last page.
const int kFullDiskLines = 20;
const std::string kPadding(250, 'x');

std::string message(const std::string& phase, int n)
{
    return "SUCCESS: " + phase + " line " + std::to_string(n) + " " + kPadding + " end";
}

struct Record {
    std::string status;
    double dateTime = 0;
    std::string text;
};

// Tallybook.dll, loaded from the build tree and made through its class factory (no
// registration, so nothing is shared with other tests).
class Reader {
public:
    Reader()
    {
        module_ = LoadLibraryA(TALLYBOOK_DLL);
        if (!module_) return;
        typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
        GetClassObject get = reinterpret_cast<GetClassObject>(
            reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
        IClassFactory* factory = nullptr;
        if (get && get(CLSID_Tallybook, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK) {
            factory->CreateInstance(nullptr, IID_ITallybook, reinterpret_cast<void**>(&book_));
            factory->Release();
        }
    }
    ~Reader()
    {
        if (book_) book_->Release();
    }
    bool made() const { return book_ != nullptr; }

    HRESULT open(const std::string& path)
    {
        VARIANT name;
        V_VT(&name) = VT_BSTR;
        V_BSTR(&name) = SysAllocString(wide(path).c_str());
        HRESULT hr = book_->Open(name);
        VariantClear(&name);
        return hr;
    }
    HRESULT clear() { return book_->Clear(); }

    // Every record of the log as it is now, read from the start.
    std::vector<Record> records()
    {
        std::vector<Record> all;
        book_->Refresh();
        ILogRecordsCollection* collection = nullptr;
        if (book_->get_Records(&collection) != S_OK) return all;
        long count = 0;
        collection->get_Count(&count);
        for (long i = 1; i <= count; ++i) {
            ILogEntry* entry = nullptr;
            if (collection->get_Item(i, &entry) != S_OK || !entry) break;
            Record record;
            BSTR text = nullptr;
            entry->get_Status(&text);
            record.status = utf8(text ? text : L"");
            SysFreeString(text);
            text = nullptr;
            entry->get_Text(&text);
            record.text = utf8(text ? text : L"");
            SysFreeString(text);
            entry->get_DateTime(&record.dateTime);
            entry->Release();
            all.push_back(record);
        }
        collection->Release();
        return all;
    }

private:
    HMODULE module_ = nullptr;
    ITallybook* book_ = nullptr;
};

bool is_time_stamp(const std::string& line)
{
    const char* layout = "dddd/dd/dd dd:dd:dd.ddd ";
    if (line.size() < 24) return false;
    for (size_t i = 0; i < 24; ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (layout[i] == 'd' ? !digit : line[i] != layout[i]) return false;
    }
    return true;
}

class ActivityLogFullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string disk = test_files::small_disk_folder();
        if (disk.empty()) GTEST_SKIP() << "no small file system: run through tests/lib/small_disk.sh";
        CoInitialize(nullptr);
        emq_session_table_init();
        emq_config_defaults();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = disk + "\\" + info->name() + "-" + std::to_string(GetCurrentProcessId());
        test_files::make_folder(folder);
        test_files::make_folder(folder + "\\Log");
        logPath = folder + "\\Log\\Postrider.log";
        ASSERT_EQ(emq_open_log(logPath.c_str()), 0);
        reader = new Reader();
        ASSERT_TRUE(reader->made()) << "Tallybook.dll: " << TALLYBOOK_DLL;
    }
    void TearDown() override
    {
        if (folder.empty()) return;
        delete reader;
        emq_close_log();
        emq_session_table_term();
        test_files::remove_tree(folder);
        CoUninitialize();
    }

    void log_lines(const std::string& phase, int count)
    {
        for (int n = 1; n <= count; ++n)
            emq_log(nullptr, nullptr, EMQ_LOG_SUCCESS, "%s", message(phase, n).c_str());
    }
    // Lines that fit, then the reader opens the log, the disk fills and "full" lines are logged:
    // a few fit in the rest of the log's last page, the one that runs past it is cut short.
    void log_until_the_disk_is_full()
    {
        log_lines("before", 5);
        ASSERT_EQ(reader->open(logPath), S_OK);
        fill();
        log_lines("full", kFullDiskLines);
    }
    void fill()
    {
        fillers.push_back(folder + "\\filler" + std::to_string(fillers.size()));
        ASSERT_GE(test_files::fill_disk(fillers.back()), 0) << "the small disk did not fill up";
    }
    void free_disk()
    {
        for (const std::string& filler : fillers) ASSERT_TRUE(DeleteFileA(filler.c_str())) << filler;
        fillers.clear();
    }

    // Checks the log as the reader and the file show it: every record is one whole line logged
    // here, with its own time stamp and status, and the records are the lines of `phases` in
    // order: all of each phase, but of `partial` (logged while the disk was full) only its
    // first lines, fewer than were logged. The file holds just these lines, each ending in
    // CR LF, and no NUL.
    void expect_whole_lines(const std::vector<std::pair<std::string, int>>& phases,
                            const std::string& partial)
    {
        std::vector<Record> records = reader->records();
        std::vector<std::string> seen, wanted;
        std::string lines;
        int partialSeen = 0;
        for (size_t at = 0; at < records.size(); ++at) {
            const Record& record = records[at];
            std::string id = line_id(record.text);
            if (id.empty() || record.status != "SUCCESS" || record.dateTime == 0.0) {
                ADD_FAILURE() << "record " << at + 1 << " is no whole line of its own (status \""
                              << record.status << "\", time " << record.dateTime
                              << "): " << test_files::squeezed(record.text, 'x');
                continue;
            }
            seen.push_back(id);
            lines += record.text + "\r\n";
            if (id.compare(0, partial.size() + 1, partial + " ") == 0) ++partialSeen;
        }
        for (const auto& phase : phases) {
            int count = phase.first == partial ? partialSeen : phase.second;
            for (int n = 1; n <= count; ++n) wanted.push_back(phase.first + " " + std::to_string(n));
        }
        EXPECT_EQ(seen, wanted);
        for (const auto& phase : phases) {
            if (phase.first == partial) {
                EXPECT_LT(partialSeen, phase.second) << "the disk was not full while " << partial << " was logged";
            }
        }
        std::string file = test_files::read_file(logPath);
        EXPECT_EQ(file.find('\0'), std::string::npos) << "a NUL byte in the log";
        size_t same = 0;
        while (same < file.size() && same < lines.size() && file[same] == lines[same]) ++same;
        EXPECT_TRUE(file == lines) << "the log file (" << file.size() << " bytes) is not its whole lines ("
                                   << lines.size() << " bytes): they differ from byte " << same;
    }

    // "phase n" of a whole line logged by log_lines, else empty.
    static std::string line_id(const std::string& text)
    {
        const std::string status = "SUCCESS: ";
        if (!is_time_stamp(text) || text.compare(24, status.size(), status) != 0) return "";
        size_t phaseAt = 24 + status.size();
        size_t blank = text.find(" line ", phaseAt);
        if (blank == std::string::npos) return "";
        std::string phase = text.substr(phaseAt, blank - phaseAt);
        int n = atoi(text.c_str() + blank + 6);
        return text.substr(24) == message(phase, n) ? phase + " " + std::to_string(n) : "";
    }

    std::string folder, logPath;
    std::vector<std::string> fillers;
    Reader* reader = nullptr;
};

TEST_F(ActivityLogFullDisk, ALineThatDoesNotFitLeavesNothingTheNextLineIsGluedOnto)
{
    ASSERT_NO_FATAL_FAILURE(log_until_the_disk_is_full());
    free_disk();
    log_lines("after", 5);
    expect_whole_lines({{"before", 5}, {"full", kFullDiskLines}, {"after", 5}}, "full");
}

TEST_F(ActivityLogFullDisk, AClearWhileTheDiskIsFullLeavesNoGapAndNoPiece)
{
    ASSERT_NO_FATAL_FAILURE(log_until_the_disk_is_full());
    ASSERT_EQ(reader->clear(), S_OK);
    // Emptying the log gave its pages back: take them too, so that no line fits.
    fill();
    log_lines("cleared", 3);
    free_disk();
    log_lines("after", 5);
    expect_whole_lines({{"cleared", 3}, {"after", 5}}, "cleared");
}

TEST_F(ActivityLogFullDisk, LinesAfterAClearWhileTheDiskIsFullStartTheEmptiedLog)
{
    ASSERT_NO_FATAL_FAILURE(log_until_the_disk_is_full());
    ASSERT_EQ(reader->clear(), S_OK);
    // Emptying the log gave its pages back: these fit, at the start of the file.
    log_lines("cleared", 3);
    fill();
    log_lines("full-again", kFullDiskLines);
    free_disk();
    log_lines("after", 5);
    expect_whole_lines({{"cleared", 3}, {"full-again", kFullDiskLines}, {"after", 5}}, "full-again");
}

// What a cut leaves when another process empties the log between the agent's look at its length
// and the cut: the emptied log lengthened again to where the cut was, with zeros. Made here by
// hand (the moment itself is too short to hit): a log of zeros ending 96 bytes before its page
// does, where the next line does not fit.
TEST_F(ActivityLogFullDisk, AnEmptiedLogThatACutLengthenedWithZerosIsEmptiedAgain)
{
    test_files::write_file(logPath, std::string(4000, '\0'));
    ASSERT_EQ(reader->open(logPath), S_OK);
    fill();
    log_lines("full", 1);
    free_disk();
    log_lines("after", 5);
    expect_whole_lines({{"full", 1}, {"after", 5}}, "full");
}

}  // namespace
