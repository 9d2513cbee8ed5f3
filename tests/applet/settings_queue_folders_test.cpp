// The queue folder checks of the Configuration page on the real file system: what is asked,
// what is refused with which message, and which folders are made.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "applet/queue_folders.h"
#include "test_files.h"

using namespace applet;
using test_files::file_exists;

namespace {

// Answers the question as told and records every text shown.
class RecordedPrompts : public QueuePathPrompts {
public:
    // Answers yes unless told otherwise, so tests that expect no question can leave the answer out
    // and check that asked stays empty.
    explicit RecordedPrompts(bool yes = true) : yes_(yes) {}
    bool Ask(const std::string& text) override
    {
        asked.push_back(text);
        return yes_;
    }
    void Warn(const std::string& text) override { warned.push_back(text); }
    std::vector<std::string> asked;
    std::vector<std::string> warned;

private:
    bool yes_;
};

bool is_folder(const std::string& path)
{
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled
    // out first or a missing path would count as a folder.
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class QueueFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        root = std::string(temp) + "postrider-queue-folders-" + std::to_string(GetCurrentProcessId());
        // A run that was broken off may have left a tree behind under a reused process id, so the
        // folder is cleared before it is made.
        test_files::remove_tree(root);
        test_files::make_folder(root);
    }
    void TearDown() override { test_files::remove_tree(root); }

    void expect_subfolders(const std::string& queue, bool made)
    {
        for (const char* name : {"Sent", "Failed", "Log", "Incoming"})
            EXPECT_EQ(is_folder(queue + "\\" + name), made) << queue << " " << name;
    }

    std::string root;
};

// The result is 1 only if the last folder of the path was newly made. An empty path, a folder that
// exists already and a path that leads through a file all give 0.
TEST_F(QueueFolders, CreateFolderTreeMakesMissingParents)
{
    EXPECT_EQ(CreateFolderTree(""), 0);
    std::string deep = root + "\\New\\Queue\\Deeper";
    EXPECT_EQ(CreateFolderTree(deep.c_str()), 1);
    EXPECT_TRUE(is_folder(root + "\\New\\Queue"));
    EXPECT_TRUE(is_folder(deep));
    // Already there, or under a file: not made.
    EXPECT_EQ(CreateFolderTree(deep.c_str()), 0);
    test_files::write_file(root + "\\file", "x");
    EXPECT_EQ(CreateFolderTree((root + "\\file\\below").c_str()), 0);
}

TEST_F(QueueFolders, EmptyPathIsAcceptedWithoutLookingAtAnything)
{
    RecordedPrompts prompts;
    EXPECT_EQ(ValidateQueuePath("", prompts), 1);
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(prompts.warned.empty());
}

TEST_F(QueueFolders, ExistingFolderGetsItsFourSubfoldersTrailingBackslashesAside)
{
    std::string queue = root + "\\Queue";
    test_files::make_folder(queue);
    // One of the four subfolders is there beforehand, so an existing subfolder has to be accepted
    // while the others are added.
    test_files::make_folder(queue + "\\Sent");
    RecordedPrompts prompts;
    // Both trailing backslashes have to go before the subfolder names are appended, and the folder
    // must be recognised as existing, so no question is asked.
    EXPECT_EQ(ValidateQueuePath(queue + "\\\\", prompts), 1);
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(prompts.warned.empty());
    expect_subfolders(queue, true);
}

TEST_F(QueueFolders, MissingTwoLevelPathIsMadeAfterYes)
{
    // Neither New nor Queue exists, so a single yes has to cover the whole chain of folders as
    // well as the four subfolders.
    std::string queue = root + "\\New\\Queue";
    RecordedPrompts prompts(true);
    EXPECT_EQ(ValidateQueuePath(queue, prompts), 1);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0], "The path " + queue + " not found.\r\n Do you want to create a new path?");
    EXPECT_TRUE(is_folder(queue));
    expect_subfolders(queue, true);
}

TEST_F(QueueFolders, NoToTheQuestionRefusesAndMakesNothing)
{
    std::string queue = root + "\\New\\Queue";
    RecordedPrompts prompts(false);
    EXPECT_EQ(ValidateQueuePath(queue + "\\", prompts), 0);
    ASSERT_EQ(prompts.asked.size(), 1u);
    // The question names the path as typed.
    EXPECT_EQ(prompts.asked[0],
              "The path " + queue + "\\ not found.\r\n Do you want to create a new path?");
    // Looking at the upper folder shows that not even the first missing level was made.
    EXPECT_FALSE(file_exists(root + "\\New"));
}

TEST_F(QueueFolders, FileWhereAFolderBelongsIsRefused)
{
    struct Case {
        const char* what;
        std::string file;      // made as a file
        std::string typed;     // the path as typed
        std::string named;     // the path the message names
    } cases[] = {
        {"queue folder", "\\Queue", "\\Queue\\", "\\Queue\\"},
        {"Log subfolder", "\\Queue\\Log", "\\Queue", "\\Queue\\Log"},
        {"Sent subfolder", "\\Queue\\Sent", "\\Queue", "\\Queue\\Sent"},
    };
    // Each row starts from an empty place, so the checks after the loop see only the last row,
    // where Sent is the file. The message names the queue path as typed, with its backslash, but a
    // subfolder by its full path.
    for (const Case& c : cases) {
        test_files::remove_tree(root + "\\Queue");
        // remove_tree is meant for the folder left by the later rows; the first row leaves Queue
        // as a plain file, which is deleted here so that the next row can make a folder of that
        // name.
        DeleteFileA((root + "\\Queue").c_str());
        if (c.file != "\\Queue") test_files::make_folder(root + "\\Queue");
        test_files::write_file(root + c.file, "not a folder");
        RecordedPrompts prompts;
        EXPECT_EQ(ValidateQueuePath(root + c.typed, prompts), 0) << c.what;
        EXPECT_TRUE(prompts.asked.empty()) << c.what;
        ASSERT_EQ(prompts.warned.size(), 1u) << c.what;
        EXPECT_EQ(prompts.warned[0], "The path " + root + c.named + " is not a directory") << c.what;
    }
    // The subfolders after the refused one were not made.
    EXPECT_FALSE(file_exists(root + "\\Queue\\Failed"));
    EXPECT_FALSE(file_exists(root + "\\Queue\\Incoming"));
}

TEST_F(QueueFolders, SubfolderThatCannotBeMadeIsNamedAndStopsTheRest)
{
    // Nothing can be made below the process list of the file system's /proc.
    std::string queue = "Z:\\proc";
    RecordedPrompts prompts;
    // The queue folder itself exists, so nothing is asked. Sent is tried first, and its failure
    // gives the one warning and ends the work before Failed is reached.
    EXPECT_EQ(ValidateQueuePath(queue, prompts), 0);
    ASSERT_EQ(prompts.warned.size(), 1u);
    EXPECT_EQ(prompts.warned[0], "Can't create Z:\\proc\\Sent directory");
    EXPECT_FALSE(file_exists("Z:\\proc\\Failed"));
}

TEST(QueuePathText, TrailingBackslashesAreRemoved)
{
    EXPECT_EQ(WithoutTrailingBackslashes("C:\\Queue\\\\"), "C:\\Queue");
    EXPECT_EQ(WithoutTrailingBackslashes("C:\\Queue"), "C:\\Queue");
    // A path made only of backslashes is reduced to nothing.
    EXPECT_EQ(WithoutTrailingBackslashes("\\\\"), "");
}

}  // namespace
