// The emulated service database in the Run keys: encodings of the start types, create, change,
// delete, whole reads of long values, and values that are no command lines.
#include "emulation_fixture.h"

namespace {

// Checks the emulated service database against the registry itself, where the presence of a
// service's values in the RunServices and Run keys carries its start type. Both values, or
// RunServices alone, mean automatic, Run alone means manual, and neither means no such service.
// Tests store a service with svktCreate95, svktWriteKey95 or WriteRaw, act on it, then compare the
// result codes, the two keys and what svktQueryConf95 reads back. Every test works on one name of
// its own, which SetUp clears beforehand and the base fixture deletes afterwards.
const char kLine[] = "\"C:\\Program Files\\Svkt Test\\host.exe\" /95run";
const DWORD kOwn = SERVICE_WIN32_OWN_PROCESS;

// n_ points into name_, so name_ must stay unchanged once SetUp has run.
class DatabaseTest : public EmulationTest {
protected:
    void SetUp() override
    {
        EmulationTest::SetUp();
        // Name also deletes values left under this name, so a test starts without the service, and
        // it registers the name for deletion in TearDown.
        name_ = Name("Database");
        n_ = name_.c_str();
    }
    bool InRunServices() { return value_exists(svktRunServicesKey95, name_); }
    bool InRun() { return value_exists(svktRunKey95, name_); }
    // Gives 0 when the query fails. That is also the number of SERVICE_BOOT_START, but create
    // refuses that type, so 0 can stand for a missing service here.
    DWORD StartType()
    {
        svktConfig* config = NULL;
        if (svktQueryConf95(NULL, n_, &config) != 0)
            return 0;
        DWORD type = config->dwStartType;
        svktFreeConfig(NULL, config);
        return type;
    }
    // Stores a value of any registry type, which the string-writing svktWriteKey95 calls in these
    // tests do not cover. The size is in bytes and has to include the terminating zero of a
    // string. A failed assertion leaves only this helper, not the calling test.
    void WriteRaw(const char* subkey, DWORD type, const void* data, DWORD size)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL), 0);
        ASSERT_EQ(RegSetValueExA(key, n_, 0, type, (const BYTE*)data, size), 0);
        RegCloseKey(key);
    }
    std::string name_;
    const char* n_ = NULL;
};

struct CreateCase {
    DWORD startType;
    int result;
    bool runServices;
    bool run;
};

TEST_F(DatabaseTest, CreateWritesTheKeysOfItsStartType)
{
    // A disabled service is a success that stores nothing, while the system and boot types are
    // refused with an error and also store nothing.
    const CreateCase cases[] = {
        {SERVICE_AUTO_START, 0, true, true},
        {SERVICE_DEMAND_START, 0, false, true},
        {SERVICE_DISABLED, 0, false, false},
        {SERVICE_SYSTEM_START, ERROR_CALL_NOT_IMPLEMENTED, false, false},
        {SERVICE_BOOT_START, ERROR_CALL_NOT_IMPLEMENTED, false, false},
    };
    for (const CreateCase& c : cases) {
        EXPECT_EQ(svktCreate95(NULL, n_, kOwn, c.startType, kLine), c.result) << c.startType;
        EXPECT_EQ(InRunServices(), c.runServices) << c.startType;
        EXPECT_EQ(InRun(), c.run) << c.startType;
        // Manual (3) leaves a Run value and must read back as 3; disabled (4) leaves none, so the
        // query fails and StartType gives 0.
        EXPECT_EQ(StartType(), c.run ? c.startType : 0) << c.startType;
        if (c.run) {
            EXPECT_EQ(value_text(svktRunKey95, name_), kLine);
        }
        // Clears the way for the next row, whose create would otherwise end in
        // ERROR_SERVICE_EXISTS. The result is ignored because rows without values have nothing to
        // delete.
        svktDelete95(n_);
    }
    // Disabled leaves no service behind.
    EXPECT_EQ(svktQueryConf95(NULL, n_, NULL), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(DatabaseTest, CreateRefusesBadArgumentsAndAnExistingService)
{
    EXPECT_EQ(svktCreate95(NULL, NULL, kOwn, 2, kLine), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(svktCreate95(NULL, n_, kOwn, 2, NULL), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(svktCreate95(NULL, n_, 0, 2, kLine), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_FALSE(InRun());
    // A shared-process service is accepted as well. Start type 3 puts it in Run alone, which sets
    // up the first half of the check below.
    EXPECT_EQ(svktCreate95(NULL, n_, SERVICE_WIN32_SHARE_PROCESS, 3, kLine), 0);
    // A value in Run alone, and one in RunServices alone, both make the service exist.
    EXPECT_EQ(svktCreate95(NULL, n_, kOwn, 2, "other"), ERROR_SERVICE_EXISTS);
    // The refused create asked for automatic start, so a value here would mean that it wrote
    // before checking for an existing service.
    EXPECT_FALSE(InRunServices());
    svktDelete95(n_);
    svktWriteKey95(svktRunServicesKey95, n_, kLine);
    EXPECT_EQ(svktCreate95(NULL, n_, kOwn, 3, "other"), ERROR_SERVICE_EXISTS);
    EXPECT_FALSE(InRun());
    EXPECT_NE(Traces().find("svktCreate95(" + name_ + ") FAILED"), std::string::npos);
}

TEST_F(DatabaseTest, ReadingDecidesByPresence)
{
    // A pointer that is not null shows that a failed query resets the output itself instead of
    // leaving it untouched.
    svktConfig* config = reinterpret_cast<svktConfig*>(1);
    EXPECT_EQ(svktQueryConf95(NULL, n_, &config), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(config, nullptr);
    svktWriteKey95(svktRunServicesKey95, n_, kLine);
    EXPECT_EQ(StartType(), (DWORD)SERVICE_AUTO_START);  // RunServices alone: automatic
    // The two keys get different texts so that the result shows which of them was read.
    svktWriteKey95(svktRunKey95, n_, "run line");
    ASSERT_EQ(svktQueryConf95(NULL, n_, &config), 0);
    EXPECT_EQ(config->dwStartType, (DWORD)SERVICE_AUTO_START);
    EXPECT_EQ(config->dwServiceType, kOwn);
    EXPECT_EQ(config->dwErrorControl, 0u);
    EXPECT_STREQ(config->lpBinaryPathName, kLine);  // the line comes from RunServices
    EXPECT_EQ(config->lpLoadOrderGroup, nullptr);
    EXPECT_EQ(config->lpDependencies, nullptr);
    EXPECT_EQ(config->lpServiceStartName, nullptr);
    EXPECT_EQ(config->lpDisplayName, nullptr);
    EXPECT_EQ(config->dwTagId, 0u);
    svktFreeConfig(NULL, config);
    svktDeleteKey95(svktRunServicesKey95, n_);
    // With RunServices gone the same service turns manual, and this query reads the Run value,
    // which leaves the trace expected below.
    EXPECT_EQ(StartType(), (DWORD)SERVICE_DEMAND_START);
    EXPECT_NE(Traces().find("svktReadKey95(" + std::string(svktRunKey95) + "::" + name_ + ")=run line"),
              std::string::npos);
}

TEST_F(DatabaseTest, DeleteRemovesBothValuesOrReportsAMissingService)
{
    EXPECT_EQ(svktDelete95(n_), ERROR_SERVICE_DOES_NOT_EXIST);
    ASSERT_EQ(svktCreate95(NULL, n_, kOwn, 2, kLine), 0);
    EXPECT_EQ(svktDelete95(n_), 0);
    EXPECT_FALSE(InRunServices());
    EXPECT_FALSE(InRun());
    svktWriteKey95(svktRunServicesKey95, n_, kLine);  // one value alone is enough
    EXPECT_EQ(svktDelete95(n_), 0);
    // The service had been put in RunServices alone, so deleting its Run value directly finds
    // nothing.
    EXPECT_EQ(svktDeleteKey95(svktRunKey95, n_), ERROR_FILE_NOT_FOUND);
}

// One change: the start type before and after, the line passed (NULL keeps the stored one), the
// keys that must hold a value afterwards, and the text expected from Run.
struct ChangeCase {
    DWORD from;
    DWORD to;
    const char* line;
    bool runServices;
    bool run;
    const char* stored;
};

TEST_F(DatabaseTest, ChangeMovesTheServiceBetweenStartTypes)
{
    const ChangeCase cases[] = {
        {SERVICE_AUTO_START, SERVICE_DEMAND_START, NULL, false, true, kLine},
        {SERVICE_DEMAND_START, SERVICE_AUTO_START, NULL, true, true, kLine},
        {SERVICE_AUTO_START, SERVICE_DISABLED, NULL, false, false, ""},
        {SERVICE_DEMAND_START, SERVICE_DISABLED, NULL, false, false, ""},
        {SERVICE_DEMAND_START, SERVICE_NO_CHANGE, NULL, false, true, kLine},
        {SERVICE_AUTO_START, SERVICE_NO_CHANGE, "new line", true, true, "new line"},
        {SERVICE_DEMAND_START, SERVICE_DEMAND_START, "new line", false, true, "new line"},
    };
    for (const ChangeCase& c : cases) {
        ASSERT_EQ(svktCreate95(NULL, n_, kOwn, c.from, kLine), 0);
        // The service type is passed as SERVICE_NO_CHANGE, so only the start type and the line
        // vary between rows.
        EXPECT_EQ(svktChange95(NULL, n_, SERVICE_NO_CHANGE, c.to, c.line), 0) << c.from << "->" << c.to;
        EXPECT_EQ(InRunServices(), c.runServices) << c.from << "->" << c.to;
        EXPECT_EQ(InRun(), c.run) << c.from << "->" << c.to;
        EXPECT_EQ(value_text(svktRunKey95, name_), c.stored) << c.from << "->" << c.to;
        if (c.runServices) {
            // Reading prefers the RunServices line, so an old copy left there would win over the
            // new one in Run.
            EXPECT_EQ(value_text(svktRunServicesKey95, name_), c.stored);
        }
        svktDelete95(n_);
    }
}

TEST_F(DatabaseTest, ChangeRefusesBadArgumentsAndAMissingService)
{
    EXPECT_EQ(svktChange95(NULL, NULL, kOwn, 2, kLine), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(svktChange95(NULL, n_, kOwn, 2, kLine), ERROR_SERVICE_DOES_NOT_EXIST);
    ASSERT_EQ(svktCreate95(NULL, n_, kOwn, 3, kLine), 0);
    EXPECT_EQ(svktChange95(NULL, n_, 0, 2, kLine), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(svktChange95(NULL, n_, kOwn, SERVICE_SYSTEM_START, kLine), ERROR_CALL_NOT_IMPLEMENTED);
    // The refused changes asked for type 2 or a system start; neither may have added a RunServices
    // value or altered the line in Run.
    EXPECT_FALSE(InRunServices());
    EXPECT_EQ(value_text(svktRunKey95, name_), kLine);
}

// A line longer than any fixed read buffer (the agent's own lines reach 274 characters) is read
// whole: queried, launched and written back unchanged, never cut.
TEST_F(DatabaseTest, ALongCommandLineIsReadWhole)
{
    // 4 characters before the run of x, 300 in it and 12 after it make 316, well over the 272
    // bytes of the buffer used below.
    std::string line = "\"C:\\" + std::string(300, 'x') + ".exe\" /95run";
    ASSERT_EQ(svktCreate95(NULL, n_, kOwn, 3, line.c_str()), 0);
    svktConfig* config = NULL;
    ASSERT_EQ(svktQueryConf95(NULL, n_, &config), 0);
    EXPECT_EQ(std::string(config->lpBinaryPathName), line);
    svktFreeConfig(NULL, config);
    // With a NULL line the change has to read the stored line and write it to both keys, so a cut
    // read would show in either value.
    EXPECT_EQ(svktChange95(NULL, n_, SERVICE_NO_CHANGE, SERVICE_AUTO_START, NULL), 0);
    EXPECT_EQ(value_text(svktRunServicesKey95, name_), line);
    EXPECT_EQ(value_text(svktRunKey95, name_), line);
    // The fixed-buffer read still ends its buffer and reports the cut.
    char buffer[272];
    EXPECT_EQ(svktReadKey95(svktRunKey95, n_, buffer, sizeof buffer), ERROR_MORE_DATA);
    EXPECT_EQ(buffer[sizeof buffer - 1], '\0');
}

TEST_F(DatabaseTest, AnExpandableLineIsExpanded)
{
    const char raw[] = "%SystemRoot%\\svkt.exe /95run";
    // sizeof counts the terminating zero, which belongs to the stored string.
    WriteRaw(svktRunKey95, REG_EXPAND_SZ, raw, sizeof raw);
    char root[MAX_PATH];
    GetEnvironmentVariableA("SystemRoot", root, sizeof root);
    svktConfig* config = NULL;
    ASSERT_EQ(svktQueryConf95(NULL, n_, &config), 0);
    EXPECT_EQ(std::string(config->lpBinaryPathName), std::string(root) + "\\svkt.exe /95run");
    svktFreeConfig(NULL, config);
}

// A value of another type is a service without a command line: it is never launched or
// written back; only a change to the same start type or a deletion go on.
TEST_F(DatabaseTest, AValueThatIsNoStringHasNoCommandLine)
{
    // Taken as text these bytes would look like part of a file name, so the checks below fail if
    // the value's type is ignored.
    DWORD number = 0x6578652e;  // ".exe" as bytes
    WriteRaw(svktRunKey95, REG_DWORD, &number, sizeof number);
    svktConfig* config = NULL;
    ASSERT_EQ(svktQueryConf95(NULL, n_, &config), 0);
    EXPECT_EQ(config->dwStartType, (DWORD)SERVICE_DEMAND_START);
    EXPECT_STREQ(config->lpBinaryPathName, "");
    svktFreeConfig(NULL, config);
    EXPECT_EQ(svktLaunch95(NULL, n_), ERROR_INVALID_DATA);
    // Going automatic would have to copy the line into RunServices, and there is no line to copy.
    EXPECT_EQ(svktChange95(NULL, n_, SERVICE_NO_CHANGE, SERVICE_AUTO_START, NULL), ERROR_INVALID_DATA);
    EXPECT_FALSE(InRunServices());
    EXPECT_EQ(svktChange95(NULL, n_, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, NULL), 0);
    // Disabling only removes values, so it needs no command line.
    EXPECT_EQ(svktChange95(NULL, n_, SERVICE_NO_CHANGE, SERVICE_DISABLED, NULL), 0);
    EXPECT_FALSE(InRun());
}

TEST_F(DatabaseTest, SetRunTouchesRunAlone)
{
    ASSERT_EQ(svktCreate95(NULL, n_, kOwn, 2, kLine), 0);
    // A NULL line deletes the Run value. The service stays automatic because its RunServices value
    // is still there, and a second deletion has nothing left to remove.
    EXPECT_EQ(svktSetRun95(NULL, n_, NULL), 0);
    EXPECT_TRUE(InRunServices());
    EXPECT_FALSE(InRun());
    EXPECT_EQ(StartType(), (DWORD)SERVICE_AUTO_START);
    EXPECT_EQ(svktSetRun95(NULL, n_, NULL), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(svktSetRun95(NULL, n_, "again"), 0);
    EXPECT_EQ(value_text(svktRunKey95, name_), "again");
}

} // namespace
