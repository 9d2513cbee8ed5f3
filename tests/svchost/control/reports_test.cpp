// The console reports' exact text, from records made here, and the state names.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "svchost/report_format.h"
#include "svchost/svkt_control.h"

namespace {

// Runs one print function and returns what it wrote to the console. The record is passed as an
// untyped pointer, so that one helper serves configuration and status records; print_config() and
// print_status() turn it back into its type.
std::string captured(void (*print)(const void*), const void* record)
{
    // Flushing before the capture keeps earlier buffered text out of it; flushing after the print
    // gets the whole report in.
    fflush(stdout);
    testing::internal::CaptureStdout();
    print(record);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

struct StateCase {
    DWORD state;
    const char* text;
};

// State 0 has the plain text "unknown", while other values without a name show their number in
// upper-case hexadecimal, such as 0xABCDEF01. The first eight cases cover 0 to 7 in order.
TEST(StateName, NamesEveryStateAndFormatsOthers)
{
    const StateCase cases[] = {
        {0, "unknown"},         {1, "STOPPED"},          {2, "START-pending"}, {3, "STOP-pending"},
        {4, "RUNNING"},         {5, "CONTINUE-pending"}, {6, "PAUSE-pending"}, {7, "PAUSED"},
        {9, "0x9 (unknown)"},   {0xABCDEF01u, "0xABCDEF01 (unknown)"},
    };
    for (const StateCase& c : cases)
        EXPECT_STREQ(svktStateName(c.state), c.text) << c.state;
}

// 8 and 10 are both unnamed, so both calls return the same address and the text for 8 is
// overwritten by "0xA (unknown)". A caller that needs two such texts together must copy the first.
TEST(StateName, UnknownStatesShareOneBuffer)
{
    const char* first = svktStateName(8);
    const char* second = svktStateName(10);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "0xA (unknown)");
}

// One configuration with the report it must give. Only the values that vary are listed; the names,
// path and account are the same for each case, and so are the lines printed from them.
struct ConfigCase {
    const char* what;
    DWORD type, start, errorControl, tag;
    const char* dependencies;   // list with its terminators, or NULL
    const char* expectedTail;   // from the type line to the end
};

// Gives the printer the signature captured() expects; the pointer must be to a svktConfig.
void print_config(const void* record)
{
    svkt_print_config_record("Svc Name", static_cast<const svktConfig*>(record));
}

TEST(PrintConfig, PrintsEveryFieldInItsForm)
{
    // A dependency list is strings one after another, ended by an empty string. A NULL list prints
    // nothing after the label, an empty list prints one empty entry -'', and text behind the first
    // terminator of an empty list must not appear. Type 0x110 is 0x100 plus 0x10, 272 in decimal,
    // and prints as OWN_PROCESS-INTERACTIVE; 0x50 prints as unknown although it contains the bit
    // 0x10.
    const ConfigCase cases[] = {
        {"own process, auto, normal, two dependencies", 0x10, 2, 1, 0, "rpcss\0other\0",
         "dwServiceType =\tOWN_PROCESS [16 0x10]\n"
         "dwStartType =  \tAUTO [2 0x2]\n"
         "dwErrorControl=\tNORMAL [1 0x1]\n"
         "LoadOrderGroup=\t'Group'\ndwTagId       =\t0 0x0\n"
         "Dependencies:\t-'rpcss'-'other'\n"},
        {"interactive, unknown start type, empty dependency list", 0x110, 7, 3, 26, "\0",
         "dwServiceType =\tOWN_PROCESS-INTERACTIVE [272 0x110]\n"
         "dwStartType =  \tunknown [7 0x7]\n"
         "dwErrorControl=\tCRITICAL [3 0x3]\n"
         "LoadOrderGroup=\t'Group'\ndwTagId       =\t26 0x1A\n"
         "Dependencies:\t-''\n"},
        {"an empty list ends at its first terminator", 0x10, 2, 1, 0, "\0.\\LocalSystem\0",
         "dwServiceType =\tOWN_PROCESS [16 0x10]\n"
         "dwStartType =  \tAUTO [2 0x2]\n"
         "dwErrorControl=\tNORMAL [1 0x1]\n"
         "LoadOrderGroup=\t'Group'\ndwTagId       =\t0 0x0\n"
         "Dependencies:\t-''\n"},
        {"drivers and no dependency list", 0x2, 0, 0, 0, NULL,
         "dwServiceType =\tFS_DRIVER [2 0x2]\n"
         "dwStartType =  \tBOOT [0 0x0]\n"
         "dwErrorControl=\tIGNORE [0 0x0]\n"
         "LoadOrderGroup=\t'Group'\ndwTagId       =\t0 0x0\n"
         "Dependencies:\t\n"},
        {"other names", 0x1, 4, 2, 0, "a\0",
         "dwServiceType =\tKERNEL_DRIVER [1 0x1]\n"
         "dwStartType =  \tDISABLED [4 0x4]\n"
         "dwErrorControl=\tSEVERE [2 0x2]\n"
         "LoadOrderGroup=\t'Group'\ndwTagId       =\t0 0x0\n"
         "Dependencies:\t-'a'\n"},
        {"share process, system start, unknown error control", 0x20, 1, 9, 0, "a\0",
         "dwServiceType =\tSHARE_PROCESS [32 0x20]\n"
         "dwStartType =  \tSYSTEM [1 0x1]\n"
         "dwErrorControl=\tunknown [9 0x9]\n"
         "LoadOrderGroup=\t'Group'\ndwTagId       =\t0 0x0\n"
         "Dependencies:\t-'a'\n"},
        {"unknown type", 0x50, 3, 1, 0, "a\0",
         "dwServiceType =\tunknown [80 0x50]\n"
         "dwStartType =  \tDEMAND [3 0x3]\n"
         "dwErrorControl=\tNORMAL [1 0x1]\n"
         "LoadOrderGroup=\t'Group'\ndwTagId       =\t0 0x0\n"
         "Dependencies:\t-'a'\n"},
    };
    for (const ConfigCase& c : cases) {
        // Zeroed anew for each case, so that no value carries over from the one before.
        svktConfig config = {};
        config.dwServiceType = c.type;
        config.dwStartType = c.start;
        config.dwErrorControl = c.errorControl;
        config.dwTagId = c.tag;
        // The record's string fields are not const, hence the casts. The literals must not be
        // written to, and this record must not go to svktFreeConfig().
        config.lpBinaryPathName = const_cast<char*>("\"C:\\x\\Postrider.exe\" /run");
        config.lpLoadOrderGroup = const_cast<char*>("Group");
        config.lpDependencies = const_cast<char*>(c.dependencies);
        config.lpServiceStartName = const_cast<char*>("LocalSystem");
        config.lpDisplayName = const_cast<char*>("Display");
        // The part of the report that is the same in each case. The path has its own double
        // quotes, which stay inside the single quotes the report adds.
        std::string expected = std::string("ServiceName: \t'Svc Name'\nDisplayName: \t'Display'\n"
                                           "Executable:  \t'\"C:\\x\\Postrider.exe\" /run'\n"
                                           "Account:     \t'LocalSystem'\n") +
                               c.expectedTail;
        EXPECT_EQ(captured(print_config, &config), expected) << c.what;
    }
}

// One status record with its whole report. The record's values are, in order: service type, state,
// accepted controls, error code, service-specific code, checkpoint and wait hint.
struct StatusCase {
    const char* what;
    svktStatus status;
    const char* expected;
};

// The counterpart of print_config() for status records.
void print_status(const void* record)
{
    svkt_print_status_record("Svc", static_cast<const svktStatus*>(record));
}

TEST(PrintStatus, PrintsStateControlsAndCodes)
{
    // Accepted controls are a bit mask: 0x5 is 1 plus 4 and prints STOP SHUTDOWN, and 0xFF gives
    // all eight names. In 0x101 the bit 0x100 has no name, so it follows STOP as an eight-digit
    // number. Codes appear in decimal and hexadecimal, 1066 as 0X42A, while zero has no 0X prefix.
    const StatusCase cases[] = {
        {"running, stop and shutdown",
         {0x10, 4, 0x5, 0, 0, 0, 0},
         "ServiceName: \t'Svc'\nServiceState:\t'RUNNING'\n"
         "dwServiceType =\tOWN_PROCESS [16 0x10]\n"
         "ControlsAccepted:  STOP SHUTDOWN\n"
         "ErrorCode=         0        0  \tWaitHint =         0\n"
         "Specefic =         0        0  \tCheckPint=         0\n"},
        {"an unnamed control bit goes into the mask",
         {0x10, 7, 0x101, 0, 0, 0, 0},
         "ServiceName: \t'Svc'\nServiceState:\t'PAUSED'\n"
         "dwServiceType =\tOWN_PROCESS [16 0x10]\n"
         "ControlsAccepted:  STOP 0x00000100\n"
         "ErrorCode=         0        0  \tWaitHint =         0\n"
         "Specefic =         0        0  \tCheckPint=         0\n"},
        {"every named bit, codes, pending state",
         {0x110, 2, 0xFF, 1066, 42, 7, 10000},
         "ServiceName: \t'Svc'\nServiceState:\t'START-pending'\n"
         "dwServiceType =\tOWN_PROCESS-INTERACTIVE [272 0x110]\n"
         "ControlsAccepted:  STOP PAUSE&CONTINUE SHUTDOWN PARAM-Chg NETBIND-Chg HWPROF-Chg POWEREVENT "
         "SESSION-Chg\n"
         "ErrorCode=      1066    0X42A  \tWaitHint =     10000\n"
         "Specefic =        42     0X2A  \tCheckPint=         7\n"},
        {"no controls, unknown state",
         {0x20, 12, 0, 0, 0, 0, 0},
         "ServiceName: \t'Svc'\nServiceState:\t'0xC (unknown)'\n"
         "dwServiceType =\tSHARE_PROCESS [32 0x20]\n"
         "ControlsAccepted: \n"
         "ErrorCode=         0        0  \tWaitHint =         0\n"
         "Specefic =         0        0  \tCheckPint=         0\n"},
    };
    // The full text is compared, so a change in spacing, tabs or label spelling fails the case
    // named in the message.
    for (const StatusCase& c : cases)
        EXPECT_EQ(captured(print_status, &c.status), c.expected) << c.what;
}

TEST(FreeConfig, NullIsAnInvalidParameter)
{
    // The second argument is the record. A caller that frees after a failed query, which sets its
    // pointer to null, gets this error back.
    EXPECT_EQ(svktFreeConfig(NULL, NULL), ERROR_INVALID_PARAMETER);
}

} // namespace
