// Shared pieces of the POP3 tests: the service loop's side as the queue engine sees it, a
// throw-away queue folder with its Incoming folder and activity log, and readers for both.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/queue/session_table.h"
#include "test_files.h"

namespace pop3_test {

// A fresh queue folder under `parent` (the temp folder when empty) with Incoming and Log
// folders; the settings in force point at it and its log is open. Removed on destruction.
class QueueFolder {
public:
    explicit QueueFolder(const std::string& parent = std::string());
    ~QueueFolder();
    QueueFolder(const QueueFolder&) = delete;
    QueueFolder& operator=(const QueueFolder&) = delete;

    const std::string& path() const { return path_; }     // without a trailing '\'
    std::string incoming() const { return path_ + "\\Incoming"; }
    // Activity-log lines without their time stamps (whose layout is checked).
    std::vector<std::string> log() const;
    // The Received files of the Incoming folder: name -> content, sorted by name.
    std::vector<std::pair<std::string, std::string>> received() const;

private:
    std::string path_;
};

// The success line of message `number`, naming the Received file of `queue` that holds
// `content` (and `suffix` after the byte count).
std::string receipt_line(const QueueFolder& queue, int number, const std::string& content,
                         const std::string& suffix = std::string());
// The contents of the Received files, sorted.
std::vector<std::string> contents(const QueueFolder& queue);
std::vector<std::string> sorted(std::vector<std::string> texts);
// Byte-for-byte equality of two lists of message texts, reported briefly (sizes and the first
// differing offset) instead of printing whole messages.
::testing::AssertionResult same_texts(const std::vector<std::string>& actual,
                                      const std::vector<std::string>& expected);

// Points the POP3 settings at a mailbox; APOP allowed, receipts logged at level 4.
void configure_mailbox(const std::string& host, const std::string& port, const std::string& user,
                       const std::string& pass);

// Runs the session body on slot 0 as the queue scan would have started it, and returns the
// slot's SessionState as a status request right after the end reads it.
int run_session_and_read_state();

using test_files::read_file;
// A Windows path for a path of the Linux side (the Z: drive of Wine).
std::string windows_path(const std::string& unixPath);

}  // namespace pop3_test
