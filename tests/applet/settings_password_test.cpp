// The password a page edits: read and decoded with the agent's stored-password code (both
// forms, the agent's old-form byte), and written only when edited, always protected.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "applet/password_setting.h"
#include "tests/lib/scratch_key.h"

using applet::PasswordSetting;

namespace {

class PasswordSettingTest : public ScratchKeyTest {
protected:
    // Returns the raw bytes of the value, with the terminator if one was stored, so comparisons
    // show any change to the data. A value that cannot be read gives "<absent>".
    std::string stored(const char* name)
    {
        char data[EMQ_STORED_PASSWORD_SIZE];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS)
            return "<absent>";
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        return std::string(data, size);
    }
    // Gives the text form that emq_password_protect produces, without its terminator, ready to be
    // stored as a registry string.
    std::string protect(const std::string& plain)
    {
        char text[EMQ_STORED_PASSWORD_SIZE];
        EXPECT_GT(emq_password_protect(plain.c_str(), text, sizeof text), 0);
        return text;
    }
};

TEST_F(PasswordSettingTest, LoadsEveryStoredFormTheAgentReads)
{
    std::string longest(255, 'L');
    sz("Protected", protect(longest));
    sz("OldDefault", old_form("old secret", EMQ_OLD_PASSWORD_BYTE));
    // The marker announces the protected form but what follows is not hexadecimal, so the password
    // loads as empty.
    sz("Damaged", EMQ_PROTECTED_MARKER "00zz");
    struct Case {
        const char* name;
        DWORD oldByte;   // 0: no OldPasswordByte value
        std::string plain;
    } cases[] = {
        {"Protected", 0, longest},
        {"OldDefault", 0, "old secret"},
        {"OldDefault", EMQ_OLD_PASSWORD_BYTE, "old secret"},
        {"Damaged", 0, ""},
        {"Absent", 0, ""},
    };
    for (const Case& c : cases) {
        // The rows share one key, so a byte set by an earlier row has to be removed again. The
        // result of the delete is ignored because the value is often not there.
        if (c.oldByte)
            dword("OldPasswordByte", c.oldByte);
        else
            RegDeleteValueA(key, "OldPasswordByte");
        PasswordSetting password;
        password.Load(key, c.name);
        EXPECT_EQ(std::string(password.Plain()), c.plain) << c.name;
        EXPECT_FALSE(password.Edited());
    }
}

TEST_F(PasswordSettingTest, TheAgentsOldFormByteSettingIsHonoured)
{
    // The byte that encodes the text is also stored beside it, so Load has to fetch
    // OldPasswordByte from the key before it decodes.
    sz("Old", old_form("by setting", 0x3C));
    dword("OldPasswordByte", 0x3C);
    PasswordSetting password;
    password.Load(key, "Old");
    EXPECT_STREQ(password.Plain(), "by setting");
}

TEST_F(PasswordSettingTest, UneditedPasswordIsNeverWritten)
{
    std::string before = protect("keep me");
    sz("Pass", before);
    std::string bytes = stored("Pass");
    PasswordSetting password;
    password.Load(key, "Pass");
    EXPECT_EQ(password.Save(key, "Pass"), PasswordSetting::SaveResult::Unchanged);
    EXPECT_EQ(stored("Pass"), bytes);

    // Also when it could not be decoded: the stored text stays as it was.
    sz("Pass", "PRDP1:not hex");
    bytes = stored("Pass");
    password.Load(key, "Pass");
    EXPECT_EQ(password.Save(key, "Pass"), PasswordSetting::SaveResult::Unchanged);
    EXPECT_EQ(stored("Pass"), bytes);
    // The name makes no difference: an unedited password does not create a value that was missing
    // either.
    EXPECT_EQ(password.Save(key, "Absent"), PasswordSetting::SaveResult::Unchanged);
    EXPECT_EQ(stored("Absent"), "<absent>");
}

TEST_F(PasswordSettingTest, EditedPasswordIsWrittenProtectedOnce)
{
    PasswordSetting password;
    password.Load(key, "Pass");
    // Nothing was stored, so the text is still empty, and marking it edited is enough to have it
    // written. An empty password therefore also goes to the registry in protected form.
    password.MarkEdited();
    EXPECT_EQ(password.Save(key, "Pass"), PasswordSetting::SaveResult::Written);
    std::string written = stored("Pass");
    EXPECT_EQ(written.compare(0, strlen(EMQ_PROTECTED_MARKER), EMQ_PROTECTED_MARKER), 0);
    // The stored size has to include the terminator, which stored() keeps as the last character.
    EXPECT_EQ(written.back(), '\0');
    char plain[EMQ_PASSWORD_SIZE];
    // Reading back with the agent's own function shows that the agent can decode what the page
    // wrote.
    EXPECT_EQ(emq_password_read(key, "Pass", plain, sizeof plain, EMQ_OLD_PASSWORD_BYTE),
              EMQ_PASSWORD_READ);
    EXPECT_STREQ(plain, "");
    // Written: a second save of the same round leaves it.
    EXPECT_FALSE(password.Edited());
    EXPECT_EQ(password.Save(key, "Pass"), PasswordSetting::SaveResult::Unchanged);
    EXPECT_EQ(stored("Pass"), written);
}

TEST_F(PasswordSettingTest, FailedWriteIsReportedAndStaysDue)
{
    // A handle opened with KEY_READ makes the registry refuse the write, while the fixture's own
    // handle can still look at the key afterwards.
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path(), 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    PasswordSetting password;
    password.MarkEdited();
    LONG error = ERROR_SUCCESS;
    EXPECT_EQ(password.Save(readOnly, "Pass", &error), PasswordSetting::SaveResult::WriteFailed);
    EXPECT_NE(error, ERROR_SUCCESS);
    // The edit mark is cleared only by a successful write, so a later save tries again.
    EXPECT_TRUE(password.Edited());
    RegCloseKey(readOnly);
    EXPECT_EQ(stored("Pass"), "<absent>");
}

}  // namespace
