// File and folder helpers shared by the tests that work on real queue folders.
#pragma once

#include <string>
#include <vector>

namespace test_files {

// UTF-8 and the file system's UTF-16 names. The helpers below take paths in UTF-8.
std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);

// Removes a folder with everything in it.
void remove_tree(const std::string& path);
void make_folder(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// The names of the files (not folders) in a folder (UTF-8), sorted.
std::vector<std::string> list_folder(const std::string& folder);

}  // namespace test_files
