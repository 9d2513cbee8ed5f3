// A host of three services: the menu layout with the later services' state lines inside their
// popups, the all-services commands, the control client's search by title and by menu walk,
// and Exit with several services running.
#include "emulation_fixture.h"

namespace {

// Hosts three fake services in one window and checks that menu, commands and client tell them
// apart. A service's ids start at its own base, one block after the previous service's, and an
// added offset picks the command or the state line. Tests post ids or call the client, then poll
// the state lines, because the host works on another thread. What a service received is read from
// its FakeService object.
UINT base(int index)
{
    return SVKT95_FIRST_BASE + SVKT95_BLOCK * index;
}

class ThreeServiceTest : public EmulationTest {
protected:
    void SetUp() override
    {
        EmulationTest::SetUp();
        const char* suffixes[] = {"First", "Second", "Third"};
        for (int i = 0; i < 3; ++i)
            services_[i].name = Name(suffixes[i]);
    }
    void Start() { StartHost({&services_[0], &services_[1], &services_[2]}); }
    bool AllIn(const char* state)
    {
        // All three lines must match in the same pass; one mismatch makes the next poll start
        // again from the first service.
        return wait_until([&] {
            for (int i = 0; i < 3; ++i)
                if (item_text(Menu(), base(i) + SVKT95_STATE_OFFSET) != state)
                    return false;
            return true;
        });
    }
    // Hides the fixture's vector of the same name, so the tests here index the objects themselves.
    FakeService services_[3];
};

TEST_F(ThreeServiceTest, LayoutWithTheStateLinesOfLaterServicesInTheirPopups)
{
    Start();
    const std::string& a = services_[0].name;
    const std::string& b = services_[1].name;
    const std::string& c = services_[2].name;
    // Separators and the first state line count as positions too, which puts the second popup at 3
    // and the third at 4.
    EXPECT_EQ(layout(Menu()), "[" + a + "]|STOPPED|-|[" + b + "]|[" + c + "]|-|[Start Type]|-|[Special]");
    EXPECT_EQ(layout(GetSubMenu(Menu(), 0)), "Start|Stop|Pause|Continue|Interrogate");
    EXPECT_EQ(layout(GetSubMenu(Menu(), 3)), "STOPPED|-|Start|Stop|Pause|Continue|Interrogate");
    EXPECT_EQ(GetMenuItemID(GetSubMenu(Menu(), 4), 0), base(2) + SVKT95_STATE_OFFSET);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(Menu(), 4), 2), base(2));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(services_[i].mains, 0) << i;  // no start type is held: nothing starts by itself
}

TEST_F(ThreeServiceTest, AllServicesCommands)
{
    Start();
    Post(SVKT95_ALL_BASE);
    ASSERT_TRUE(AllIn("RUNNING"));
    // User codes are refused while a service is stopped, so this has to follow the wait for
    // RUNNING.
    Post(SVKT95_ALL_BASE + 130);
    // The id of a state line must reach no service: the control lists below hold just 130 and
    // stop.
    Post(SVKT95_ALL_BASE + SVKT95_STATE_OFFSET);
    Post(SVKT95_ALL_BASE + 1);
    ASSERT_TRUE(AllIn("STOPPED"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(services_[i].mains, 1) << i;
        EXPECT_EQ(services_[i].Controls(), (std::vector<DWORD>{130, SERVICE_CONTROL_STOP})) << i;
    }
    std::string traces = Traces();
    EXPECT_NE(traces.find("svkt95::command_for_all(0) = 3"), std::string::npos) << traces;
}

// The client finds a first service by the window's title and a later one by walking the menu.
TEST_F(ThreeServiceTest, TheClientFindsEveryServiceAndReadsItsStatus)
{
    Start();
    for (int i = 0; i < 3; ++i) {
        int index = -1;
        EXPECT_EQ(enum_winds(services_[i].name.c_str(), &index), Window()) << i;
        EXPECT_EQ(index, i);
    }
    std::string lower = services_[2].name;
    for (char& ch : lower)
        ch = (char)tolower((unsigned char)ch);
    EXPECT_EQ(enum_winds(NULL, lower.c_str(), NULL), Window());
    EXPECT_EQ(enum_winds("Svkt Emulation Nobody", NULL), nullptr);
    EXPECT_NE(Traces().find("Window Not Found<Svkt Emulation Nobody>"), std::string::npos);

    ASSERT_EQ(svktControl95(NULL, services_[1].name.c_str(), SVKT_START, NULL), 0);
    // A result of 0 is not taken as proof that the service runs, so the menu is polled before the
    // status is queried.
    ASSERT_TRUE(wait_until([&] { return item_text(Menu(), base(1) + SVKT95_STATE_OFFSET) == "RUNNING"; }));
    svktStatus status = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(svktControl95(NULL, services_[i].name.c_str(), SVKT_QUERY_STATUS, &status), 0) << i;
        EXPECT_EQ(status.dwServiceType, (DWORD)SERVICE_WIN32_SHARE_PROCESS) << i;
        EXPECT_EQ(status.dwCurrentState, i == 1 ? (DWORD)SERVICE_RUNNING : (DWORD)SERVICE_STOPPED) << i;
        // 7 is stop 1 + pause/continue 2 + shutdown 4. The stopped services still read as 4,
        // although the popups have no Shutdown item.
        EXPECT_EQ(status.dwControlsAccepted, i == 1 ? 7u : 4u) << i;
    }
    EXPECT_EQ(svktControl95(NULL, services_[2].name.c_str(), SVKT_STOP, NULL), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_EQ(svktControl95(NULL, services_[1].name.c_str(), SVKT_STOP, &status), 0);
    ASSERT_TRUE(wait_until([&] { return item_text(Menu(), base(1) + SVKT95_STATE_OFFSET) == "STOPPED"; }));
}

TEST_F(ThreeServiceTest, ExitStopsEveryServiceAfterTheBox)
{
    // Unequal lingers (200, 0 and 400 ms) let one thread end while another still runs.
    services_[0].lingerMs = 200;
    services_[2].lingerMs = 400;
    Start();
    Post(SVKT95_ALL_BASE);
    ASSERT_TRUE(AllIn("RUNNING"));
    Post(nwCmdWmEXIT);
    // Proves that a box came up at all; the loop below would also pass without one.
    ASSERT_NE(wait_for_box(services_[0].name), nullptr);
    // Each ending thread asks again while another service still runs: every box is confirmed.
    EXPECT_TRUE(wait_until([&] {
        HWND box = FindWindowA("#32770", services_[0].name.c_str());
        if (box != NULL)
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        // The end of the run stops the loop, not a missing box, since another box may follow after
        // a gap.
        return runEnded_.load();
    }));
    EXPECT_EQ(WaitForRun(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(services_[i].mainEnded) << i;
}

} // namespace
