// The service commands' console lines and exit codes where no agent service is needed: a
// service that does not exist, the emulation without a host, its service database, and a COM
// registration that cannot be made.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "agent/com/com_module.h"
#include "agent/com/mailmon.h"
#include "agent/commands/service_commands.h"

namespace {

// The system's text for a code, as the console error line shows it.
std::string system_text(DWORD code)
{
    // Stays NULL when the system has no text for the code, which selects the fallback below and
    // skips LocalFree.
    char* text = NULL;
    // The system allocates the buffer, hence the address of the pointer and the later LocalFree.
    // Inserts are ignored because no arguments are passed for placeholders such as %1.
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                   code, 0x400, (LPSTR)&text, 0, NULL);
    std::string result = text != NULL ? text : "";
    if (text != NULL)
        LocalFree(text);
    if (result.empty()) {
        char fallback[80];
        // Code 1060, for example, would give "GetLastError()=1060/0x424/ ".
        snprintf(fallback, sizeof fallback, "GetLastError()=%d/0x%X/ ", (int)code, (unsigned)code);
        return fallback;
    }
    CharToOemA(&result[0], &result[0]);
    // System messages normally end in CR LF, which becomes two spaces before the bracketed code.
    // The cast keeps bytes from 128 up from counting as negative where char is signed, which would
    // blank them too.
    for (char& c : result)
        if ((unsigned char)c < 32)
            c = ' ';
    return result;
}

// The cast to int makes an HRESULT print as a negative number: RPC_E_CHANGED_MODE, 0x80010106,
// ends the line as "(-2147417850)]".
std::string error_tail(DWORD code)
{
    return " [" + system_text(code) + "(" + std::to_string((int)code) + ")]\n";
}

// Standard output is captured from SetUp on, and Output() both ends the capture and returns the
// text. Each test calls it once, even when it expects nothing, because the next SetUp starts a new
// capture.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitComModule();
        // The process id makes it unlikely that a service of this name exists.
        missing_ = "Postrider Commands Missing " + std::to_string(GetCurrentProcessId());
        // Text still buffered from before would otherwise land in the capture.
        fflush(stdout);
        testing::internal::CaptureStdout();
    }
    std::string Output()
    {
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    std::string missing_;
};

TEST_F(CommandsTest, ServiceIdentity)
{
    Output();
    EXPECT_STREQ(emq_service_name, "Korvane Software Postrider");
}

TEST_F(CommandsTest, AProgramPathCutToTheBufferIsStillTerminated)
{
    Output();
    char full[MAX_PATH];
    DWORD fullLength = GetModuleFileNameA(NULL, full, sizeof full);
    // The path must be longer than the 10 bytes offered below, or nothing would be cut.
    ASSERT_GT(fullLength, 10u);
    ASSERT_LT(fullLength, (DWORD)sizeof full);

    // Larger than the size passed on, so that the 'X' at index 10 reveals a write past the limit.
    // Of the 10 bytes, 9 hold the path and the last the terminator.
    char path[16];
    memset(path, 'X', sizeof path);
    EXPECT_EQ(emq_program_path(path, 10), 10u);
    EXPECT_EQ(path[9], '\0');
    EXPECT_EQ(std::string(path, 9), std::string(full, 9));
    EXPECT_EQ(path[10], 'X');

    char whole[268];
    // An uncut path returns its length without the terminator, so a result equal to the buffer
    // size marks a cut one.
    EXPECT_EQ(emq_program_path(whole, sizeof whole), fullLength);
    EXPECT_STREQ(whole, full);
}

TEST_F(CommandsTest, StartOfAMissingServicePrintsBothLines)
{
    // The failure shows only in the text; the exit code is still 0.
    EXPECT_EQ(emq_cmd_control(NULL, missing_.c_str(), -2), 0);
    EXPECT_EQ(Output(), "Starting service '" + missing_ + "'...START Failed:" + error_tail(1060));
}

TEST_F(CommandsTest, StopPauseContinueOfAMissingServicePrintTheirFailure)
{
    // Codes -3, -4 and -5 are stop, pause and continue, as the order of the output shows. Unlike
    // start, they print no line before the attempt.
    EXPECT_EQ(emq_cmd_control(NULL, missing_.c_str(), -3), 0);
    EXPECT_EQ(emq_cmd_control(NULL, missing_.c_str(), -4), 0);
    EXPECT_EQ(emq_cmd_control(NULL, missing_.c_str(), -5), 0);
    EXPECT_EQ(Output(), "STOP Failed:" + error_tail(1060) + "PAUSE Failed:" + error_tail(1060) +
                            "CONTINUE Failed:" + error_tail(1060));
}

TEST_F(CommandsTest, ViewOfAMissingServiceIsNotAnError)
{
    EXPECT_EQ(emq_cmd_view(NULL, missing_.c_str()), 0);
    EXPECT_EQ(Output(), "Service " + missing_ + " is not installed.\n" + error_tail(1060));
}

TEST_F(CommandsTest, EmulationCommandsWithoutAHostOrAService)
{
    // Under emulation, stopping reports 1062, service not started, where the real service manager
    // gives 1060; the view reports 1060 in both.
    EXPECT_EQ(emq_cmd_control(svktForce95, missing_.c_str(), -3), 0);
    EXPECT_EQ(emq_cmd_view(svktForce95, missing_.c_str()), 0);
    EXPECT_EQ(Output(), "STOP Failed:" + error_tail(1062) + "Service " + missing_ + " is not installed.\n" +
                            error_tail(1060));
}

// The emulated service database: the agent's values in both Run keys, removed again on every
// way out (a value left in RunServices would be started with the next Wine session).
class EmulatedDatabase {
public:
    // Clearing on entry as well keeps values from an interrupted run out of the checks.
    EmulatedDatabase() { Clear(); }
    ~EmulatedDatabase() { Clear(); }
    static std::string Value(const char* subkey)
    {
        char text[600] = "";
        // Registry strings need not be stored with a terminator; the byte held back stays zero and
        // ends the text.
        DWORD size = sizeof text - 1;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return "";
        LONG result = RegQueryValueExA(key, emq_service_name, NULL, NULL, (BYTE*)text, &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? text : "<none>";
    }
    static const char* RunServices() { return "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices"; }
    static const char* Run() { return "Software\\Microsoft\\Windows\\CurrentVersion\\Run"; }

private:
    static void Clear()
    {
        for (const char* subkey : {RunServices(), Run()}) {
            HKEY key;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueA(key, emq_service_name);
                RegCloseKey(key);
            }
        }
    }
};

TEST_F(CommandsTest, EmulatedInstallWritesBothValuesAndRemoveTakesThemAway)
{
    EmulatedDatabase database;
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    // The program path is quoted because it may contain spaces.
    const std::string line = "\"" + std::string(path) + "\" /95run";

    EXPECT_EQ(emq_cmd_install(svktForce95, "/95run"), 0);
    EXPECT_EQ(EmulatedDatabase::Value(EmulatedDatabase::RunServices()), line);
    EXPECT_EQ(EmulatedDatabase::Value(EmulatedDatabase::Run()), line);
    EXPECT_EQ(emq_cmd_remove(svktForce95), 0);
    EXPECT_EQ(EmulatedDatabase::Value(EmulatedDatabase::RunServices()), "<none>");
    EXPECT_EQ(EmulatedDatabase::Value(EmulatedDatabase::Run()), "<none>");
    EXPECT_EQ(Output(), "Service Korvane Software Postrider has been installed.\n"
                        "Service Korvane Software Postrider uninstalled.\n");
    // Removal must take the type library's registration away too, not just the two Run values.
    ITypeLib* library = NULL;
    EXPECT_EQ(LoadRegTypeLib(LIBID_MAILMONLib, 1, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(CommandsTest, InstallStopsWhenTheComServerCannotBeRegistered)
{
    // Registration enters a single-threaded apartment, which a thread of the multithreaded
    // apartment cannot.
    ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    // Unlike a failed control command, a failed install returns 1, and the output holds no "has
    // been installed" line.
    EXPECT_EQ(emq_cmd_install(NULL, "/run"), 1);
    CoUninitialize();
    EXPECT_EQ(Output(), "Service 'Korvane Software Postrider' registration failed:" + error_tail(RPC_E_CHANGED_MODE));
}

} // namespace
