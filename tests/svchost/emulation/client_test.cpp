// The emulation's control client against a one-service host on a worker thread: the code map,
// the results for a missing host, a refused control and a running service, a menu that cannot
// be read, deletion of a running service, and the launch of a host from its stored line.
#include "emulation_fixture.h"

namespace {

const UINT kState = SVKT95_FIRST_BASE + SVKT95_STATE_OFFSET;

// The test host program in the emulation, as a Windows path.
std::string host_program()
{
    std::string path = SVKT_HOST_SERVICE;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

class ClientTest : public EmulationTest {
protected:
    void SetUp() override
    {
        EmulationTest::SetUp();
        service_.name = Name("Client");
        n_ = service_.name.c_str();
    }
    bool WaitState(const char* text) { return wait_until([&] { return item_text(Menu(), kState) == text; }); }
    FakeService service_;
    const char* n_ = NULL;
};

TEST_F(ClientTest, CodesWithoutAMenuCommandAreRefusedWithoutASearch)
{
    for (int code : {0, 5, 6, 127, 256, -7})
        EXPECT_EQ(svktControl95(NULL, n_, code, NULL), ERROR_INVALID_SERVICE_CONTROL) << code;
    EXPECT_EQ(Traces().find("Window"), std::string::npos);
    EXPECT_EQ(svktControl95(NULL, NULL, SVKT_STOP, NULL), ERROR_INVALID_PARAMETER);
}

TEST_F(ClientTest, WithoutAHostOnlyStartGoesOn)
{
    Install(service_.name, SERVICE_DEMAND_START);
    for (int code : {(int)SVKT_STOP, (int)SVKT_PAUSE, (int)SVKT_CONTINUE, (int)SVKT_QUERY_STATUS, (int)SVKT_INTERROGATE, 130})
        EXPECT_EQ(svktControl95(NULL, n_, code, NULL), ERROR_SERVICE_NOT_ACTIVE) << code;
    svktDelete95(n_);
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_START, NULL), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_NE(Traces().find("svktControl95(" + service_.name + "){-2} FAILED"), std::string::npos);
}

TEST_F(ClientTest, ControlsAreSentOnlyWhenTheHostWouldTakeThem)
{
    Install(service_.name, SERVICE_DEMAND_START);
    StartHost({&service_});
    svktStatus status = {};
    ASSERT_EQ(svktControl95(NULL, n_, SVKT_QUERY_STATUS, &status), 0);
    EXPECT_EQ(status.dwServiceType, (DWORD)SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(status.dwCurrentState, (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(status.dwControlsAccepted, (DWORD)SERVICE_ACCEPT_SHUTDOWN);
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_STOP, NULL), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_INTERROGATE, NULL), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);

    ASSERT_EQ(svktControl95(NULL, n_, SVKT_START, &status), 0);
    ASSERT_TRUE(WaitState("RUNNING"));
    ASSERT_EQ(svktControl95(NULL, n_, SVKT_QUERY_STATUS, &status), 0);
    EXPECT_EQ(status.dwCurrentState, (DWORD)SERVICE_RUNNING);
    EXPECT_EQ(status.dwControlsAccepted, 7u);
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_START, NULL), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_EQ(svktControl95(NULL, n_, SERVICE_CONTROL_CONTINUE, NULL), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_EQ(svktControl95(NULL, n_, SERVICE_CONTROL_PAUSE, NULL), 0);
    ASSERT_TRUE(WaitState("PAUSED"));
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_PAUSE, NULL), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_CONTINUE, NULL), 0);
    ASSERT_TRUE(WaitState("RUNNING"));
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_INTERROGATE, NULL), 0);
    EXPECT_EQ(svktControl95(NULL, n_, 200, NULL), 0);
    EXPECT_EQ(svktControl95(NULL, n_, SERVICE_CONTROL_STOP, NULL), 0);
    ASSERT_TRUE(WaitState("STOPPED"));
    EXPECT_EQ(service_.Controls(), (std::vector<DWORD>{2, 3, 4, 200, 1}));
    EXPECT_NE(Traces().find("svktControl95(" + service_.name + ") sending command 1"), std::string::npos);
}

// A menu that cannot be read, or one without the service's state line, gives no status.
TEST_F(ClientTest, AMenuThatCannotBeReadIsAFailure)
{
    svktStatus status = {};
    EXPECT_EQ(enum_menus(NULL, NULL, 0, &status, NULL), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, SVKT95_FIRST_BASE, "Start");
    EXPECT_EQ(enum_menus(NULL, menu, 0, NULL, NULL), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(enum_menus(NULL, menu, 0, &status, NULL), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    AppendMenuA(menu, MF_STRING, kState, "RUNNING");
    int requested = 0;
    EXPECT_EQ(enum_menus(NULL, menu, 0, &status, &requested), 0);
    EXPECT_EQ(status.dwCurrentState, (DWORD)SERVICE_RUNNING);
    DestroyMenu(menu);
    EXPECT_EQ(enum_menus(NULL, menu, 0, &status, NULL), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    EXPECT_EQ(status.dwCurrentState, 0u);
}

TEST_F(ClientTest, DeletingARunningServiceEndsItsHostQuietlyOnceItStops)
{
    Install(service_.name, SERVICE_AUTO_START);
    StartHost({&service_});
    ASSERT_TRUE(WaitState("RUNNING"));
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_DELETE, NULL), 0);
    EXPECT_FALSE(value_exists(svktRunServicesKey95, service_.name));
    EXPECT_FALSE(value_exists(svktRunKey95, service_.name));
    Settle();
    EXPECT_TRUE(IsWindow(Window()));
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_STOP, NULL), 0);
    EXPECT_EQ(WaitForRun(), 0);
    EXPECT_EQ(FindWindowA("#32770", n_), nullptr);
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_DELETE, NULL), ERROR_SERVICE_DOES_NOT_EXIST);
}

// START without a host launches the stored line. The launched host is another process: under
// Wine its menu cannot be read from here, so the call ends with 1063 there (0 on Windows).
TEST_F(ClientTest, StartWithoutAHostLaunchesTheStoredCommandLine)
{
    std::string trace = temp_file_name("svkt_launched");
    std::string line = "\"" + host_program() + "\" \"" + service_.name + "\" normal \"" + trace + "*host\" 95";
    Install(service_.name, SERVICE_DEMAND_START, line);
    int result = svktControl95(NULL, n_, SVKT_START, NULL);
    EXPECT_TRUE(result == 0 || result == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) << result;
    HWND host = FindWindowA(svktWindowClass95, n_);
    ASSERT_NE(host, nullptr) << Traces();
    EXPECT_NE(Traces().find("svktControl95(" + service_.name + ") Starting <" + line + ">"), std::string::npos);
    // A manual service's host comes up with the service stopped: Exit ends it without a box.
    PostMessageA(host, WM_COMMAND, nwCmdWmEXIT, 0);
    EXPECT_TRUE(wait_until([&] { return FindWindowA(svktWindowClass95, n_) == NULL; }));
    DeleteFileA(trace.c_str());
}

TEST_F(ClientTest, ALaunchThatFailsIsTheResult)
{
    Install(service_.name, SERVICE_DEMAND_START, "\"Z:\\no\\such\\host.exe\" /95run");
    EXPECT_EQ(svktControl95(NULL, n_, SVKT_START, NULL), ERROR_FILE_NOT_FOUND);
}

} // namespace
