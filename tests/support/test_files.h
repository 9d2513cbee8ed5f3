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

// The folder on a small file system that tests/lib/small_disk.sh mounted for the running program
// (POSTRIDER_SMALL_DISK), or empty when the program runs without one.
std::string small_disk_folder();
// Fills the file system that holds `path` by writing the file `path` until no byte more fits;
// returns the bytes written, or -1 when the file cannot be made or another new file still takes
// a byte afterwards (the disk is then not full).
long long fill_disk(const std::string& path);
// The text with every run of more than eight `filler` characters shown as the character and
// the run's length in braces ("x{250}"), for messages about long padded lines.
std::string squeezed(const std::string& text, char filler);

}  // namespace test_files
