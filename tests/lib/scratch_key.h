// A registry key of the running test's own under HKCU (Software\Postrider tests\<Suite.Case-pid>,
// see scratch_name.h): made empty before each test, removed after it, with small writers for its
// values. Also the older stored-password form, for tests of both readers.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>
#include <windows.h>

#include <string>

#include "tests/lib/scratch_name.h"

class ScratchKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = "Software\\Postrider tests\\" + test_scratch_name();
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        if (key != nullptr)
            RegCloseKey(key);
        key = nullptr;
        if (!path_.empty())
            RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    void set(const char* name, DWORD type, const void* data, size_t size)
    {
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data),
                                 static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }
    void sz(const char* name, const std::string& text) { set(name, REG_SZ, text.c_str(), text.size() + 1); }
    void dword(const char* name, DWORD value) { set(name, REG_DWORD, &value, sizeof value); }

    const char* path() const { return path_.c_str(); }

    HKEY key = nullptr;

private:
    std::string path_;
};

// A password in the older stored form: every character xor-ed with the form's byte.
inline std::string old_form(const std::string& plain, uint8_t byte)
{
    std::string stored = plain;
    for (char& ch : stored) ch = static_cast<char>(ch ^ byte);
    return stored;
}
