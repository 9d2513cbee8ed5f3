/*
 * Gives the trace tests their Windows plumbing: folders and files on disk, splitting and checking
 * of record lines, expected system texts and child processes. A typical check takes a path from
 * ScratchFolder, lets the trace library write there, then sends readFile's result through
 * recordLines and on to hasTimeStamp and withoutStamp. startProcess and waitExitCode form a pair:
 * the first hands over a process handle, the second closes it.
 */
#include "trace_files.h"

#include <stdio.h>
#include <string.h>

namespace tracetest {

ScratchFolder::ScratchFolder()
{
    static LONG counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    char name[MAX_PATH + 64];
    // The process id keeps test programs running side by side apart, the counter keeps folders
    // within one process apart. GetTempPathA's result already ends in a backslash.
    snprintf(name, sizeof(name), "%szembra-%lu-%ld", temp, GetCurrentProcessId(), InterlockedIncrement(&counter));
    folder_ = name;
    CreateDirectoryA(folder_.c_str(), NULL);
}

ScratchFolder::~ScratchFolder()
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Subfolders are passed over and RemoveDirectoryA takes only an empty folder, so a
            // scratch folder has to stay flat.
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((folder_ + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder_.c_str());
}

std::string ScratchFolder::path(const std::string& fileName) const
{
    return folder_ + "\\" + fileName;
}

std::string readFile(const std::string& path)
{
    std::string content;
    // Sharing write access lets a test read a log that a context still holds open. A file that
    // cannot be opened reads as empty.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return content;
    char block[4096];
    DWORD count;
    while (ReadFile(file, block, sizeof(block), &count, NULL) && count > 0)
        content.append(block, count);
    CloseHandle(file);
    return content;
}

void writeFile(const std::string& path, const std::string& content)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_ALWAYS,
                              0, NULL);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, NULL);
    CloseHandle(file);
}

std::vector<std::string> recordLines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        // "a\r\nb\r\n" gives "a" and "b": a closing CR LF adds no empty line, and a lone LF stays
        // inside its line.
        size_t end = content.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string withoutStamp(const std::string& line)
{
    return line.size() >= 24 ? line.substr(24) : std::string();
}

bool hasTimeStamp(const std::string& line)
{
    if (line.size() < 24)
        return false;
    // A 'd' stands for one digit, other characters must match as they are. Ranges are not checked,
    // so month 99 passes.
    const char* shape = "dddd/dd/dd dd:dd:dd.ddd ";
    for (int i = 0; i < 24; ++i) {
        if (shape[i] == 'd' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != shape[i])
            return false;
    }
    return true;
}

std::string systemText(DWORD code, DWORD langId)
{
    char text[4096];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, langId,
                                  text, sizeof(text), NULL);
    // Trimming comes before blanking, so the closing CR LF vanishes instead of turning into
    // blanks.
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 32)
        --length;
    for (DWORD i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) < 32)
            text[i] = ' ';
    return std::string(text, length);
}

std::string besideThisProgram(const std::string& fileName)
{
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof(self));
    std::string path(self, length);
    size_t slash = path.find_last_of("\\/");
    // Without a slash, npos + 1 wraps to 0 and only fileName remains.
    return path.substr(0, slash + 1) + fileName;
}

HANDLE startProcess(const std::string& commandLine)
{
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    // CreateProcessA takes a non-const buffer, hence the copy with its own terminator.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return NULL;
    CloseHandle(process.hThread);
    return process.hProcess;
}

int waitExitCode(HANDLE process, DWORD milliseconds)
{
    if (process == NULL)
        return -1;
    int result = -1;
    if (WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process, &code))
            result = static_cast<int>(code);
    }
    // The handle is closed after a time-out too, so callers must not use it again; the process
    // itself is not ended.
    CloseHandle(process);
    return result;
}

} // namespace tracetest
