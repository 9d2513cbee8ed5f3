// The engine loop and its status block, with the queue, COM and service host replaced by doubles.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "agent/service/engine.h"
#include "agent/queue/config.h"
#include "engine_doubles.h"

namespace {

// Fills the global status block by hand for each test, in the start pending state. A test then
// either runs svktMain on service_ and follows the reports in doubles, or leaves the thread
// unstarted and calls the handler and wait functions directly, with nothing else touching the
// block.
class ServiceLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        doubles.reset();
        memset(&emq_config, 0, sizeof emq_config);
        emq_config.pollDelay = 1;
        EmqStatusBlock* b = &emq_status_block;
        // Only the status part is cleared as bytes; the event and the critical section in the same
        // block are created anew below and destroyed in TearDown.
        memset(&b->status, 0, sizeof b->status);
        b->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        b->status.dwCurrentState = SERVICE_START_PENDING;
        b->status.dwControlsAccepted = EMQ_ACCEPTED_RUNNING;
        b->status.dwWaitHint = EMQ_WAIT_HINT_MS;
        b->pendingControl = 0;
        b->wakeFlag = 0;
        // No service record is needed, because the svktSetStatus double ignores that argument.
        b->record = NULL;
        // Auto-reset and initially unsignalled, so one wait uses up one signal.
        b->wakeEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
        InitializeCriticalSection(&b->lock);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test with the loop still running, and destroying a joinable
        // std::thread would end the whole test program. The busy count goes to 0 because a stop
        // waits for the sessions. The lock and event may go only after the join, since the loop
        // uses them until it returns.
        if (service_.joinable()) {
            svktHandler(SERVICE_CONTROL_STOP);
            doubles.busySessions = 0;
            service_.join();
        }
        DeleteCriticalSection(&emq_status_block.lock);
        CloseHandle(emq_status_block.wakeEvent);
    }
    void start_service()
    {
        service_ = std::thread([] { svktMain(NULL, 0, NULL); });
    }
    void stop_and_join()
    {
        svktHandler(SERVICE_CONTROL_STOP);
        service_.join();
    }
    std::vector<int> publishes()
    {
        // Returns a copy made under the mutex, as the loop may be adding to the list at the same
        // time.
        std::lock_guard<std::mutex> lock(doubles.mutex);
        return doubles.publishes;
    }
    std::thread service_;
};

TEST_F(ServiceLoopTest, StartScansAndStopEndsCleanly)
{
    start_service();
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_RUNNING));
    stop_and_join();

    auto reports = doubles.snapshot();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().state, (DWORD)SERVICE_START_PENDING);
    EXPECT_EQ(reports.back().state, (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(reports.back().win32Exit, 0u);
    {
        std::lock_guard<std::mutex> lock(doubles.mutex);
        // At least two, since the loop may have polled again before the stop arrived; only the
        // first two scans have a fixed order.
        ASSERT_GE(doubles.scans.size(), 2u);
        EXPECT_EQ(doubles.scans[0], ".pqf-busy");  // recovery runs before the first scan
        EXPECT_EQ(doubles.scans[1], ".pqf-n*");
    }
    // Published once on start and revoked once on stop.
    EXPECT_EQ(publishes(), (std::vector<int>{1, 0}));
    EXPECT_EQ(doubles.configReads, 1);
    EXPECT_EQ(doubles.logCloses, 1);
    EXPECT_EQ(doubles.comStarts, 1);
    EXPECT_EQ(doubles.comStops, 1);
    EXPECT_EQ(stopRequested, 1);
}

TEST_F(ServiceLoopTest, StopWaitsForSessionsReportingPendingWithRisingCheckpoint)
{
    start_service();
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_RUNNING));
    // Set before the stop is sent; otherwise the loop could find no busy session and finish at
    // once.
    doubles.busySessions = 2;
    svktHandler(SERVICE_CONTROL_STOP);
    // The handler's own report cannot account for four, so the loop must be repeating the pending
    // state while it waits.
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_STOP_PENDING, 4));
    EXPECT_EQ(doubles.count_state(SERVICE_STOPPED), 0);
    EXPECT_EQ(stopRequested, 1);

    doubles.busySessions = 0;
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_STOPPED));
    service_.join();

    // Starting from 0 also requires the first pending report to carry a checkpoint of at least 1;
    // after that each must be strictly greater than the one before.
    DWORD last = 0;
    for (const auto& r : doubles.snapshot())
        if (r.state == SERVICE_STOP_PENDING) {
            EXPECT_GT(r.checkpoint, last);
            last = r.checkpoint;
        }
}

TEST_F(ServiceLoopTest, PauseRevokesMonitorAndContinueRereadsSettings)
{
    start_service();
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_RUNNING));
    svktHandler(SERVICE_CONTROL_PAUSE);
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_PAUSED));
    // Checked as soon as the paused report is seen, so the loop has to revoke the monitor before
    // it reports SERVICE_PAUSED. In the same way it has to publish again before the second
    // SERVICE_RUNNING.
    EXPECT_EQ(publishes(), (std::vector<int>{1, 0}));

    svktHandler(SERVICE_CONTROL_CONTINUE);
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_RUNNING, 2));
    EXPECT_EQ(publishes(), (std::vector<int>{1, 0, 1}));
    // The settings may be read after the running report, so this polls for up to 100 * 50 ms, five
    // seconds, instead of checking once.
    for (int i = 0; i < 100 && doubles.configReads < 2; ++i)
        Sleep(50);
    EXPECT_EQ(doubles.configReads, 2);
    stop_and_join();
}

TEST_F(ServiceLoopTest, PauseDuringStartPendingNeverPublishes)
{
    // With no thread running yet, the control stays in the block as pending until the loop first
    // looks at it.
    svktHandler(SERVICE_CONTROL_PAUSE);  // arrives before the loop's first pass
    start_service();
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_PAUSED));
    EXPECT_TRUE(publishes().empty());
    EXPECT_EQ(doubles.count_state(SERVICE_RUNNING), 0);

    svktHandler(SERVICE_CONTROL_CONTINUE);
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_RUNNING));
    // A single 1 and no 0 before it: the pause had nothing to revoke.
    EXPECT_EQ(publishes(), (std::vector<int>{1}));
    stop_and_join();
}

TEST_F(ServiceLoopTest, ContinueWhileRunningIsDropped)
{
    start_service();
    ASSERT_TRUE(doubles.wait_for_state(SERVICE_RUNNING));
    svktHandler(SERVICE_CONTROL_CONTINUE);
    // The expected outcome is that nothing happens, so there is no report to wait for; the pause
    // gives the loop time to act on the control if it had been kept.
    Sleep(300);
    EXPECT_EQ(doubles.count_state(SERVICE_CONTINUE_PENDING), 0);
    EXPECT_EQ(emq_status_block.pendingControl, 0u);
    EXPECT_EQ(doubles.configReads, 1);
    stop_and_join();
}

// The handler's decisions, from each state: the new state, and whether the loop gets the control.
TEST_F(ServiceLoopTest, HandlerTable)
{
    // A kept control is left in pendingControl with wakeFlag set, and a dropped one leaves both at
    // 0. Code 200 changes no state but still reaches the loop, while interrogate only causes a
    // report. Continue is also taken from SERVICE_PAUSE_PENDING, so it can overtake a pause that
    // is not finished.
    struct Case {
        DWORD control, from, to;
        bool kept;
    } cases[] = {
        {SERVICE_CONTROL_STOP, SERVICE_STOPPED, SERVICE_STOPPED, false},
        {SERVICE_CONTROL_STOP, SERVICE_RUNNING, SERVICE_STOP_PENDING, true},
        {SERVICE_CONTROL_SHUTDOWN, SERVICE_PAUSED, SERVICE_STOP_PENDING, true},
        {SERVICE_CONTROL_PAUSE, SERVICE_RUNNING, SERVICE_PAUSE_PENDING, true},
        {SERVICE_CONTROL_PAUSE, SERVICE_START_PENDING, SERVICE_PAUSE_PENDING, true},
        {SERVICE_CONTROL_PAUSE, SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, false},
        {SERVICE_CONTROL_PAUSE, SERVICE_PAUSED, SERVICE_PAUSED, false},
        {SERVICE_CONTROL_CONTINUE, SERVICE_PAUSED, SERVICE_CONTINUE_PENDING, true},
        {SERVICE_CONTROL_CONTINUE, SERVICE_PAUSE_PENDING, SERVICE_CONTINUE_PENDING, true},
        {SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING, SERVICE_RUNNING, false},
        {SERVICE_CONTROL_INTERROGATE, SERVICE_RUNNING, SERVICE_RUNNING, false},
        {200, SERVICE_RUNNING, SERVICE_RUNNING, true},
    };
    for (const Case& c : cases) {
        emq_status_block.status.dwCurrentState = c.from;
        emq_status_block.pendingControl = 0;
        emq_status_block.wakeFlag = 0;
        // Read afresh for each row because the checkpoint is not reset between them: every control
        // adds one, a dropped one too, so the twelve rows take it from 0 to 12.
        DWORD checkpoint = emq_status_block.status.dwCheckPoint;
        svktHandler(c.control);
        SCOPED_TRACE(testing::Message() << "control " << c.control << " from " << c.from);
        EXPECT_EQ(emq_status_block.status.dwCurrentState, c.to);
        EXPECT_EQ(emq_status_block.pendingControl, c.kept ? c.control : 0u);
        EXPECT_EQ(emq_status_block.wakeFlag, c.kept ? 1u : 0u);
        EXPECT_EQ(emq_status_block.status.dwCheckPoint, checkpoint + 1);
    }
}

// The loop takes the control that decides the service's state, whatever came after it before the
// loop woke: a code the agent does not act on never takes the place of a stop, pause or continue.
TEST_F(ServiceLoopTest, AStateControlNotYetTakenStaysPending)
{
    // Between two state controls the later one wins if the handler accepts it: pause moves running
    // to pause pending, from where continue is valid. Between two other codes, such as 200 and
    // 201, the later one wins as well.
    struct Case {
        DWORD first, second, taken;
    } cases[] = {
        {SERVICE_CONTROL_STOP, 200, SERVICE_CONTROL_STOP},
        {SERVICE_CONTROL_SHUTDOWN, 128, SERVICE_CONTROL_SHUTDOWN},
        {SERVICE_CONTROL_PAUSE, 255, SERVICE_CONTROL_PAUSE},
        {SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_CONTINUE, SERVICE_CONTROL_CONTINUE},
        {SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_STOP, SERVICE_CONTROL_STOP},
        {200, SERVICE_CONTROL_STOP, SERVICE_CONTROL_STOP},
        {200, 201, 201},
    };
    for (const Case& c : cases) {
        emq_status_block.status.dwCurrentState = SERVICE_RUNNING;
        emq_status_block.pendingControl = 0;
        emq_status_block.wakeFlag = 0;
        svktHandler(c.first);
        svktHandler(c.second);
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        EXPECT_EQ(emq_report_and_wait(&emq_status_block, 0, 0, 0, 0), c.taken);
    }
}

// Several wakes before a wait count as one: the first wait is skipped, the next one waits.
TEST_F(ServiceLoopTest, TwoWakesSkipOneWait)
{
    emq_wake(&emq_status_block);
    emq_wake(&emq_status_block);
    DWORD t0 = GetTickCount();
    EXPECT_EQ(emq_report_and_wait(&emq_status_block, 5000, 0, 0, 0), 0u);
    // Half of the requested 5000 ms leaves room for a slow machine and still tells a skipped wait
    // from a real one.
    EXPECT_LT(GetTickCount() - t0, 2500u);
    t0 = GetTickCount();
    EXPECT_EQ(emq_report_and_wait(&emq_status_block, 300, 0, 0, 0), 0u);
    // Less than the 300 ms asked for, because GetTickCount advances in steps of several
    // milliseconds and can show a full wait as slightly shorter.
    EXPECT_GE(GetTickCount() - t0, 250u);
}

// Running and paused are reported only when new; a pending state each time with a new checkpoint.
TEST_F(ServiceLoopTest, ReportsSteadyStatesOnlyWhenNew)
{
    // The block starts as start pending, so the first call brings a new state and the second
    // repeats it.
    emq_report_and_wait(&emq_status_block, 0, SERVICE_RUNNING, 0, 0);
    emq_report_and_wait(&emq_status_block, 0, SERVICE_RUNNING, 0, 0);
    emq_report_and_wait(&emq_status_block, 0, SERVICE_STOP_PENDING, 0, 0);
    emq_report_and_wait(&emq_status_block, 0, SERVICE_STOP_PENDING, 0, 0);
    EXPECT_EQ(doubles.count_state(SERVICE_RUNNING), 1);
    EXPECT_EQ(doubles.count_state(SERVICE_STOP_PENDING), 2);
}

TEST(PollWait, LargeDelaysNeitherWrapNorWaitForever)
{
    // The argument is in seconds. 4294967 * 1000 = 4294967000 still fits in 32 bits, but 4294968 *
    // 1000 would wrap round to 704 ms. Such delays are held at INFINITE - 1, because INFINITE
    // itself would make the wait endless.
    EXPECT_EQ(emq_poll_wait_ms(10), 10000u);
    EXPECT_EQ(emq_poll_wait_ms(4294967), 4294967000u);
    EXPECT_EQ(emq_poll_wait_ms(4294968), INFINITE - 1);
    EXPECT_EQ(emq_poll_wait_ms(0xFFFFFFFFu), INFINITE - 1);
}

}  // namespace
