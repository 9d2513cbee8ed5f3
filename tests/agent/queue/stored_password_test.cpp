// The stored password form shared by the agent and the applet: protection round trips, the
// older form, and reading a stored value and the old-form byte from a settings key.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "agent/queue/stored_password.h"
#include "tests/lib/scratch_key.h"

namespace {

TEST(StoredPassword, ProtectedFormRoundTripsAndFitsTheAgentsBuffer)
{
    // The cases cover no characters, a single one, bytes above 0x7F mixed with a space and
    // punctuation, and 255 characters, which take 256 bytes with the closing null.
    const std::string passwords[] = {"", "a", "p\xe4ss w\xf6rd;,", std::string(255, 'x')};
    for (const std::string& p : passwords) {
        char stored[EMQ_STORED_PASSWORD_SIZE];
        int length = emq_password_protect(p.c_str(), stored, sizeof stored);
        ASSERT_GT(length, 0);
        EXPECT_EQ(strncmp(stored, EMQ_PROTECTED_MARKER, strlen(EMQ_PROTECTED_MARKER)), 0);
        // Searching for an empty string succeeds at position 0, and a single letter may occur in
        // the stored text by chance, so only longer passwords can show that the plain text is
        // absent.
        if (p.size() > 1) {
            EXPECT_EQ(std::string(stored).find(p), std::string::npos);
        }
        char plain[EMQ_PASSWORD_SIZE];
        EXPECT_EQ(emq_password_decode(stored, plain, sizeof plain, EMQ_OLD_PASSWORD_BYTE), 0);
        EXPECT_EQ(std::string(plain), p);
    }
}

TEST(StoredPassword, OlderFormIsDecodedUpTo256Characters)
{
    // XOR undoes itself: each stored character is 'q' ^ byte, and XOR with the same byte gives 'q'
    // again.
    std::string stored(300, static_cast<char>('q' ^ EMQ_OLD_PASSWORD_BYTE));
    char plain[EMQ_PASSWORD_SIZE];
    EXPECT_EQ(emq_password_decode(stored.c_str(), plain, sizeof plain, EMQ_OLD_PASSWORD_BYTE), 0);
    EXPECT_EQ(std::string(plain), std::string(255, 'q'));
    char small[4];
    // A short output buffer cuts the older form without an error: four bytes hold three characters
    // and the null.
    EXPECT_EQ(emq_password_decode(stored.c_str(), small, sizeof small, EMQ_OLD_PASSWORD_BYTE), 0);
    EXPECT_STREQ(small, "qqq");
}

TEST(StoredPassword, TooSmallOutputForTheProtectedTextFails)
{
    char stored[64];
    EXPECT_EQ(emq_password_protect("secret", stored, sizeof stored), -1);
}

using PasswordKey = ScratchKeyTest;

TEST_F(PasswordKey, OldPasswordByteIsTakenOnlyAsADwordFrom1To255)
{
    struct Case {
        const char* what;
        DWORD type;
        DWORD value;
        int result;
        uint8_t byte;
    } cases[] = {
        {"1", REG_DWORD, 1, 0, 1},
        {"255", REG_DWORD, 255, 0, 255},
        {"0 keeps", REG_DWORD, 0, -1, 0x77},
        {"256 keeps", REG_DWORD, 256, -1, 0x77},
        {"a binary value keeps", REG_BINARY, 0x33, -1, 0x77},
    };
    // Each row writes four bytes, the binary one too, so that row is refused for its type and not
    // for its size.
    for (const Case& c : cases) {
        set("OldPasswordByte", c.type, &c.value, sizeof c.value);
        // No accepted row uses 0x77, so finding it afterwards shows that a refused value leaves
        // the caller's byte as it was.
        uint8_t byte = 0x77;
        EXPECT_EQ(emq_old_password_byte(key, &byte), c.result) << c.what;
        EXPECT_EQ(byte, c.byte) << c.what;
    }
    RegDeleteValueA(key, "OldPasswordByte");
    uint8_t byte = 0x77;
    EXPECT_EQ(emq_old_password_byte(key, &byte), -1);
    EXPECT_EQ(byte, 0x77);
}

TEST_F(PasswordKey, ReadsEitherFormOfAnyLengthTheAgentAccepts)
{
    std::string longest(255, 'z');
    char stored[EMQ_STORED_PASSWORD_SIZE];
    ASSERT_GT(emq_password_protect(longest.c_str(), stored, sizeof stored), 256);
    sz("Protected", stored);
    sz("Old", old_form("s3cret", 0x5A));

    char plain[EMQ_PASSWORD_SIZE] = "left over";
    // Protected text must decode whatever old-form byte is passed, here 0x33; the older form below
    // needs the byte it was written with, 0x5A.
    EXPECT_EQ(emq_password_read(key, "Protected", plain, sizeof plain, 0x33), EMQ_PASSWORD_READ);
    EXPECT_EQ(std::string(plain), longest);
    EXPECT_EQ(emq_password_read(key, "Old", plain, sizeof plain, 0x5A), EMQ_PASSWORD_READ);
    EXPECT_STREQ(plain, "s3cret");
}

TEST_F(PasswordKey, MissingTooLongOrDamagedValuesGiveAnEmptyPassword)
{
    sz("Damaged", EMQ_PROTECTED_MARKER "00ff11zz");
    // With its null this value takes EMQ_STORED_PASSWORD_SIZE + 1 bytes, one more than the limit.
    sz("Huge", std::string(EMQ_STORED_PASSWORD_SIZE, 'h'));
    struct Case {
        const char* name;
        int result;
    } cases[] = {
        {"Absent", EMQ_PASSWORD_NOT_READ},
        {"Huge", EMQ_PASSWORD_NOT_READ},
        {"Damaged", EMQ_PASSWORD_NOT_DECODED},
    };
    for (const Case& c : cases) {
        // Starts non-empty, so the check below proves that a failed read clears the buffer and
        // leaves no earlier password in it.
        char plain[EMQ_PASSWORD_SIZE] = "left over";
        EXPECT_EQ(emq_password_read(key, c.name, plain, sizeof plain, EMQ_OLD_PASSWORD_BYTE), c.result)
            << c.name;
        EXPECT_STREQ(plain, "") << c.name;
    }
}

}  // namespace
