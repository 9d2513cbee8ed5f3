// What /install and /remove register: the AppID keys and the type library.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "agent/com/com_module.h"
#include "agent/com/mailmon.h"

namespace {

const char kAppIdKey[] = "AppID\\{F93A3F29-ED96-4CC5-B7F9-8C6EDD1A1581}";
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

// The AppID key of this program's own file name, as the registration writes it.
std::string own_executable_key()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return "AppID\\<unknown>";
    return "AppID\\" + MonitorExecutableName(path);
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
    EXPECT_EQ(value_of(own_executable_key().c_str(), "AppID"), kAppId);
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
    EXPECT_FALSE(key_exists(own_executable_key().c_str()));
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

// The running object table of Windows refuses a service's registration for any client unless
// the AppID has a key named after the executable's real file name.
TEST_F(RegistrationTest, TheExecutableKeyNamesTheProgramsRealFileName)
{
    ASSERT_EQ(RegisterComServer(1), S_OK);
    EXPECT_EQ(own_executable_key(), "AppID\\agent_com_test.exe");
    EXPECT_TRUE(key_exists("AppID\\agent_com_test.exe"));
    EXPECT_FALSE(key_exists("AppID\\Postrider64.EXE"));
    EXPECT_EQ(RegisterComServer(0), S_OK);
    EXPECT_FALSE(key_exists("AppID\\agent_com_test.exe"));
}

TEST(MonitorExecutableName, IsTheLastPartOfTheModulePath)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Program Files\\Postrider\\Postrider.exe", "Postrider.exe"},
        {"Z:\\build\\bin\\Postrider.exe", "Postrider.exe"},
        {"\\\\?\\C:\\x/y\\Agent Copy.EXE", "Agent Copy.EXE"},
        {"Postrider.exe", "Postrider.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MonitorExecutableName(c.path), c.name) << c.path;
}

} // namespace
