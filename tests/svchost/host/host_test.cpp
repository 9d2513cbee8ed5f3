// The host side of the service library, outside the service manager.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "svchost/svkt.h"
#include "tracelog/zembra.h"

namespace {

// Calls the library's entry points in a plain test process and checks their results, the globals
// svkt_servlist and svkt_servcount, and the trace text. The fixture opens a new trace file in the
// global svkt_trace before each test, and trace() reads it back while it is still open. The two
// empty callbacks only make table rows complete.
void noop_main(svktServRec*, DWORD, char**) {}
void WINAPI noop_handler(DWORD) {}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        tracePath_ = std::string(dir) + "svkt_host_test_" + std::to_string(GetCurrentProcessId()) + ".log";
        // A file left by an earlier process with the same id could otherwise satisfy a search for
        // trace text.
        DeleteFileA(tracePath_.c_str());
        // The part after the asterisk is not in the file's name, as trace() reads the plain path;
        // "host" shows up in the trace lines instead.
        svkt_trace = zembraOpen((tracePath_ + "*host").c_str(), NULL, -1, 7);
        ASSERT_NE(svkt_trace, nullptr);
    }
    void TearDown() override
    {
        // Closed before the delete, because Windows normally refuses to delete a file that is
        // still open.
        zembraClose(svkt_trace);
        svkt_trace = NULL;
        DeleteFileA(tracePath_.c_str());
    }
    std::string trace() { return read_file(tracePath_); }
    std::string tracePath_;
};

TEST_F(HostTest, EmptyTableIsInvalidAndPublishesNothing)
{
    svktServiceEntry row = {"x", noop_main, noop_handler, NULL, NULL};
    // Either fault is enough: a valid row with count 0, then a count of 1 without a table.
    EXPECT_EQ(svktRunService(NULL, &row, 0, NULL, NULL), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(svktRunService(NULL, NULL, 1, NULL, NULL), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(svkt_servlist, nullptr);
    EXPECT_EQ(svkt_servcount, 0);
    EXPECT_NE(trace().find("svktRunService(0) FAILED"), std::string::npos);
}

TEST_F(HostTest, IncompleteRowFailsBeforeAnySlotIsWritten)
{
    // 0x1 is a marker that is compared but never followed; unlike NULL, it also reveals a slot
    // that was cleared.
    svktServRec* slotA = reinterpret_cast<svktServRec*>(0x1);
    svktServRec* slotB = reinterpret_cast<svktServRec*>(0x1);
    // The complete row comes first, so filling slots while still checking rows would already have
    // changed slotA.
    svktServiceEntry rows[2] = {
        {"complete", noop_main, noop_handler, NULL, &slotA},
        {"nohandler", noop_main, NULL, NULL, &slotB},
    };
    EXPECT_EQ(svktRunService(NULL, rows, 2, NULL, NULL), -1);
    EXPECT_EQ(slotA, reinterpret_cast<svktServRec*>(0x1));
    EXPECT_EQ(slotB, reinterpret_cast<svktServRec*>(0x1));
    EXPECT_EQ(svkt_servlist, nullptr);
}

TEST_F(HostTest, StatusWithoutARunningTableReportsNothing)
{
    svktStatus s = {};
    EXPECT_EQ(svktSetStatus(NULL, NULL), 0);
    EXPECT_EQ(svktSetStatus(NULL, &s), 0);
}

// A console process has no service manager connection: the dispatcher fails, the mode is
// fixed to the service manager, and the failure is traced with its explanation.
TEST_F(HostTest, DispatcherFailureOutsideTheManagerIsTheResult)
{
    svktContext context = {NULL, NULL, SVKT_MODE_UNDECIDED};
    svktServRec* slot = NULL;
    svktServiceEntry row = {"svkt host test", noop_main, noop_handler, NULL, &slot};
    int result = svktRunService(&context, &row, 1, NULL, NULL);

    EXPECT_EQ(result, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    EXPECT_EQ(context.mode, SVKT_MODE_SCM);
    // The list is gone by now, so the slot is only compared with null and not followed.
    EXPECT_NE(slot, nullptr);  // the slot was filled before the dispatcher ran
    EXPECT_EQ(svkt_servlist, nullptr);
    EXPECT_EQ(svkt_servcount, 0);

    std::string text = trace();
    EXPECT_NE(text.find("T6 host destroying svkt_servlist..."), std::string::npos) << text;
    EXPECT_NE(text.find("I4 host svktRunService(1) FAILED  "), std::string::npos) << text;
    // Checked apart from the line's start, because the system's message text between them depends
    // on the language of Windows.
    EXPECT_NE(text.find("(1063=0x427)\r\n"), std::string::npos) << text;
}

TEST_F(HostTest, ModeDecisionKeepsAFixedMode)
{
    svktContext undecided = {NULL, NULL, SVKT_MODE_UNDECIDED};
    EXPECT_EQ(svktDecideMode(&undecided, ERROR_CALL_NOT_IMPLEMENTED), SVKT_MODE_95);
    // A new context is needed, since the first one is no longer undecided and would keep its mode.
    svktContext other = {NULL, NULL, SVKT_MODE_UNDECIDED};
    EXPECT_EQ(svktDecideMode(&other, ERROR_ACCESS_DENIED), SVKT_MODE_SCM);
    // The forced contexts win even over an error that would lead an undecided one to the opposite
    // mode.
    EXPECT_EQ(svktDecideMode(svktForceNT, ERROR_CALL_NOT_IMPLEMENTED), SVKT_MODE_SCM);
    EXPECT_EQ(svktDecideMode(svktForce95, ERROR_ACCESS_DENIED), SVKT_MODE_95);
    EXPECT_NE(trace().find("svkt: Switched to Win95 mode"), std::string::npos);
}

}  // namespace
