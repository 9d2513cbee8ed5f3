/*
 * Supplies the globals and callbacks the queue engine expects from its service, so that a POP3
 * session runs inside the test process. A QueueFolder comes first, because its constructor loads
 * the default settings; configure_mailbox then fills in the mailbox on top of them.
 * run_session_and_read_state drives one session on the calling thread, after which the log and the
 * Incoming files are read back and compared. Settings, log and session table are process-wide, so
 * tests use one queue folder at a time.
 */
#include "pop3_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "agent/delivery/delivery.h"
#include "agent/pop3/pop3_session.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/spool.h"
#include "agent/service/engine.h"

// The service loop's side, as the queue engine sees it.
EmqStatusBlock emq_status_block;
EmqStatusBlock* volatile emq_engine_block = nullptr;
volatile LONG reconfigurePending = 0;
volatile LONG stopRequested = 0;

void emq_wake(EmqStatusBlock*) {}

void emq_send_session(SessionSlot* slot)
{
    emq_finish_file(slot, nullptr, 0);
    emq_end_session(slot);
}

namespace {

using test_files::remove_tree;

class AgentEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        emq_session_table_init();
    }
    void TearDown() override
    {
        emq_close_log();
        WSACleanup();
    }
};

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

// The text must be shorter than the field, since the terminating zero takes a byte: a field of 64
// holds at most 63 characters. A longer value is reported and leaves the field as it was, but
// ASSERT_LT returns only from this helper, so the caller carries on.
void copy_setting(char* field, size_t size, const std::string& value)
{
    ASSERT_LT(value.size(), size);
    memcpy(field, value.c_str(), value.size() + 1);
}

}  // namespace

namespace pop3_test {

QueueFolder::QueueFolder(const std::string& parent)
{
    static int counter = 0;
    std::string base = parent;
    if (base.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        base = temp;
    }
    // GetTempPathA ends its result with a backslash and a caller's parent may too; dropping it
    // keeps the join below from doubling it.
    if (!base.empty() && base.back() == '\\') base.pop_back();
    // The tick count can stay the same between two calls, so the counter is what separates folders
    // made in quick succession; the process id separates test runs going on side by side.
    path_ = base + "\\pop3test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount()) + "-" + std::to_string(++counter);
    CreateDirectoryA(path_.c_str(), nullptr);
    CreateDirectoryA(incoming().c_str(), nullptr);
    CreateDirectoryA((path_ + "\\Log").c_str(), nullptr);

    emq_config_defaults();
    // The settings carry a trailing backslash, unlike path() and incoming().
    copy_setting(emq_config.queueDir, sizeof emq_config.queueDir, path_ + "\\");
    copy_setting(emq_config.incomingDir, sizeof emq_config.incomingDir, incoming() + "\\");
    emq_config.numSession = 1;
    EXPECT_EQ(emq_open_log((path_ + "\\Log\\Postrider.log").c_str()), 0);
}

QueueFolder::~QueueFolder()
{
    // Windows normally refuses to delete an open file, so the log is closed before its folder is
    // removed.
    emq_close_log();
    remove_tree(path_);
}

std::vector<std::string> QueueFolder::log() const
{
    // The stamp is 24 characters long: 10 for the date, a blank, 12 for the time with
    // milliseconds, and a blank. The substr(24) below relies on that count.
    static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
    std::string text = read_file(path_ + "\\Log\\Postrider.log");
    std::vector<std::string> messages;
    size_t start = 0;
    // A final line without CRLF is still returned, while a text ending in CRLF adds no empty
    // entry, because start then equals the size.
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_TRUE(std::regex_search(line, stamp)) << line;
        messages.push_back(line.size() >= 24 ? line.substr(24) : line);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return messages;
}

std::vector<std::pair<std::string, std::string>> QueueFolder::received() const
{
    std::vector<std::pair<std::string, std::string>> files;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((incoming() + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        files.emplace_back(entry.cFileName, read_file(incoming() + "\\" + entry.cFileName));
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    // The order in which files are found depends on the file system, hence the sort.
    std::sort(files.begin(), files.end());
    return files;
}

// The file is looked up by content, so tests need not know its name; with equal contents the first
// name wins. Without a match the returned text differs from a success line, so a comparison fails
// and shows the reason.
std::string receipt_line(const QueueFolder& queue, int number, const std::string& content,
                         const std::string& suffix)
{
    for (const auto& file : queue.received()) {
        if (file.second != content) continue;
        return "SUCCESS: Received message #" + std::to_string(number) + " " + queue.incoming() +
               "\\" + file.first + " (" + std::to_string(content.size()) + " bytes)" + suffix;
    }
    return "no Received file holds message " + std::to_string(number);
}

std::vector<std::string> contents(const QueueFolder& queue)
{
    std::vector<std::string> all;
    for (const auto& file : queue.received()) all.push_back(file.second);
    // received() is ordered by file name; sorting by content makes the result comparable with
    // sorted().
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<std::string> sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

::testing::AssertionResult same_texts(const std::vector<std::string>& actual,
                                      const std::vector<std::string>& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " texts instead of " << expected.size();
    for (size_t k = 0; k < actual.size(); ++k) {
        const std::string& a = actual[k];
        const std::string& e = expected[k];
        if (a == e) continue;
        // When one text is the beginning of the other, this stops at the shorter end: "abc"
        // against "abcd" gives offset 3, where substr still validly returns an empty string.
        size_t at = 0;
        while (at < a.size() && at < e.size() && a[at] == e[at]) ++at;
        return ::testing::AssertionFailure()
               << "text " << k << ": " << a.size() << " bytes instead of " << e.size()
               << ", first difference at offset " << at << ": \"" << a.substr(at, 40) << "\" instead of \""
               << e.substr(at, 40) << "\"";
    }
    return ::testing::AssertionSuccess();
}

void configure_mailbox(const std::string& host, const std::string& port, const std::string& user,
                       const std::string& pass)
{
    copy_setting(emq_config.pop3Host, sizeof emq_config.pop3Host, host);
    copy_setting(emq_config.pop3Port, sizeof emq_config.pop3Port, port);
    copy_setting(emq_config.pop3User, sizeof emq_config.pop3User, user);
    copy_setting(emq_config.pop3Pass, sizeof emq_config.pop3Pass, pass);
    emq_config.pop3PollPeriod = 600;
    emq_config.disableApop = 0;
    emq_config.logPop3Retrievals = 0;
    emq_config.logThreshold = 4;
}

int run_session_and_read_state()
{
    SessionSlot* slot = &emq_sessions[0];
    slot->kind = EMQ_SESSION_POP3;
    // A tick count of zero, possible when the 32-bit counter wraps, is stored as 1.
    slot->startTick = GetTickCount() ? GetTickCount() : 1;
    slot->endTick = 0;
    slot->busy = 1;
    pop3Running = 1;
    // The session runs to its end within this call, so the checks below need no waiting. It has to
    // clear both busy and pop3Running, which were set above.
    emq_pop3_session(slot);
    EXPECT_EQ(slot->busy, 0);
    EXPECT_EQ(pop3Running, 0);
    SessionStatusWord word = 0;
    emq_session_stats(&word, 1);
    return static_cast<int>(word & 0xFF);
}

// Expects an absolute path: "/tmp/a" becomes "Z:\tmp\a".
std::string windows_path(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace pop3_test
