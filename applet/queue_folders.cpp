/*
 * Checks a typed queue folder and builds what is missing of it on disk. ValidateQueuePath strips
 * trailing backslashes, classifies the folder, asks or warns through the caller's prompts, then
 * checks each subfolder in turn and makes the absent ones with CreateFolderTree. Subfolders made
 * before a refusal are left in place.
 */
#include "applet/queue_folders.h"

#include <windows.h>
#include <direct.h>
#include <errno.h>

namespace applet {

const char* const kQueueSubfolders[4] = {"\\Sent", "\\Failed", "\\Log", "\\Incoming"};

namespace {

enum class Entry { Missing, Folder, Other };

Entry Look(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Entry::Folder : Entry::Other;
}

}  // namespace

std::string WithoutTrailingBackslashes(const std::string& path)
{
    size_t length = path.size();
    while (length > 0 && path[length - 1] == '\\') --length;
    return path.substr(0, length);
}

int CreateFolderTree(const char* path)
{
    if (path == nullptr || path[0] == '\0') return 0;
    if (_mkdir(path) == 0) return 1;
    // Only ENOENT points to a missing parent. Other failures, such as a folder that already
    // exists, end here with 0.
    if (errno != ENOENT) return 0;
    std::string folder(path);
    size_t cut = folder.rfind('\\');
    if (cut == std::string::npos) return 0;
    // The result is ignored because the second _mkdir decides. With only C:\a present, C:\a\b\Sent
    // first fails, this call makes C:\a\b, and the retry makes Sent.
    CreateFolderTree(folder.substr(0, cut).c_str());
    return _mkdir(path) == 0 ? 1 : 0;
}

int ValidateQueuePath(const std::string& path, QueuePathPrompts& prompts)
{
    if (path.empty()) return 1;
    std::string folder = WithoutTrailingBackslashes(path);
    switch (Look(folder)) {
    case Entry::Missing:
        if (!prompts.Ask("The path " + path + " not found.\r\n Do you want to create a new path?"))
            return 0;
        // Nothing is made yet: the folder comes into being as the missing parent of its first
        // subfolder.
        break;
    case Entry::Other:
        prompts.Warn("The path " + path + " is not a directory");
        return 0;
    case Entry::Folder:
        break;
    }
    for (const char* name : kQueueSubfolders) {
        std::string subfolder = folder + name;
        Entry entry = Look(subfolder);
        // A file where a subfolder belongs would leave the agent without its log or its
        // Sent and Failed folders.
        if (entry == Entry::Other) {
            prompts.Warn("The path " + subfolder + " is not a directory");
            return 0;
        }
        if (entry == Entry::Missing && !CreateFolderTree(subfolder.c_str())) {
            prompts.Warn("Can't create " + subfolder + " directory");
            return 0;
        }
    }
    return 1;
}

}  // namespace applet
