/*
 * Helpers that let tests build, read, list and clear real folders, and fill a small disk to its
 * last byte. Paths come in as UTF-8 and most helpers convert them with wide() just before calling
 * a wide-character function; names found on disk go back through utf8(). Reading and writing give
 * no error: a file that cannot be opened reads as empty text, and a write to it does nothing. No
 * state is kept between calls.
 */
#include "test_files.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace test_files {

std::wstring wide(const std::string& text)
{
    if (text.empty()) return std::wstring();
    // The first call has no output buffer and only returns the length needed. As the text's size
    // is passed, no terminator is counted, so the string gets exactly its characters. Empty text
    // has to leave earlier, because a length of 0 makes the conversion fail.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
}

// Names are taken as the file system holds them, so that files of any name (read-only ones
// too) go.
void remove_tree(const std::string& path)
{
    std::wstring folder = wide(path);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            // Without this the recursion would go into the folder itself and its parent.
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(utf8(child));
            } else {
                // DeleteFileW refuses a read-only file, so its attributes are reset first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &entry));
        // The search is closed before the folder is removed, since an open search handle can keep
        // the folder in place.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

void make_folder(const std::string& path)
{
    CreateDirectoryA(path.c_str(), nullptr);
}

std::string read_file(const std::string& path)
{
    std::string text;
    // Binary mode keeps line ends as they are on disk, so tests can compare exact bytes.
    FILE* in = _wfopen(wide(path).c_str(), L"rb");
    if (!in) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    fclose(in);
    return text;
}

void write_file(const std::string& path, const std::string& content)
{
    FILE* out = _wfopen(wide(path).c_str(), L"wb");
    if (!out) return;
    fwrite(content.data(), 1, content.size(), out);
    fclose(out);
}

bool file_exists(const std::string& path)
{
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> list_folder(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((wide(folder) + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(utf8(entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    // The order in which a search returns names depends on the file system; sorting makes the
    // result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string small_disk_folder()
{
    const char* folder = getenv("POSTRIDER_SMALL_DISK");
    return folder ? folder : "";
}

long long fill_disk(const std::string& path)
{
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    static const char block[65536] = {};
    long long total = 0;
    DWORD size = sizeof block;
    // Big blocks first, then smaller ones for what a big one no longer fits.
    while (size > 0) {
        DWORD written = 0;
        BOOL ok = WriteFile(file, block, size, &written, nullptr);
        total += written;
        // A size that still fits is tried again; otherwise it is halved, from 65536 down to 1. A
        // failed write of one byte makes it 0 and ends the loop.
        if (!ok || written < size) size /= 2;
    }
    CloseHandle(file);
    // A second file checks that the disk is really full and not just this file at a limit. A probe
    // that cannot be made leaves `written` at 0 and counts as full too.
    std::string probe = path + ".probe";
    HANDLE other = CreateFileW(wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (other != INVALID_HANDLE_VALUE) {
        WriteFile(other, block, 1, &written, nullptr);
        CloseHandle(other);
        DeleteFileW(wide(probe).c_str());
    }
    return written == 0 ? total : -1;
}

std::string squeezed(const std::string& text, char filler)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        // Here `run` is first the position where the fillers end and then, less `at`, their
        // number. With filler 'x', an 'a' followed by nine 'x' becomes "ax{9}", while eight 'x'
        // are copied unchanged.
        size_t run = text.find_first_not_of(filler, at);
        if (run == std::string::npos) run = text.size();
        run -= at;
        if (run > 8)
            out += std::string(1, filler) + "{" + std::to_string(run) + "}";
        else if (run > 0)
            out.append(run, filler);
        else
            out += text[at++];
        // For an ordinary character `run` is 0 and at++ has already moved on.
        at += run;
    }
    return out;
}

}  // namespace test_files
