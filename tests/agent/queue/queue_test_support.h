// Shared pieces of the queue tests: stand-ins for the sessions and the service loop, a temp
// folder per test, file-time and activity-log helpers.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "agent/queue/session_table.h"
#include "test_files.h"

// The transaction as the log's From:/To: stand-ins see it.
struct SmtpTransaction {
    const char* sender;
    const char* firstRecipient;
};

namespace queue_test {

// What the stand-in sessions do and saw.
struct SessionDoubles {
    std::atomic<int> deliveryResult{0};    // the result the delivery stand-in reports
    std::atomic<int> pop3Result{2};
    std::atomic<int> deliveries{0};
    std::atomic<int> pop3Polls{0};
    std::atomic<int> wakes{0};
    HANDLE gate = nullptr;                 // when set, sessions wait for it before ending
    HANDLE wakeGate = nullptr;             // when set, a wake-up waits for it before returning
    CRITICAL_SECTION lock;
    std::vector<std::string> claimedPaths;
    std::vector<std::string> claimedBaseNames;
};

SessionDoubles& doubles();
void reset_doubles();
// The engine as a fresh start finds it: an empty session table, default settings, no pending
// stop or reconfiguration, no POP3 poll, no remembered file problem, the stand-ins reset and
// the status block in place. A test's TearDown ends with emq_session_table_term().
void reset_engine();
// Waits (at most 10 s) until no slot is busy.
bool wait_sessions_idle();

// A fresh folder under the temp folder; removed with everything in it on destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }   // without a trailing '\'
    std::string sub(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

using test_files::file_exists;
using test_files::list_folder;
using test_files::make_folder;
using test_files::remove_tree;
using test_files::utf8;
using test_files::wide;
using test_files::write_file;

// File times as seconds relative to now (positive: in the future).
void set_modified_in(const std::string& path, double seconds);
void set_modified_at(const std::string& path, unsigned long long fileTime);
double modified_in(const std::string& path);

// Lines of an activity log, without their "\r\n".
std::vector<std::string> read_lines(const std::string& path);
// The same lines, each without its 24-character time stamp (checked for its layout).
std::vector<std::string> log_messages(const std::string& path);

}  // namespace queue_test
