/*
 * Stands in for the service loop and the mail sessions so that the queue engine can run in a test
 * without either. The engine starts the session bodies here as it would the real ones; they note
 * what they were given, wait at a gate if one is set, and finish with the result the test chose.
 * All of them share the record returned by doubles(), which a test sets up before a scan and reads
 * once wait_sessions_idle() returns true. The remaining helpers make temporary folders, shift file
 * times and read the log back.
 */
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "agent/delivery/delivery.h"
#include "agent/pop3/pop3_session.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/file_problems.h"
#include "agent/queue/spool.h"
#include "agent/service/engine.h"

// The service loop's side, as the queue engine sees it.
EmqStatusBlock emq_status_block;
EmqStatusBlock* volatile emq_engine_block = nullptr;
volatile LONG reconfigurePending = 0;
volatile LONG stopRequested = 0;

void emq_wake(EmqStatusBlock*)
{
    ++queue_test::doubles().wakes;
    // A test can hold the caller here by setting a gate; the limit of 20 seconds keeps a gate that
    // is never opened from hanging the run.
    HANDLE gate = queue_test::doubles().wakeGate;
    if (gate) WaitForSingleObject(gate, 20000);
}

const char* emq_log_sender(const SmtpTransaction* transaction, char*, size_t)
{
    return transaction->sender;
}

const char* emq_log_first_recipient(const SmtpTransaction* transaction, char*, size_t)
{
    return transaction->firstRecipient;
}

namespace {

// Sessions may claim files at the same time, and the vectors can't take concurrent push_backs,
// hence the lock.
void record_claim(SessionSlot* slot)
{
    auto& d = queue_test::doubles();
    EnterCriticalSection(&d.lock);
    d.claimedPaths.push_back(test_files::utf8(slot->path));
    d.claimedBaseNames.push_back(test_files::utf8(slot->baseName));
    LeaveCriticalSection(&d.lock);
}

void wait_gate()
{
    HANDLE gate = queue_test::doubles().gate;
    if (gate) WaitForSingleObject(gate, 20000);
}

}  // namespace

// The claim is recorded before the gate, so a test can see it while the session is held. The slot
// is ended last, because finishing the file still needs it.
void emq_send_session(SessionSlot* slot)
{
    auto& d = queue_test::doubles();
    record_claim(slot);
    wait_gate();
    ++d.deliveries;
    emq_finish_file(slot, nullptr, d.deliveryResult);
    emq_end_session(slot);
}

void emq_pop3_session(SessionSlot* slot)
{
    auto& d = queue_test::doubles();
    wait_gate();
    ++d.pop3Polls;
    pop3Running = 0;
    emq_finish_file(slot, nullptr, d.pop3Result);
    emq_end_session(slot);
}

namespace queue_test {

// Built on first use, with the lock ready before anyone can reach it, and never destroyed, so it
// outlives every session.
SessionDoubles& doubles()
{
    static SessionDoubles* instance = [] {
        auto* d = new SessionDoubles;
        InitializeCriticalSection(&d->lock);
        return d;
    }();
    return *instance;
}

// Call this only with no session running: it wipes the slots. It also resets the configuration, so
// folders must be set afterwards.
void reset_engine()
{
    emq_session_table_init();
    emq_config_defaults();
    memset(emq_sessions, 0, sizeof emq_sessions);
    reset_doubles();
    emq_problems_clear();
    reconfigurePending = 0;
    stopRequested = 0;
    pop3Running = 0;
    lastPop3Start = 0;
    emq_engine_block = &emq_status_block;
}

// Takes no lock, so sessions must be idle. Gates are merely forgotten, not closed; their handles
// stay with the test.
void reset_doubles()
{
    auto& d = doubles();
    d.deliveryResult = 0;
    d.pop3Result = 2;
    d.deliveries = 0;
    d.pop3Polls = 0;
    d.wakes = 0;
    d.gate = nullptr;
    d.wakeGate = nullptr;
    d.claimedPaths.clear();
    d.claimedBaseNames.clear();
}

// Gives up after 1000 waits of 10 ms, about ten seconds. That is less than the 20 seconds of a
// gate, so a session left at a closed gate makes this return false.
bool wait_sessions_idle()
{
    for (int i = 0; i < 1000; ++i) {
        if (emq_sessions_busy() == 0) return true;
        Sleep(10);
    }
    return false;
}

TempFolder::TempFolder()
{
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string base = temp;
    if (!base.empty() && base.back() == '\\') base.pop_back();
    // The process id keeps parallel runs apart, and the counter separates folders made within the
    // same tick.
    path_ = base + "\\pqtest-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount()) + "-" + std::to_string(++counter);
    make_folder(path_);
}

TempFolder::~TempFolder()
{
    remove_tree(path_);
}

namespace {

unsigned long long now_file_time()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return static_cast<unsigned long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

}  // namespace

void set_modified_at(const std::string& path, unsigned long long fileTime)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(fileTime);
    time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    // The creation time goes back too where the platform keeps one of its own.
    EXPECT_TRUE(SetFileTime(file, &time, &time, &time));
    CloseHandle(file);
}

void set_modified_in(const std::string& path, double seconds)
{
    // File times count units of 100 ns, ten million a second: -7200 becomes -72,000,000,000.
    // Adding that to the unsigned time wraps round to the correct earlier value.
    long long delta = static_cast<long long>(seconds * 1e7);
    set_modified_at(path, now_file_time() + delta);
}

double modified_in(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Negative results mean the past, so a file that can't be read gives a value far beyond any
    // real age.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1e18;
    unsigned long long modified =
        static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32 |
        data.ftLastWriteTime.dwLowDateTime;
    return (static_cast<double>(modified) - static_cast<double>(now_file_time())) / 1e7;
}

std::vector<std::string> read_lines(const std::string& path)
{
    // Binary mode keeps the CR LF pairs the split looks for. A missing file gives no lines, just
    // as an empty one does.
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));   // a line without its CR LF shows as it is
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> log_messages(const std::string& path)
{
    static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
    std::vector<std::string> messages;
    for (const std::string& line : read_lines(path)) {
        EXPECT_TRUE(std::regex_search(line, stamp)) << line;
        // The stamp is 24 characters: 10 for the date, 12 for the time and a space after each. A
        // shorter line is kept whole, as substr would throw past its end.
        messages.push_back(line.size() >= 24 ? line.substr(24) : line);
    }
    return messages;
}

}  // namespace queue_test
