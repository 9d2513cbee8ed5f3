// Small helpers of the trace library's tests: scratch folders, file contents, record lines.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace tracetest {

// A fresh folder under the temporary folder, removed with its files at the end of the test.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string path(const std::string& fileName) const;
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// Lines of a file, each without its CR LF.
std::vector<std::string> recordLines(const std::string& content);

// The record without its 24-byte time stamp; empty when the line is shorter.
std::string withoutStamp(const std::string& line);

// True when the first 24 bytes are "YYYY/MM/DD hh:mm:ss.mmm ".
bool hasTimeStamp(const std::string& line);

// The system's text as the writer shows it: FormatMessageA in the given language, trailing
// bytes of value 32 or less dropped, other control bytes made blanks.
std::string systemText(DWORD code, DWORD langId = 1033);

// Path of a program that lies beside the running test program.
std::string besideThisProgram(const std::string& fileName);

// Starts a command line; returns the process handle (or NULL).
HANDLE startProcess(const std::string& commandLine);
// Waits for the process and returns its exit code (or -1 on time-out).
int waitExitCode(HANDLE process, DWORD milliseconds = 60000);

} // namespace tracetest
