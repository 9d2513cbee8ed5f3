// A queue folder of its own for each delivery test: Failed, Sent and Log below it, the settings
// in force pointing at it, the activity log open, and helpers to read what a session left.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "test_files.h"

namespace delivery_test {

// Joins lines with CR LF (and ends the last one).
std::string crlf(const std::vector<std::string>& lines);

class QueueFolder {
public:
    QueueFolder();
    ~QueueFolder();

    std::string root() const { return root_; }                     // without a trailing '\'
    std::string queue() const { return root_ + "\\"; }             // the queue folder
    std::string queue(const std::string& name) const { return queue() + name; }
    std::string failed(const std::string& name) const { return root_ + "\\Failed\\" + name; }
    std::string sent(const std::string& name) const { return root_ + "\\Sent\\" + name; }

    // Puts `content` into the queue as BASE.pqf-busy, runs a delivery session on it as the
    // scan would after a claim, and returns the session's result.
    int deliver(const std::string& baseName, const std::string& content);
    // Runs a session on BASE.pqf-busy as it stands (a file the agent kept busy), as the scan
    // starts one when its turn comes, and returns the session's result.
    int resume(const std::string& baseName);

    std::vector<std::string> queued() const;                       // queue folder, sorted
    std::vector<std::string> failedFiles() const;
    std::vector<std::string> sentFiles() const;
    // The activity log's lines without their time stamps.
    std::vector<std::string> log() const;

private:
    std::string root_;
};

// When set, called at each fault point of the delivery code with the point's name.
extern std::function<void(const std::string& point)> faultAction;

using test_files::file_exists;
using test_files::read_file;
using test_files::write_file;
// Seconds from now to the file's modification time.
double modified_in(const std::string& path);

}  // namespace delivery_test
