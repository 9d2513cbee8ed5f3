/*
 * Builds a private folder tree under the temp directory, runs delivery sessions on files in it and
 * reads back what they left. The constructor points the settings at the tree and opens the log;
 * deliver writes a busy file and hands over to resume, which runs the session in the caller's
 * thread. Settings, kept files, session slot 0 and the fault action belong to the whole process,
 * so the folder built last is the one in force.
 */
#include "queue_folder.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "agent/delivery/delivery.h"
#include "agent/net/winsock_start.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/kept_busy.h"
#include "agent/queue/session_table.h"

namespace delivery_test {

using test_files::list_folder;
using test_files::remove_tree;

namespace {

const size_t kTimeStampLength = 24;   // "YYYY/MM/DD HH:MM:SS.mmm "

void copy_text(char* out, size_t size, const std::string& text)
{
    // Strictly less, as the NUL needs a byte too. A failure returns from this helper only, with
    // the target unchanged.
    ASSERT_LT(text.size(), size);
    memcpy(out, text.c_str(), text.size() + 1);
}

}  // namespace

std::string crlf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

QueueFolder::QueueFolder()
{
    static bool ready = false;
    if (!ready) {
        // What the service loop does before any session runs.
        emq_session_table_init();
        WSADATA data;
        emq_winsock_start(MAKEWORD(2, 0), &data);
        ready = true;
    }
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    root_ = temp;
    if (!root_.empty() && root_.back() == '\\') root_.pop_back();
    root_ += "\\pqdelivery-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(++counter);
    // A process killed before its clean-up leaves its folders, and a later one may get its id.
    remove_tree(root_);
    CreateDirectoryA(root_.c_str(), nullptr);
    for (const char* sub : {"Failed", "Sent", "Log"})
        CreateDirectoryA((root_ + "\\" + sub).c_str(), nullptr);

    // What an earlier folder's sessions kept waiting is not this one's.
    emq_kept_clear();
    // Defaults come first, or they would overwrite the values below. Tests may change settings
    // later; the destructor does not restore them, the next constructor sets them anew.
    emq_config_defaults();
    copy_text(emq_config.queueDir, sizeof emq_config.queueDir, queue());
    copy_text(emq_config.failedDir, sizeof emq_config.failedDir, root_ + "\\Failed\\");
    copy_text(emq_config.sentDir, sizeof emq_config.sentDir, root_ + "\\Sent\\");
    emq_config.useDns = 0;
    emq_config.relayHosts[0] = '\0';
    emq_config.dnsServer[0] = '\0';
    emq_config.deleteOnSuccess = 1;
    emq_config.repeatDelay = 15;
    emq_config.cancelDelay = 345600;
    emq_config.logThreshold = 4;
    EXPECT_EQ(emq_open_log((root_ + "\\Log\\Postrider.log").c_str()), 0);
}

QueueFolder::~QueueFolder()
{
    // Closed before the tree is removed, since an open log could keep its folder from being
    // deleted.
    emq_close_log();
    emq_kept_clear();
    // An action may capture a test's locals by reference and must not be called by a later test's
    // session.
    faultAction = nullptr;
    remove_tree(root_);
}

std::function<void(const std::string& point)> faultAction;

int QueueFolder::deliver(const std::string& baseName, const std::string& content)
{
    write_file(queue(baseName + ".pqf-busy"), content);
    return resume(baseName);
}

int QueueFolder::resume(const std::string& baseName)
{
    std::string path = queue(baseName + ".pqf-busy");
    SessionSlot* slot = &emq_sessions[0];
    slot->kind = EMQ_SESSION_DELIVERY;
    slot->busy = 1;
    wcsncpy(slot->baseName, test_files::wide(baseName).c_str(), EMQ_BASE_NAME_SIZE - 1);
    wcsncpy(slot->path, test_files::wide(path).c_str(), 299);
    // The slot is reused by each session, so an earlier scratch path must not show through.
    slot->scratchPath[0] = L'\0';
    emq_send_session(slot);
    EXPECT_EQ(slot->busy, 0);
    return slot->result;
}

std::vector<std::string> QueueFolder::queued() const { return list_folder(root_); }
std::vector<std::string> QueueFolder::failedFiles() const { return list_folder(root_ + "\\Failed"); }
std::vector<std::string> QueueFolder::sentFiles() const { return list_folder(root_ + "\\Sent"); }

std::vector<std::string> QueueFolder::log() const
{
    std::vector<std::string> lines;
    std::istringstream in(read_file(root_ + "\\Log\\Postrider.log"));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line shorter than the stamp is kept whole, as substr would throw on a start beyond the
        // end.
        lines.push_back(line.size() >= kTimeStampLength ? line.substr(kTimeStampLength) : line);
    }
    return lines;
}

double modified_in(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Far in the past, so that a missing file fails a check for a time near now.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1e9;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& t) {
        return static_cast<long long>(static_cast<unsigned long long>(t.dwHighDateTime) << 32 |
                                      t.dwLowDateTime);
    };
    // FILETIME counts units of 100 ns, 1e7 to the second: 150,000,000 ticks ahead give 15.0, and a
    // past time is negative.
    return static_cast<double>(ticks(data.ftLastWriteTime) - ticks(now)) / 1e7;
}

}  // namespace delivery_test
