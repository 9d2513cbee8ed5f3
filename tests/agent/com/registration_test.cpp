// What /install and /remove register: the AppID keys and the type library.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "agent/com/com_module.h"
#include "agent/com/mailmon.h"

namespace {

const char kAppIdKey[] = "AppID\\{F93A3F29-ED96-4CC5-B7F9-8C6EDD1A1581}";
const char kExeKey[] = "AppID\\Postrider64.EXE";
const char kAppId[] = "{F93A3F29-ED96-4CC5-B7F9-8C6EDD1A1581}";

std::string value_of(const char* key, const char* name)
{
    char data[256];
    DWORD size = sizeof data;
    if (RegGetValueA(HKEY_CLASSES_ROOT, key, name, RRF_RT_REG_SZ, NULL, data, &size) != ERROR_SUCCESS)
        return "<none>";
    return data;
}

bool key_exists(const char* key)
{
    HKEY handle;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool library_registered()
{
    ITypeLib* library = NULL;
    if (LoadRegTypeLib(LIBID_MAILMONLib, 1, 0, 0, &library) != S_OK)
        return false;
    library->Release();
    return true;
}

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(InitComModule(), S_OK); }
};

TEST_F(RegistrationTest, RegisterWritesTheAppIdAndTheTypeLibrary)
{
    ASSERT_EQ(RegisterComServer(1), S_OK);
    EXPECT_EQ(value_of(kAppIdKey, NULL), "Postrider64");
    EXPECT_EQ(value_of(kAppIdKey, "AppID"), kAppId);
    EXPECT_EQ(value_of(kAppIdKey, "LocalService"), "Korvane Software Postrider");
    EXPECT_EQ(value_of(kExeKey, "AppID"), kAppId);
    EXPECT_TRUE(library_registered());
    EXPECT_EQ(value_of("Interface\\{1953985A-DAF0-4470-AE58-34BE5A31985A}\\ProxyStubClsid32", NULL),
              "{00020424-0000-0000-C000-000000000046}");
    // No class key: the class is reached through the running object table only.
    EXPECT_FALSE(key_exists("CLSID\\{3B8273DE-9FA5-453C-A15A-C1063CF6049F}"));
    // A second registration is harmless.
    EXPECT_EQ(RegisterComServer(1), S_OK);
}

TEST_F(RegistrationTest, UnregisterRemovesBothAndKeepsTheAppIdFolder)
{
    ASSERT_EQ(RegisterComServer(1), S_OK);
    EXPECT_EQ(RegisterComServer(0), S_OK);
    EXPECT_FALSE(key_exists(kAppIdKey));
    EXPECT_FALSE(key_exists(kExeKey));
    EXPECT_TRUE(key_exists("AppID"));
    EXPECT_FALSE(library_registered());
    // Removing what is gone still succeeds.
    EXPECT_EQ(RegisterComServer(0), S_OK);
}

TEST_F(RegistrationTest, TheAppIdScriptAloneCanBeAppliedAndRemoved)
{
    ASSERT_EQ(CoInitialize(NULL), S_OK);
    EXPECT_EQ(UpdateMonitorRegistry(TRUE), S_OK);
    EXPECT_EQ(value_of(kAppIdKey, "LocalService"), "Korvane Software Postrider");
    EXPECT_EQ(UpdateMonitorRegistry(FALSE), S_OK);
    EXPECT_FALSE(key_exists(kAppIdKey));
    CoUninitialize();
}

} // namespace
