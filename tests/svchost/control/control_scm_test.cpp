// The control operations against Wine's service control manager, with a throw-away service.
#include "control_fixture.h"

#include <string.h>

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(ControlTest, QueryConfigWithoutOutputOnlyChecksTheService)
{
    std::string name = ServiceName("exists");
    CreateTestService(name);
    // With no place for a configuration the call still opens the service, so its result tells
    // whether the service exists. Later tests use this form as an existence check.
    EXPECT_EQ(svktQueryConfig(NULL, name.c_str(), NULL), 0);
    EXPECT_EQ(svktQueryConfig(NULL, (name + " missing").c_str(), NULL), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(contains(Traces(), "svktQueryConfig(" + name + " missing):OpenService() FAILED"));
}

TEST_F(ControlTest, QueryConfigReturnsTheCreatedConfiguration)
{
    std::string name = ServiceName("config");
    CreateTestService(name);
    // A made-up non-null value; the fields below can only be read if the call replaced it with a
    // real record.
    svktConfig* config = reinterpret_cast<svktConfig*>(1);
    ASSERT_EQ(svktQueryConfig(NULL, name.c_str(), &config), 0);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->dwServiceType, (DWORD)SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(config->dwStartType, (DWORD)SERVICE_DEMAND_START);
    EXPECT_EQ(config->dwErrorControl, (DWORD)SERVICE_ERROR_NORMAL);
    EXPECT_STREQ(config->lpDisplayName, name.c_str());
    EXPECT_TRUE(contains(config->lpBinaryPathName, "svkt_control_service.exe"));
    // The record belongs to the caller after a successful query and is handed back here.
    EXPECT_EQ(svktFreeConfig(NULL, config), 0);
    EXPECT_TRUE(contains(Traces(), "svktQueryConfig(" + name + ") Finished"));
}

TEST_F(ControlTest, QueryConfigOfAMissingServiceSetsTheOutputToNull)
{
    // Starting from a non-null value shows that the null was written by the failing call and was
    // not simply left there.
    svktConfig* config = reinterpret_cast<svktConfig*>(1);
    EXPECT_EQ(svktQueryConfig(NULL, ServiceName("never made").c_str(), &config), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(config, nullptr);
}

TEST_F(ControlTest, LargeConfigurationIsReadOnTheSecondAttempt)
{
    std::string name = ServiceName("large");
    // The display name's 250 characters and the argument's 200 come to 450 before the program path
    // is counted, more than the 328 that the trace names for the first attempt. The query has to
    // try again with a larger buffer.
    std::string display(250, 'D');
    std::string path = "\"" + control_service_path() + "\" " + std::string(200, 'p');
    ASSERT_EQ(svktCreate(NULL, name.c_str(), display.c_str(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                         SERVICE_ERROR_NORMAL, path.c_str(), NULL, NULL, NULL, NULL, NULL),
              0);
    // The service was made without CreateTestService(), so its name is recorded by hand; otherwise
    // TearDown() would leave it installed.
    created_ = name;
    svktConfig* config = NULL;
    ASSERT_EQ(svktQueryConfig(NULL, name.c_str(), &config), 0);
    EXPECT_EQ(display, config->lpDisplayName);
    EXPECT_EQ(path, config->lpBinaryPathName);
    svktFreeConfig(NULL, config);
    std::string traces = Traces();
    EXPECT_TRUE(contains(traces, "svktQueryConfig(" + name + "): failed on 328, suggested: "));
    // The search starts one character past the first "failed on 328", so it can only find a second
    // failure. None may follow: the suggested size has to be enough.
    EXPECT_EQ(traces.find("failed on", traces.find("failed on 328") + 1), std::string::npos)
        << "one retry only:\n" << traces;
}

TEST_F(ControlTest, InstallCreatesAMissingService)
{
    std::string name = ServiceName("install new");
    std::string command = "\"" + control_service_path() + "\" x";
    // The dependency list is a sequence of strings closed by an empty one. "rpcss\0" has that
    // form, because the literal adds its own terminator after the written one.
    ASSERT_EQ(svktInstall(NULL, name.c_str(), name.c_str(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                          SERVICE_ERROR_NORMAL, command.c_str(), NULL, NULL, "rpcss\0", NULL, NULL),
              0);
    created_ = name;
    svktConfig* config = NULL;
    ASSERT_EQ(svktQueryConfig(NULL, name.c_str(), &config), 0);
    EXPECT_EQ(config->dwStartType, (DWORD)SERVICE_AUTO_START);
    EXPECT_EQ(command, config->lpBinaryPathName);
    svktFreeConfig(NULL, config);
}

TEST_F(ControlTest, InstallBringsAnExistingServiceToTheNewConfiguration)
{
    std::string name = ServiceName("install again");
    CreateTestService(name);
    std::string command = "\"" + control_service_path() + "\" changed";
    // Display name, start type, error control and command all differ from what CreateTestService()
    // set, so each check below fails if its value was not carried over.
    EXPECT_EQ(svktInstall(NULL, name.c_str(), "Changed Display", SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED,
                          SERVICE_ERROR_IGNORE, command.c_str(), NULL, NULL, NULL, NULL, NULL),
              0);
    svktConfig* config = NULL;
    ASSERT_EQ(svktQueryConfig(NULL, name.c_str(), &config), 0);
    EXPECT_STREQ(config->lpDisplayName, "Changed Display");
    EXPECT_EQ(command, config->lpBinaryPathName);
    EXPECT_EQ(config->dwStartType, (DWORD)SERVICE_DISABLED);
    EXPECT_EQ(config->dwErrorControl, (DWORD)SERVICE_ERROR_IGNORE);
    svktFreeConfig(NULL, config);
    std::string traces = Traces();
    // The two traces show the route: the create is tried and refused because the service exists,
    // then the existing service is changed.
    EXPECT_TRUE(contains(traces, "svktCreate(" + name + ") FAILED"));
    EXPECT_TRUE(contains(traces, "svktChangeConfig(" + name + ") Finished"));
}

// A service that exists but cannot take the new configuration (here: a display name another
// service has) is deleted and created again; the second create's result is the result.
TEST_F(ControlTest, InstallReplacesAServiceThatCannotBeChanged)
{
    // Two services are in play. The owner of the display name is held in created_ and removed by
    // TearDown(); the one being replaced is left to this test.
    std::string other = ServiceName("install display owner");
    CreateTestService(other);
    std::string name = ServiceName("install replaced");
    std::string command = "\"" + control_service_path() + "\" x";
    ASSERT_EQ(svktCreate(NULL, name.c_str(), name.c_str(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                         SERVICE_ERROR_NORMAL, command.c_str(), NULL, NULL, NULL, NULL, NULL),
              0);
    int result = svktInstall(NULL, name.c_str(), other.c_str(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                             SERVICE_ERROR_NORMAL, command.c_str(), NULL, NULL, NULL, NULL, NULL);
    // Looked up before the checks, so that a service still there can be deleted whatever they
    // find. TearDown() knows only the other one.
    bool gone = svktQueryConfig(NULL, name.c_str(), NULL) == ERROR_SERVICE_DOES_NOT_EXIST;
    if (!gone)
        svktControlNoStatus(NULL, name.c_str(), SVKT_DELETE);
    // The error comes from the second create. By then the old service is deleted, so a failed
    // replacement leaves no service of that name.
    EXPECT_EQ(result, ERROR_DUPLICATE_SERVICE_NAME);
    EXPECT_TRUE(gone);
    std::string traces = Traces();
    EXPECT_TRUE(contains(traces, "svktChangeConfig(" + name + ") FAILED")) << traces;
    EXPECT_TRUE(contains(traces, "svktControl(" + name + ") DELETE{-1} Finished")) << traces;
    // Two creates were refused: the first because the service existed, the last by its display name.
    size_t first = traces.find("svktCreate(" + name + ") FAILED");
    // An assertion, because the next search starts from this position and needs a real match.
    ASSERT_NE(first, std::string::npos) << traces;
    EXPECT_NE(traces.find("svktCreate(" + name + ") FAILED", first + 1), std::string::npos) << traces;
}

TEST_F(ControlTest, ChangeConfigOfAMissingServiceFails)
{
    std::string name = ServiceName("change missing");
    EXPECT_EQ(svktChangeConfig(NULL, name.c_str(), NULL, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                               NULL, NULL, NULL, NULL, NULL, NULL),
              ERROR_SERVICE_DOES_NOT_EXIST);
    // The trace names the step that failed: the service could not be opened, so no change was
    // attempted.
    EXPECT_TRUE(contains(Traces(), "svktChangeConfig(" + name + "):OpenService() FAILED"));
}

TEST_F(ControlTest, ChangeConfigLeavesUnchangedValuesAlone)
{
    std::string name = ServiceName("change some");
    CreateTestService(name);
    // Only the start type is given, demand (3) to automatic (2). NULL strings and
    // SERVICE_NO_CHANGE mean "keep", which the type and display name checked below confirm.
    ASSERT_EQ(svktChangeConfig(NULL, name.c_str(), NULL, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE,
                               NULL, NULL, NULL, NULL, NULL, NULL),
              0);
    svktConfig* config = NULL;
    ASSERT_EQ(svktQueryConfig(NULL, name.c_str(), &config), 0);
    EXPECT_EQ(config->dwStartType, (DWORD)SERVICE_AUTO_START);
    EXPECT_EQ(config->dwServiceType, (DWORD)SERVICE_WIN32_OWN_PROCESS);
    EXPECT_STREQ(config->lpDisplayName, name.c_str());
    svktFreeConfig(NULL, config);
}

TEST_F(ControlTest, CreateOfAnExistingServiceFails)
{
    std::string name = ServiceName("twice");
    CreateTestService(name);
    // The name is already taken, so the create is refused and the different program path has no
    // effect. The first service stays in created_ for removal.
    EXPECT_EQ(svktCreate(NULL, name.c_str(), name.c_str(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                         SERVICE_ERROR_NORMAL, "x.exe", NULL, NULL, NULL, NULL, NULL),
              ERROR_SERVICE_EXISTS);
}

TEST_F(ControlTest, QueryStatusOfAMissingServiceTriesInterrogationToo)
{
    std::string name = ServiceName("no status");
    svktStatus status = {};
    // One status query leaves two failed opens in the trace: the query itself, code -6, and an
    // interrogation, code 4. The caller still gets the plain "does not exist" error.
    EXPECT_EQ(svktControl(NULL, name.c_str(), SVKT_QUERY_STATUS, &status), ERROR_SERVICE_DOES_NOT_EXIST);
    std::string traces = Traces();
    EXPECT_TRUE(contains(traces, "svktControl(" + name + "):QUERY_STATUS{-6}OpenService() FAILED"));
    EXPECT_TRUE(contains(traces, "svktControl(" + name + "):INTERROGATE{4}OpenService() FAILED"));
}

TEST_F(ControlTest, InterrogatingAStoppedServiceFallsBackToTheStatusQuery)
{
    std::string name = ServiceName("interrogate stopped");
    CreateTestService(name);
    svktStatus status = {};
    // The manager cannot pass an interrogation to a service that is not running. The call then
    // asks for the stored status, so the caller sees success and SERVICE_STOPPED, and only the
    // trace shows the refused first step.
    EXPECT_EQ(svktControl(NULL, name.c_str(), SERVICE_CONTROL_INTERROGATE, &status), 0);
    EXPECT_EQ(status.dwCurrentState, (DWORD)SERVICE_STOPPED);
    std::string traces = Traces();
    EXPECT_TRUE(contains(traces, "svktControl(" + name + ") INTERROGATE{4} FAILED"));
    EXPECT_TRUE(contains(traces, "svktControl(" + name + ") QUERY_STATUS{-6} Finished"));
}

TEST_F(ControlTest, ControlWithoutStatusOutputUsesTheLibraryBlock)
{
    std::string name = ServiceName("no output");
    CreateTestService(name);
    EXPECT_EQ(svktControl(NULL, name.c_str(), SVKT_QUERY_STATUS, NULL), 0);
    // The service is demand start and nothing has started it, so a stop is refused as not active.
    // This also shows that an error comes through when no status block is given.
    EXPECT_EQ(svktControlNoStatus(NULL, name.c_str(), SVKT_STOP), ERROR_SERVICE_NOT_ACTIVE);
}

// The running service: start, status, user-defined control, pause, continue, stop.
class RunningServiceTest : public ControlTest, public ::testing::WithParamInterface<int> {
protected:
    // Returns once the service reports running, so that a test can send controls straight away;
    // while it is starting it accepts none. The name ends up in created_, so TearDown() stops and
    // deletes the service.
    void StartTestService(const std::string& name)
    {
        CreateTestService(name);
        ASSERT_EQ(svktControlNoStatus(NULL, name.c_str(), SVKT_START), 0);
        ASSERT_EQ(wait_for_state(name, SERVICE_RUNNING, 20), (DWORD)SERVICE_RUNNING);
    }
};

// The Windows stop code 1 and the library's own code -3 must have the same effect: the service
// receives control 1 either way, while the trace keeps the number the caller passed.
TEST_P(RunningServiceTest, StopCodesStopTheServiceAndAreTracedAsGiven)
{
    int code = GetParam();
    // Each code gets its own service name, so the second run cannot meet what is left of the first
    // run's service.
    std::string name = ServiceName(code == 1 ? "stop 1" : "stop -3");
    StartTestService(name);
    svktStatus status = {};
    EXPECT_EQ(svktControl(NULL, name.c_str(), code, &status), 0);
    EXPECT_EQ(wait_for_state(name, SERVICE_STOPPED, 20), (DWORD)SERVICE_STOPPED);
    // The service logs a control before it reports any new state, so the line is in the file once
    // SERVICE_STOPPED has been seen.
    EXPECT_TRUE(contains(read_text_file(LogPath()), "control 1\n"));
    EXPECT_TRUE(contains(Traces(), "svktControl(" + name + ") STOP{" + std::to_string(code) + "} Finished"));
}

INSTANTIATE_TEST_SUITE_P(StopCodes, RunningServiceTest, ::testing::Values(1, SVKT_STOP));

TEST_F(RunningServiceTest, PauseContinueInterrogateAndUserControls)
{
    std::string name = ServiceName("controls");
    StartTestService(name);

    // The service already runs, so this start must fail; the START{-2} trace checked at the end
    // comes from here.
    EXPECT_EQ(svktControlNoStatus(NULL, name.c_str(), SVKT_START), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_EQ(svktControlNoStatus(NULL, name.c_str(), SVKT_PAUSE), 0);
    // The wait makes sure the pause has taken effect before the service is told to continue.
    // Without it, the wait for running below could be met by the state from before the pause.
    EXPECT_EQ(wait_for_state(name, SERVICE_PAUSED, 20), (DWORD)SERVICE_PAUSED);
    EXPECT_EQ(svktControlNoStatus(NULL, name.c_str(), SVKT_CONTINUE), 0);
    EXPECT_EQ(wait_for_state(name, SERVICE_RUNNING, 20), (DWORD)SERVICE_RUNNING);

    svktStatus status = {};
    EXPECT_EQ(svktControl(NULL, name.c_str(), SERVICE_CONTROL_INTERROGATE, &status), 0);
    EXPECT_EQ(status.dwCurrentState, (DWORD)SERVICE_RUNNING);
    // 130 lies in the range 128 to 255 that Windows leaves to services, and the test service
    // answers that range with success.
    EXPECT_EQ(svktControl(NULL, name.c_str(), 130, &status), 0);

    // The log holds the codes as the service received them: pause is 2 and continue is 3, although
    // the library's codes are -4 and -5. The user-defined 130 goes through unchanged.
    std::string log = read_text_file(LogPath());
    EXPECT_TRUE(contains(log, "control 2\n")) << log;
    EXPECT_TRUE(contains(log, "control 3\n")) << log;
    EXPECT_TRUE(contains(log, "control 130\n")) << log;
    std::string traces = Traces();
    EXPECT_TRUE(contains(traces, ") PAUSE{-4} Finished"));
    EXPECT_TRUE(contains(traces, ") CONTINUE{-5} Finished"));
    EXPECT_TRUE(contains(traces, ") USER_DEFINED{130} Finished"));
    EXPECT_TRUE(contains(traces, ") START{-2} FAILED"));
}

TEST_F(RunningServiceTest, OtherCodesAreSentAsTheyAreWithAllAccess)
{
    std::string name = ServiceName("other codes");
    StartTestService(name);
    svktStatus status = {};
    // Shutdown is not a control a client may send: the manager refuses it.
    EXPECT_EQ(svktControl(NULL, name.c_str(), 5, &status), ERROR_INVALID_PARAMETER);
    // No "control 5" in the log shows that the request was turned down before it reached the
    // service's handler.
    std::string log = read_text_file(LogPath());
    EXPECT_FALSE(contains(log, "control 5\n")) << log;
    std::string traces = Traces();
    EXPECT_TRUE(contains(traces, "svktControl(" + name + ") {5} FAILED")) << traces;
    // The service was opened without trouble, so the refusal belongs to the control itself and not
    // to missing access rights.
    EXPECT_FALSE(contains(traces, "OpenService() FAILED")) << traces;
}

TEST_F(RunningServiceTest, DeleteRemovesTheService)
{
    std::string name = ServiceName("delete");
    StartTestService(name);
    EXPECT_EQ(svktControlNoStatus(NULL, name.c_str(), SVKT_STOP), 0);
    // The service must have stopped before the delete. A running one would only be marked for
    // deletion and could still be found by the query below.
    EXPECT_EQ(wait_for_state(name, SERVICE_STOPPED, 20), (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(svktControlNoStatus(NULL, name.c_str(), SVKT_DELETE), 0);
    EXPECT_EQ(svktQueryConfig(NULL, name.c_str(), NULL), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(contains(Traces(), "svktControl(" + name + ") DELETE{-1} Finished"));
    // The service is gone already, so TearDown() has nothing left to stop or delete.
    created_.clear();
}

TEST_F(RunningServiceTest, PrintStatusOfARunningService)
{
    std::string name = ServiceName("print");
    StartTestService(name);
    // Text still buffered from earlier output is pushed out first, so that it does not end up in
    // the captured report.
    fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(svktPrintStatus(NULL, name.c_str()), 0);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "ServiceName: \t'" + name + "'\nServiceState:\t'RUNNING'\n")) << out;
    // These are the three groups the test service accepts while running; it accepts none while
    // starting or stopping.
    EXPECT_TRUE(contains(out, "ControlsAccepted:  STOP PAUSE&CONTINUE SHUTDOWN\n")) << out;
}

TEST_F(ControlTest, PrintConfigOfAnInstalledService)
{
    std::string name = ServiceName("print config");
    CreateTestService(name);
    fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(svktPrintConfig(NULL, name.c_str()), 0);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, "ServiceName: \t'" + name + "'\nDisplayName: \t'" + name + "'\n")) << out;
    // Numbers are shown in decimal and hexadecimal after the name: 16 is 0x10 for an own process,
    // 3 is 0x3 for demand start.
    EXPECT_TRUE(contains(out, "dwServiceType =\tOWN_PROCESS [16 0x10]\ndwStartType =  \tDEMAND [3 0x3]\n")) << out;
}

TEST_F(ControlTest, ReportsOfAMissingServicePrintOneFailureLine)
{
    std::string name = ServiceName("print missing");
    fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(svktPrintConfig(NULL, name.c_str()), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(svktPrintStatus(NULL, name.c_str()), ERROR_SERVICE_DOES_NOT_EXIST);
    fflush(stdout);
    // The whole output is compared, so no part of a report may be printed before the failure is
    // noticed. Error 1060 is 0x424, ERROR_SERVICE_DOES_NOT_EXIST, and the status report's line
    // names svktQueryStatus.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "svktQueryConfig(" + name + ") FAILED 1060/0x424\nsvktQueryStatus(" + name + ") FAILED 1060/0x424\n");
}

} // namespace
