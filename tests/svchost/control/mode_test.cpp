// Control contexts: the emulation mode goes to the emulation counterparts, and a manager that
// cannot be reached settles the mode to the service control manager.
#include "control_fixture.h"

namespace {

// The emulation answers from its own database: a service without Run values does not exist, a
// disabled one is created without writing anything, and no host runs it.
TEST_F(ControlTest, ForcedEmulationGoesToTheCounterparts)
{
    std::string name = ServiceName("Emulated");
    const char* n = name.c_str();
    svktStatus status = {};
    svktConfig* config = reinterpret_cast<svktConfig*>(1);
    EXPECT_EQ(svktControl(svktForce95, n, SVKT_STOP, &status), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(svktControl(svktForce95, n, SVKT_START, &status), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(svktQueryConfig(svktForce95, n, &config), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(config, nullptr);
    EXPECT_EQ(svktCreate(svktForce95, n, n, 16, SERVICE_DISABLED, 1, "x.exe", NULL, NULL, NULL, NULL, NULL), 0);
    EXPECT_EQ(svktChangeConfig(svktForce95, n, n, 16, 2, 1, "x.exe", NULL, NULL, NULL, NULL, NULL),
              ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(svktInstall(svktForce95, n, n, 0, 2, 1, "x.exe", NULL, NULL, NULL, NULL, NULL),
              ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(svktForce95->mode, SVKT_MODE_95);
    EXPECT_NE(Traces().find("svktCreate95(" + name + ") Finished"), std::string::npos) << Traces();
    EXPECT_EQ(Traces().find("OpenService"), std::string::npos) << Traces();
    // Nothing reached the real manager.
    EXPECT_EQ(svktQueryConfig(NULL, n, NULL), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ControlTest, SuccessLeavesTheModeUndecided)
{
    svktContext context = {NULL, NULL, SVKT_MODE_UNDECIDED};
    svktStatus status = {};
    EXPECT_EQ(svktControl(&context, "RpcSs", SVKT_QUERY_STATUS, &status), 0);
    EXPECT_EQ(context.mode, SVKT_MODE_UNDECIDED);
}

TEST_F(ControlTest, AManagerThatCannotBeOpenedSettlesTheModeToTheManager)
{
    svktContext context = {NULL, "NoSuchDatabase", SVKT_MODE_UNDECIDED};
    int result = svktQueryConfig(&context, "RpcSs", NULL);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_EQ(context.mode, SVKT_MODE_SCM);
    EXPECT_NE(Traces().find("svktQueryConfig(RpcSs):OpenSCManager() FAILED"), std::string::npos) << Traces();
    EXPECT_NE(svktControl(&context, "RpcSs", SVKT_STOP, NULL), 0);
    EXPECT_NE(Traces().find("svktControl(RpcSs):{-3}OpenSCManager() FAILED"), std::string::npos) << Traces();
}

struct ModeCase {
    int32_t before;
    DWORD error;
    int32_t after;
};

TEST_F(ControlTest, TheFirstFailureSettlesAnUndecidedModeOnly)
{
    const ModeCase cases[] = {
        {SVKT_MODE_UNDECIDED, ERROR_CALL_NOT_IMPLEMENTED, SVKT_MODE_95},
        {SVKT_MODE_UNDECIDED, ERROR_ACCESS_DENIED, SVKT_MODE_SCM},
        {SVKT_MODE_UNDECIDED, 0, SVKT_MODE_SCM},
        {SVKT_MODE_SCM, ERROR_CALL_NOT_IMPLEMENTED, SVKT_MODE_SCM},
        {SVKT_MODE_95, ERROR_ACCESS_DENIED, SVKT_MODE_95},
    };
    for (const ModeCase& c : cases) {
        svktContext context = {NULL, NULL, c.before};
        EXPECT_EQ(svktDecideMode(&context, c.error), c.after) << c.before << " " << c.error;
        EXPECT_EQ(context.mode, c.after) << c.before << " " << c.error;
    }
    // Only the one switch of an undecided context is traced.
    std::string traces = Traces();
    const std::string line = "svkt: Switched to Win95 mode";
    size_t first = traces.find(line);
    ASSERT_NE(first, std::string::npos) << traces;
    EXPECT_EQ(traces.find(line, first + line.size()), std::string::npos) << traces;
}

TEST_F(ControlTest, AfterTheSwitchEveryOperationGoesToTheEmulation)
{
    svktContext context = {NULL, NULL, SVKT_MODE_UNDECIDED};
    ASSERT_EQ(svktDecideMode(&context, ERROR_CALL_NOT_IMPLEMENTED), SVKT_MODE_95);
    // RpcSs exists under the real manager; the emulation answers instead: no host, no value.
    svktStatus status = {};
    EXPECT_EQ(svktControl(&context, "RpcSs", SVKT_QUERY_STATUS, &status), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(svktQueryConfig(&context, "RpcSs", NULL), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(context.mode, SVKT_MODE_95);
    std::string traces = Traces();
    EXPECT_EQ(traces.find("svktControl(RpcSs) QUERY_STATUS"), std::string::npos) << traces;
    EXPECT_EQ(traces.find("svktQueryConfig(RpcSs) Finished"), std::string::npos) << traces;
}

} // namespace
