// A host of one service on a worker thread: the menu as the test thread reads it, the service's
// controls, the start-type commands, Hide/Show, Exit, the end of the session, closing, and the
// tray icon.
#include "emulation_fixture.h"

#include <shellapi.h>

namespace {

const UINT kBase = SVKT95_FIRST_BASE;
const UINT kState = kBase + SVKT95_STATE_OFFSET;

class OneServiceTest : public EmulationTest {
protected:
    void SetUp() override
    {
        EmulationTest::SetUp();
        service_.name = Name("One");
    }
    bool StateIs(const char* text) { return item_text(Menu(), kState) == text; }
    bool WaitState(const char* text) { return wait_until([&] { return StateIs(text); }); }
    bool Checked(UINT id) { return (item_state(Menu(), id) & MF_CHECKED) != 0; }
    // Starts the service and stops it: it reports STOPPED at once, but its main returns only
    // when the test sets `hold`, however loaded the machine is. The stop event is reset once
    // that main no longer waits for it, ready for a second main.
    void LeaveTheServiceFinishing()
    {
        service_.stoppedAtOnce = true;
        service_.hold = CreateEventA(NULL, TRUE, FALSE, NULL);
        StartHost({&service_});
        Post(kBase);
        ASSERT_TRUE(WaitState("RUNNING"));
        Post(kBase + 1);
        ASSERT_TRUE(WaitState("STOPPED"));
        ASSERT_TRUE(wait_until([&] { return service_.stopsSeen == 1; }));
        ResetEvent(service_.stop);
    }
    FakeService service_;
};

TEST_F(OneServiceTest, MenuLayoutAndAServiceThatIsNotStartedByItself)
{
    Install(service_.name, SERVICE_DEMAND_START);
    StartHost({&service_});
    HMENU menu = Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(layout(menu), "[" + service_.name + "]|STOPPED|-|[Start Type]|-|[Special]");
    EXPECT_EQ(layout(GetSubMenu(menu, 0)), "Start|Stop|Pause|Continue|Interrogate");
    EXPECT_EQ(layout(GetSubMenu(menu, 3)), "Auto|Manual|Disabled");
    EXPECT_EQ(layout(GetSubMenu(menu, 5)), "Hide|Exit");
    const UINT ids[] = {kBase, kBase + 1, kBase + 2, kBase + 3, kBase + 4};
    for (UINT id : ids)
        EXPECT_EQ(grayed(menu, id), id != kBase) << id;
    EXPECT_TRUE(Checked(66));
    EXPECT_FALSE(Checked(65));
    EXPECT_FALSE(grayed(menu, 65));
    EXPECT_FALSE(IsWindowVisible(Window()));
    EXPECT_TRUE(tray_present(Window()));
    Settle();
    EXPECT_EQ(service_.mains, 0);

    Post(nwCmdWmEXIT);  // nothing runs: no box, the window goes at once
    EXPECT_EQ(WaitForRun(), 0);
    EXPECT_FALSE(IsWindow(Window()));
    EXPECT_FALSE(tray_present(Window()));
    std::string traces = Traces();
    EXPECT_NE(traces.find("svkt::CreateWindow()="), std::string::npos) << traces;
    EXPECT_NE(traces.find("svkt::WM_DESTROY received"), std::string::npos);
    EXPECT_NE(traces.find("svktRunServ95() Finished Ok"), std::string::npos);
    EXPECT_EQ(traces.find("ExitInstance()... Hmm"), std::string::npos);
}

TEST_F(OneServiceTest, ControlsFollowTheStateAndGrayedCommandsHaveNoEffect)
{
    Install(service_.name, SERVICE_DEMAND_START);
    StartHost({&service_});
    Post(kBase);
    ASSERT_TRUE(WaitState("RUNNING")) << item_text(Menu(), kState);
    EXPECT_TRUE(grayed(Menu(), kBase));
    EXPECT_FALSE(grayed(Menu(), kBase + 1));
    EXPECT_FALSE(grayed(Menu(), kBase + 2));
    EXPECT_TRUE(grayed(Menu(), kBase + 3));
    EXPECT_FALSE(grayed(Menu(), kBase + 4));

    Post(kBase + 2);
    ASSERT_TRUE(WaitState("PAUSED"));
    EXPECT_TRUE(grayed(Menu(), kBase + 2));
    EXPECT_FALSE(grayed(Menu(), kBase + 3));
    Post(kBase + 2);  // Pause while paused
    Post(kBase);      // Start while running
    Post(kBase + 3);
    ASSERT_TRUE(WaitState("RUNNING"));
    Post(kBase + 4);
    Post(kBase + 1);
    ASSERT_TRUE(WaitState("STOPPED"));
    EXPECT_FALSE(grayed(Menu(), kBase));
    EXPECT_TRUE(grayed(Menu(), kBase + 1));
    EXPECT_EQ(service_.mains, 1);
    EXPECT_EQ(service_.Controls(), (std::vector<DWORD>{2, 3, 4, 1}));
    EXPECT_NE(Traces().find("wnd_ctl: 0x2 is not accepted by 0x0"), std::string::npos);
}

TEST_F(OneServiceTest, StartTwiceStartsOneThread)
{
    StartHost({&service_});
    Post(kBase);
    Post(kBase);
    ASSERT_TRUE(WaitState("RUNNING"));
    Settle();
    EXPECT_EQ(service_.mains, 1);
    EXPECT_EQ(Count("wnd_ctl: thread started"), 1u);
}

// A Start that arrives after the service reported stopped but before its thread ended is
// carried out once the thread has ended, not dropped.
TEST_F(OneServiceTest, AStartWhileTheServiceIsFinishingIsNotLost)
{
    ASSERT_NO_FATAL_FAILURE(LeaveTheServiceFinishing());
    Post(kBase);
    Settle();
    EXPECT_EQ(service_.mains, 1);
    SetEvent(service_.hold);
    ASSERT_TRUE(wait_until([&] { return service_.mains == 2; })) << Traces();
    EXPECT_TRUE(WaitState("RUNNING"));
    EXPECT_EQ(Count("wnd_ctl: start queued"), 1u);
}

// The same Start when the thread ends just after the window found it running.
TEST_F(OneServiceTest, AStartIsNotLostWhenTheThreadEndsAsTheWindowLooksAtIt)
{
    ASSERT_NO_FATAL_FAILURE(LeaveTheServiceFinishing());
    FinishServiceAt(SVKT95_HOLD_START_FINISHING, &service_);
    Post(kBase);
    ASSERT_TRUE(wait_until([&] { return service_.mains == 2; })) << Traces();
    EXPECT_TRUE(HeldUntilTheServiceEnded());
    EXPECT_TRUE(WaitState("RUNNING"));
}

TEST_F(OneServiceTest, AutomaticStartAndARefreshOnlyOnAChange)
{
    Install(service_.name, SERVICE_AUTO_START);
    StartHost({&service_});
    ASSERT_TRUE(WaitState("RUNNING"));
    EXPECT_TRUE(Checked(65));
    Settle();
    size_t sent = Count("svktStatus95 sent 240");
    EXPECT_EQ(sent, 2u);  // START_PENDING, RUNNING

    svktStatus status = service_.record->status;
    status.dwCheckPoint += 5;
    status.dwWaitHint = 1234;
    EXPECT_EQ(svktStatus95(service_.record, &status), 0);
    EXPECT_EQ(svktStatus95(service_.record, &status), 0);
    Settle();
    EXPECT_EQ(Count("svktStatus95 sent 240"), sent);

    // A state without a name is shown in its number form, which the client reads back.
    status.dwCurrentState = 9;
    EXPECT_EQ(svktStatus95(service_.record, &status), 0);
    ASSERT_TRUE(WaitState("0x9 (unknown)"));
    svktStatus read = {};
    EXPECT_EQ(enum_menus(NULL, Menu(), 0, &read, NULL), 0);
    EXPECT_EQ(read.dwCurrentState, 9u);
    status.dwCurrentState = SERVICE_RUNNING;
    svktStatus95(service_.record, &status);
    ASSERT_TRUE(WaitState("RUNNING"));
}

TEST_F(OneServiceTest, UserCodesAndShutdownOnlyWhileRunningAndIdsOutOfRange)
{
    StartHost({&service_});
    Post(kBase + 130);
    Post(kBase + 5);
    Post(kBase + SVKT95_BLOCK + 1);  // a second service this host does not have
    Post(100);
    Settle();
    EXPECT_TRUE(service_.Controls().empty());
    std::string traces = Traces();
    EXPECT_NE(traces.find("wnd_ctl: 0x82 is not accepted by 0x0"), std::string::npos) << traces;
    EXPECT_NE(traces.find("wnd_ctl: 0x301 Out of range (0x1)"), std::string::npos);
    EXPECT_NE(traces.find("WM_COMMAND{ 0x64 100 }"), std::string::npos);

    Post(kBase);
    ASSERT_TRUE(WaitState("RUNNING"));
    Post(kBase + 130);
    Post(kBase + 5);
    ASSERT_TRUE(WaitState("STOPPED"));
    EXPECT_EQ(service_.Controls(), (std::vector<DWORD>{130, SERVICE_CONTROL_SHUTDOWN}));
}

TEST_F(OneServiceTest, StartTypeCommandsRewriteTheDatabase)
{
    Install(service_.name, SERVICE_DEMAND_START, "held line");
    StartHost({&service_});
    Post(65);
    ASSERT_TRUE(wait_until([&] { return Checked(65); }));
    EXPECT_FALSE(Checked(66));
    EXPECT_EQ(value_text(svktRunServicesKey95, service_.name), "held line");
    EXPECT_EQ(value_text(svktRunKey95, service_.name), "held line");

    Post(67);
    ASSERT_TRUE(wait_until([&] { return Checked(67); }));
    EXPECT_FALSE(value_exists(svktRunServicesKey95, service_.name));
    EXPECT_FALSE(value_exists(svktRunKey95, service_.name));

    // From Disabled the values are written anew with the held line.
    Post(66);
    ASSERT_TRUE(wait_until([&] { return Checked(66); }));
    EXPECT_FALSE(value_exists(svktRunServicesKey95, service_.name));
    EXPECT_EQ(value_text(svktRunKey95, service_.name), "held line");
}

TEST_F(OneServiceTest, AStartTypeCommandWithoutAConfigurationShowsTheFailureBox)
{
    StartHost({&service_});
    EXPECT_TRUE(grayed(Menu(), 65));
    EXPECT_TRUE(grayed(Menu(), 66));
    EXPECT_TRUE(grayed(Menu(), 67));
    Post(65);
    HWND box = wait_for_box(service_.name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box_text(box), "Failed to change start type");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_until([&] { return !IsWindow(box); }));
    EXPECT_FALSE(value_exists(svktRunKey95, service_.name));
    EXPECT_FALSE(value_exists(svktRunServicesKey95, service_.name));
}

TEST_F(OneServiceTest, HideShowAndAShellRestartPutTheIconUpAgain)
{
    Install(service_.name, SERVICE_AUTO_START);
    StartHost({&service_});
    ASSERT_TRUE(tray_present(Window()));
    Post(nwCmdWmHIDE);
    ASSERT_TRUE(wait_until([&] { return !tray_present(Window()); }));
    EXPECT_TRUE(value_exists(svktRunServicesKey95, service_.name));
    EXPECT_FALSE(value_exists(svktRunKey95, service_.name));  // no launch at log-on any more
    Post(nwCmdWmSHOW);
    EXPECT_TRUE(wait_until([&] { return tray_present(Window()); }));

    Post(nwCmdWmHIDE);
    ASSERT_TRUE(wait_until([&] { return !tray_present(Window()); }));
    PostMessageA(Window(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_TRUE(wait_until([&] { return tray_present(Window()); }));
}

TEST_F(OneServiceTest, HideKeepsTheOnlyValueOfAManualService)
{
    Install(service_.name, SERVICE_DEMAND_START);
    StartHost({&service_});
    Post(nwCmdWmHIDE);
    ASSERT_TRUE(wait_until([&] { return !tray_present(Window()); }));
    EXPECT_TRUE(value_exists(svktRunKey95, service_.name));
}

// A second start of the host finds the window, gives it its icon back and ends with 1056.
TEST_F(OneServiceTest, ASecondWindowOfTheSameNameIsRefused)
{
    Install(service_.name, SERVICE_DEMAND_START);
    StartHost({&service_});
    Post(nwCmdWmHIDE);
    ASSERT_TRUE(wait_until([&] { return !tray_present(Window()); }));
    EXPECT_EQ(svktCreateWindow95(SW_HIDE, service_.name.c_str()), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_TRUE(wait_until([&] { return tray_present(Window()); }));
    EXPECT_TRUE(wait_until([&] { return Count("svkt::nwCmdWmSHOW") == 1; }));
}

TEST_F(OneServiceTest, ExitAsksWhileTheServiceRunsAndCancelChangesNothing)
{
    StartHost({&service_});
    Post(kBase);
    ASSERT_TRUE(WaitState("RUNNING"));
    Post(nwCmdWmEXIT);
    HWND box = wait_for_box(service_.name);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box_text(box), "The service will be stopped");
    PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(wait_until([&] { return !IsWindow(box); }));
    Settle();
    EXPECT_TRUE(StateIs("RUNNING"));
    EXPECT_TRUE(service_.Controls().empty());

    Post(nwCmdWmEXIT);
    box = wait_for_box(service_.name);
    ASSERT_NE(box, nullptr);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WaitForRun(), 0);
    EXPECT_TRUE(service_.mainEnded);
    EXPECT_EQ(FindWindowA("#32770", service_.name.c_str()), nullptr);  // no second box
    EXPECT_EQ(service_.Controls(), (std::vector<DWORD>{SERVICE_CONTROL_STOP}));
}

// A confirmed Exit ends the emulator even when the service's thread ends between the window's
// count of the services still running and its decision.
TEST_F(OneServiceTest, AConfirmedExitIsNotLostWhenTheServiceEndsAsItIsCounted)
{
    service_.hold = CreateEventA(NULL, TRUE, FALSE, NULL);
    StartHost({&service_});
    Post(kBase);
    ASSERT_TRUE(WaitState("RUNNING"));
    FinishServiceAt(SVKT95_HOLD_EXIT_COUNTED, &service_);
    Post(nwCmdWmEXIT);
    HWND box = wait_for_box(service_.name);
    ASSERT_NE(box, nullptr);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WaitForRun(), 0);
    EXPECT_TRUE(HeldUntilTheServiceEnded());
    EXPECT_TRUE(service_.mainEnded);
    EXPECT_EQ(FindWindowA("#32770", service_.name.c_str()), nullptr);
}

TEST_F(OneServiceTest, QuietExitWaitsUntilTheServiceEnds)
{
    StartHost({&service_});
    Post(kBase);
    ASSERT_TRUE(WaitState("RUNNING"));
    Post(nwCmdWmQUIETEXIT);
    Settle();
    EXPECT_TRUE(IsWindow(Window()));
    EXPECT_TRUE(service_.Controls().empty());
    Post(kBase + 1);
    EXPECT_EQ(WaitForRun(), 0);
    EXPECT_EQ(FindWindowA("#32770", service_.name.c_str()), nullptr);
}

struct SessionCase {
    WPARAM ending;
    LPARAM flags;
    bool stops;
};

// Only the real end of the system's session stops the service; a cancelled shutdown (FALSE)
// and a log-off leave it running. The window waits for the service's thread to end.
TEST_F(OneServiceTest, EndOfSessionStopsTheServiceOnlyWhenTheSessionEnds)
{
    service_.lingerMs = 800;
    StartHost({&service_});
    Post(kBase);
    ASSERT_TRUE(WaitState("RUNNING"));
    const SessionCase cases[] = {{FALSE, 0, false}, {TRUE, ENDSESSION_LOGOFF, false}, {TRUE, 0, true}};
    for (const SessionCase& c : cases) {
        SendMessageA(Window(), WM_ENDSESSION, c.ending, c.flags);
        if (!c.stops) {
            EXPECT_TRUE(IsWindow(Window())) << c.ending << " " << c.flags;
            EXPECT_TRUE(StateIs("RUNNING"));
            continue;
        }
        // SendMessage returned: the service had ended by then.
        EXPECT_TRUE(service_.mainEnded);
        EXPECT_FALSE(IsWindow(Window()));
    }
    EXPECT_EQ(WaitForRun(), 0);
    EXPECT_EQ(service_.Controls(), (std::vector<DWORD>{SERVICE_CONTROL_SHUTDOWN}));
}

// Closing the window (taskkill without /f) stops the service and ends the emulation only once
// the service's thread has ended.
TEST_F(OneServiceTest, CloseStopsTheServiceAndWaitsForIt)
{
    service_.lingerMs = 500;
    StartHost({&service_});
    Post(kBase);
    ASSERT_TRUE(WaitState("RUNNING"));
    EXPECT_EQ(SendMessageA(Window(), WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(service_.Controls(), (std::vector<DWORD>{SERVICE_CONTROL_STOP}));
    EXPECT_TRUE(IsWindow(Window()));
    EXPECT_EQ(WaitForRun(), 0);
    EXPECT_TRUE(service_.mainEnded);
    EXPECT_EQ(Traces().find("ExitInstance()... Hmm"), std::string::npos);
}

TEST_F(OneServiceTest, TrayClicksReadTheStartTypeAtMostEverySixSeconds)
{
    Install(service_.name, SERVICE_DEMAND_START);
    StartHost({&service_});
    ASSERT_TRUE(Checked(66));
    svktWriteKey95(svktRunServicesKey95, service_.name.c_str(), "cmd.exe /c exit");
    PostMessageA(Window(), SVKT95_TRAY_MESSAGE, SVKT95_TRAY_ID, WM_RBUTTONDOWN);
    ASSERT_TRUE(wait_until([&] { return Checked(65); }));
    EXPECT_FALSE(Checked(66));

    svktDelete95(service_.name.c_str());
    size_t reads = Count("svktReadKey95(");
    PostMessageA(Window(), SVKT95_TRAY_MESSAGE, SVKT95_TRAY_ID, WM_LBUTTONDOWN);
    PostMessageA(Window(), SVKT95_TRAY_MESSAGE, SVKT95_TRAY_ID, WM_MOUSEMOVE);
    Settle();
    EXPECT_EQ(Count("svktReadKey95("), reads);
    EXPECT_TRUE(Checked(65));
}

TEST_F(OneServiceTest, StatusPushesOutsideARunAreRefused)
{
    svktServRec record = {};
    svktStatus status = {};
    status.dwCurrentState = SERVICE_RUNNING;
    EXPECT_EQ(svktStatus95(&record, &status), -1);
    StartHost({&service_});
    Post(nwCmdWmEXIT);
    ASSERT_EQ(WaitForRun(), 0);
    EXPECT_EQ(svktStatus95(&record, &status), -1);
    EXPECT_EQ(record.status.dwCurrentState, 0u);
}

} // namespace
