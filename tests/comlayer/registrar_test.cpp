// The registrar against the registry: what applying and removing a script leaves behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "comlayer/com_registrar.h"

namespace {

// Applies registry scripts to the current user's real registry and then reads back what they left.
// Each test works below one key whose name holds the process id; the fixture deletes that key
// before and after the test. Apply wraps a test's script body in the path to that key, while
// CreateKey, KeyExists and ValueText go to the registry directly, so the results do not rest on
// the registrar's own view. The last two tests skip Apply, as they need replacements or a script
// from the resources.
class RegistrarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's keys.
        base_ = "Software\\ComlayerTest" + std::to_string(GetCurrentProcessId());
        // Process ids are reused, so a run that broke off may have left this key behind.
        RegDeleteTreeA(HKEY_CURRENT_USER, base_.c_str());
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, base_.c_str()); }

    HRESULT Apply(const std::string& body, BOOL registering)
    {
        // substr(9) drops the nine characters of "Software\", as the script names each key level
        // separately. NoRemove on both outer levels matters: when the script is removed, a key
        // without it is deleted with its whole tree, and here that would be the user's Software
        // key.
        std::string script = "HKCU { NoRemove Software { NoRemove '" + base_.substr(9) + "' { " + body + " } } }";
        return comApplyRegistryScript(script.c_str(), script.size(), registering, NULL, 0);
    }
    bool KeyExists(const std::string& sub)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, (base_ + sub).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // The value's data as text ("" for the default value name), or "<none>".
    std::string ValueText(const std::string& sub, const char* name, DWORD* type = NULL)
    {
        char data[512];
        DWORD size = sizeof data, kind = 0;
        // RRF_NOEXPAND returns an expandable string as stored, so a test sees %PATH% and not its
        // contents.
        if (RegGetValueA(HKEY_CURRENT_USER, (base_ + sub).c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &kind, data,
                         &size) != ERROR_SUCCESS)
            return "<none>";
        if (type != NULL)
            *type = kind;
        if (kind == REG_DWORD)
            return std::to_string(*(DWORD*)data);
        // Binary data has no terminator, so its length must come from size.
        if (kind == REG_BINARY)
            return std::string(data, size);
        return std::string(data);
    }
    void CreateKey(const std::string& sub)
    {
        HKEY key;
        // Creates missing parent keys as well, so a test can name a deep path at once.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (base_ + sub).c_str(), 0, NULL, 0, KEY_WRITE, NULL, &key,
                                  NULL),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    std::string base_;
};

TEST_F(RegistrarTest, WritesKeysAndValuesOfEveryType)
{
    // Three notations are undone on the way: '' becomes one apostrophe, %% becomes one percent
    // sign, and the hexadecimal pairs 41 42 43 become the bytes of "ABC". 0x2A is read back as 42.
    ASSERT_EQ(Apply("App = s 'Name' { val S = s 'it''s' val E = e '%%PATH%%' val D = d 0x2A val B = b '414243' }",
                    TRUE),
              S_OK);
    DWORD type = 0;
    EXPECT_EQ(ValueText("\\App", ""), "Name");
    EXPECT_EQ(ValueText("\\App", "S"), "it's");
    EXPECT_EQ(ValueText("\\App", "E", &type), "%PATH%");
    EXPECT_EQ(type, (DWORD)REG_EXPAND_SZ);
    EXPECT_EQ(ValueText("\\App", "D", &type), "42");
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    EXPECT_EQ(ValueText("\\App", "B", &type), "ABC");
    EXPECT_EQ(type, (DWORD)REG_BINARY);
}

TEST_F(RegistrarTest, RemovingDeletesKeysButKeepsNoRemoveKeys)
{
    const char* body = "NoRemove Kept { val Mine = s 'x' Gone = s 'y' { Deep } }";
    ASSERT_EQ(Apply(body, TRUE), S_OK);
    // Two keys the script does not mention: Other lies beside Gone and must survive, while
    // Unlisted lies inside Gone and must go with it.
    CreateKey("\\Kept\\Other");
    CreateKey("\\Kept\\Gone\\Unlisted");
    ASSERT_EQ(Apply(body, FALSE), S_OK);
    EXPECT_TRUE(KeyExists("\\Kept"));
    EXPECT_TRUE(KeyExists("\\Kept\\Other"));
    EXPECT_FALSE(KeyExists("\\Kept\\Gone"));
    // The key is kept, but the value that the script lists for it is still removed.
    EXPECT_EQ(ValueText("\\Kept", "Mine"), "<none>");
}

TEST_F(RegistrarTest, RemovingWhatIsMissingSucceeds)
{
    EXPECT_EQ(Apply("NoRemove Absent { val V = s 'x' Child } Other", FALSE), S_OK);
    EXPECT_FALSE(KeyExists("\\Absent"));
}

TEST_F(RegistrarTest, ForceRemoveClearsTheKeyBeforeWritingIt)
{
    CreateKey("\\Forced\\Old");
    ASSERT_EQ(Apply("ForceRemove Forced { New }", TRUE), S_OK);
    // Old is not in the script; it disappears because the key is emptied first.
    EXPECT_FALSE(KeyExists("\\Forced\\Old"));
    EXPECT_TRUE(KeyExists("\\Forced\\New"));
}

TEST_F(RegistrarTest, DeleteRemovesTheKeyWhenApplied)
{
    CreateKey("\\Stale\\Child");
    // Delete also covers the block: Child is not created again below Stale, and the walk goes on
    // with Fresh.
    ASSERT_EQ(Apply("Delete Stale { Child } Fresh", TRUE), S_OK);
    EXPECT_FALSE(KeyExists("\\Stale"));
    EXPECT_TRUE(KeyExists("\\Fresh"));
}

TEST_F(RegistrarTest, AScriptWithAnErrorChangesNothing)
{
    // The error sits at the type letter q, after First. First is still not created, so the script
    // is checked as a whole before anything is written.
    EXPECT_EQ(Apply("First Second = q 'x'", TRUE), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_FALSE(KeyExists("\\First"));
    std::string unknownRoot = "HKXX { A }";
    EXPECT_EQ(comApplyRegistryScript(unknownRoot.c_str(), unknownRoot.size(), TRUE, NULL, 0),
              HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
}

TEST_F(RegistrarTest, ReplacementsComeFromTheCaller)
{
    std::string script = "HKCU { NoRemove Software { '" + base_.substr(9) + "' { val P = s '%Module%' } } }";
    // The name matches %Module% in any letter case. The text goes in before parsing and lands
    // between quotes, so its apostrophe must be doubled; the stored value has a single one.
    const RgsReplacement replacements[] = {{"MODULE", "C:\\It''s.exe"}};
    ASSERT_EQ(comApplyRegistryScript(script.c_str(), script.size(), TRUE, replacements, 1), S_OK);
    EXPECT_EQ(ValueText("", "P"), "C:\\It's.exe");
    // Without the replacement the name is unknown, and the script is refused.
    EXPECT_EQ(comApplyRegistryScript(script.c_str(), script.size(), TRUE, NULL, 0),
              HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
}

TEST_F(RegistrarTest, ScriptsComeFromTheModulesResources)
{
    std::string key = base_.substr(9);
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    // The path may contain an apostrophe, which would end the quoted string too early.
    std::string module = rgsQuote(path);
    const RgsReplacement replacements[] = {{"KEY", key.c_str()}, {"Module", module.c_str()}};
    ASSERT_EQ(comApplyRegistryResource(GetModuleHandleA(NULL), 201, TRUE, replacements, 2), S_OK);
    EXPECT_EQ(ValueText("", ""), std::string("module '") + path + "'");
    EXPECT_EQ(ValueText("", "Number"), "42");
    ASSERT_EQ(comApplyRegistryResource(GetModuleHandleA(NULL), 201, FALSE, replacements, 2), S_OK);
    // This script does not keep the base key, so removing it takes away the key itself.
    EXPECT_FALSE(KeyExists(""));
    EXPECT_EQ(comApplyRegistryResource(GetModuleHandleA(NULL), 999, TRUE, replacements, 2),
              HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
}

} // namespace
