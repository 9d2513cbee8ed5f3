// The name of a test's own scratch things: registry keys, folders, files, named objects.
// ctest runs every GoogleTest case in its own process and starts the cases of one fixture at the
// same time, all in one Wine prefix: a fixed name that one case empties or deletes is another
// case's loss. The running test's full name and the process id are never another case's.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

// "Suite.Case-1234" for the running test (call it in SetUp or in the test), every character a
// file or key name cannot hold as '_', the test's part cut at 120 characters.
inline std::string test_scratch_name()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    if (name.size() > 120)
        name.resize(120);
    for (char& c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        if (!plain)
            c = '_';
    }
    return name + "-" + std::to_string(GetCurrentProcessId());
}
