// The gray rule of the emulator menu: which commands a service refuses in a state.
#include "emulation_fixture.h"

namespace {

// Fills a service record by hand and asks svktRefused95 about it, with no host, window or thread.
// One test joins the answers for consecutive offsets into a string of digits and compares it with
// a table row. The other probes larger offsets, first with a running record and then with the same
// record stopped.
const DWORD kAll = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;

struct GrayCase {
    DWORD state;
    DWORD accepted;
    // refused flags of the offsets 0 Start, 1 Stop, 2 Pause, 3 Continue, 4 Interrogate, 5 Shutdown
    const char* refused;
};

TEST(GrayRule, RefusedCommandsByStateAndAcceptedControls)
{
    // RUNNING with only SERVICE_ACCEPT_STOP reads 101101: Stop and Interrogate stay open, the
    // other four are refused. State 0 answers like STOPPED, the unnamed state 9 like RUNNING.
    const GrayCase cases[] = {
        {SERVICE_STOPPED, kAll, "011111"},
        {0, kAll, "011111"},
        {SERVICE_START_PENDING, 0, "111101"},
        {SERVICE_RUNNING, kAll, "100100"},
        {SERVICE_RUNNING, SERVICE_ACCEPT_STOP, "101101"},
        {SERVICE_RUNNING, SERVICE_ACCEPT_PAUSE_CONTINUE, "110101"},
        {SERVICE_PAUSED, kAll, "101000"},
        {SERVICE_PAUSE_PENDING, kAll, "101000"},
        {SERVICE_CONTINUE_PENDING, kAll, "100100"},
        {SERVICE_STOP_PENDING, 0, "111101"},
        {9, kAll, "100100"},
    };
    for (const GrayCase& c : cases) {
        svktServRec record = {};
        record.status.dwCurrentState = c.state;
        record.status.dwControlsAccepted = c.accepted;
        std::string refused;
        for (int offset = 0; offset < SVKT95_CONTROL_ROWS; ++offset)
            refused += svktRefused95(&record, offset) ? '1' : '0';
        EXPECT_EQ(refused, c.refused) << "state " << c.state << " accepted " << c.accepted;
    }
}

TEST(GrayRule, UserCodesWhileNotStoppedAndNothingElseAboveTheTable)
{
    svktServRec record = {};
    record.status.dwCurrentState = SERVICE_RUNNING;
    record.status.dwControlsAccepted = kAll;
    // 127 and 256 lie just outside the open range; 128 and 255 are its ends.
    for (int offset : {6, 64, 127, 256})
        EXPECT_NE(svktRefused95(&record, offset), 0) << offset;
    for (int offset : {128, 200, 255})
        EXPECT_EQ(svktRefused95(&record, offset), 0) << offset;
    record.status.dwCurrentState = SERVICE_STOPPED;
    EXPECT_NE(svktRefused95(&record, 128), 0);
}

} // namespace
