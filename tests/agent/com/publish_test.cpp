// The service loop's COM steps in one process: apartment, publishing in the running object
// table, revoking, and the checks made when COM is left.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "agent/com/com_module.h"
#include "agent/com/mail_monitor.h"
#include "session_doubles.h"
#include "tracelog/zembra.h"

namespace {

std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes the path of an outside client: the running object table yields an IUnknown, which is then
// asked for the monitor interface. On S_OK the caller owns one reference and must release it; when
// the lookup fails, *monitor is NULL.
HRESULT find_monitor(IMailMonitor** monitor)
{
    *monitor = NULL;
    IUnknown* found = NULL;
    HRESULT hr = GetActiveObject(CLSID_MailMonitor, NULL, &found);
    if (FAILED(hr))
        return hr;
    hr = found->QueryInterface(IID_IMailMonitor, (void**)monitor);
    // The table's reference is given back whether or not the query succeeded, since a successful
    // query added its own.
    found->Release();
    return hr;
}

class PublishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        tracePath_ = std::string(dir) + "agent_com_publish_" + std::to_string(GetCurrentProcessId()) + ".log";
        // Lines left in a log of the same name would satisfy the trace searches below.
        DeleteFileA(tracePath_.c_str());
        svkt_trace = zembraOpen((tracePath_ + "*com").c_str(), NULL, -1, 7);
        ASSERT_NE(svkt_trace, nullptr);
        ASSERT_EQ(InitComModule(), S_OK);
        ASSERT_EQ(RegisterComServer(1), S_OK);
    }
    void TearDown() override
    {
        // Unregistering comes first, while the trace is still open; the file is deleted only after
        // zembraClose.
        RegisterComServer(0);
        zembraClose(svkt_trace);
        svkt_trace = NULL;
        DeleteFileA(tracePath_.c_str());
    }
    std::string Traces() { return read_text_file(tracePath_); }
    std::string tracePath_;
};

TEST_F(PublishTest, PublishedMonitorIsFoundUntilRevoked)
{
    ASSERT_EQ(StartCom(1), S_OK);
    ASSERT_EQ(PublishMonitor(1), S_OK);
    ASSERT_NE(CMailMon::disconnector, nullptr);

    IMailMonitor* monitor = NULL;
    ASSERT_EQ(find_monitor(&monitor), S_OK);
    // Equal addresses mean the lookup handed back the object itself and not a proxy.
    EXPECT_EQ((void*)monitor, (void*)CMailMon::disconnector);
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(monitor->get_SessionStats(&value), S_OK);
    EXPECT_EQ(value.vt, VT_ARRAY | VT_I4);
    VariantClear(&value);
    // The client's reference goes before the revoke, so the checks that follow run with no outside
    // holder left.
    monitor->Release();

    EXPECT_EQ(PublishMonitor(0), S_OK);
    EXPECT_EQ(CMailMon::disconnector, nullptr);
    EXPECT_EQ(find_monitor(&monitor), MK_E_UNAVAILABLE);
    EXPECT_EQ(StartCom(0), S_OK);

    std::string traces = Traces();
    for (const char* line : {"ATL--Initialize Complete", "ATL--Security Complete", "ATL--RegisterClassObject Complete",
                             "ATL--RevokeActiveObject", "ATL--CoDisconnectObject", "ATL--RevokeClassObject"})
        EXPECT_NE(traces.find(line), std::string::npos) << line << "\n" << traces;
    EXPECT_EQ(traces.find("unreleased"), std::string::npos) << traces;
}

TEST_F(PublishTest, PauseAndContinuePublishAgain)
{
    ASSERT_EQ(StartCom(1), S_OK);
    // COM is entered once and left once around all three rounds, so publishing must be repeatable
    // within one StartCom.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(PublishMonitor(1), S_OK) << round;
        IMailMonitor* monitor = NULL;
        ASSERT_EQ(find_monitor(&monitor), S_OK) << round;
        monitor->Release();
        ASSERT_EQ(PublishMonitor(0), S_OK) << round;
        EXPECT_EQ(find_monitor(&monitor), MK_E_UNAVAILABLE) << round;
    }
    EXPECT_EQ(StartCom(0), S_OK);
}

TEST_F(PublishTest, TheClassObjectServesTheProcessWhilePublished)
{
    ASSERT_EQ(StartCom(1), S_OK);
    ASSERT_EQ(PublishMonitor(1), S_OK);
    IMailMonitor* created = NULL;
    // RegistrationTest expects no CLSID key for this class, so the call depends on the class
    // object that PublishMonitor registers at run time.
    ASSERT_EQ(CoCreateInstance(CLSID_MailMonitor, NULL, CLSCTX_INPROC_SERVER, IID_IMailMonitor, (void**)&created),
              S_OK);
    // The class object's own instance, not the published one.
    EXPECT_NE((void*)created, (void*)CMailMon::disconnector);
    EXPECT_EQ(created->Reconfigure(), S_OK);
    created->Release();
    ASSERT_EQ(PublishMonitor(0), S_OK);
    EXPECT_NE(CoCreateInstance(CLSID_MailMonitor, NULL, CLSCTX_INPROC_SERVER, IID_IMailMonitor, (void**)&created),
              S_OK);
    EXPECT_EQ(StartCom(0), S_OK);
}

TEST_F(PublishTest, LeavingComWithAPublishedMonitorIsReported)
{
    ASSERT_EQ(StartCom(1), S_OK);
    ASSERT_EQ(PublishMonitor(1), S_OK);
    // Leaving without PublishMonitor(0) first gives E_FAIL plus a trace line, the counterpart of
    // the "unreleased" check in the first test.
    EXPECT_EQ(StartCom(0), E_FAIL);
    EXPECT_NE(Traces().find("ATL-- CMailMon::disconnector left unreleased"), std::string::npos) << Traces();
}

TEST_F(PublishTest, AnApartmentOfTheWrongKindStopsStartCom)
{
    // S_OK and not S_FALSE also shows that SetUp left no apartment open on this thread.
    ASSERT_EQ(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(StartCom(1), RPC_E_CHANGED_MODE);
    std::string traces = Traces();
    // The Initialize line is traced even though entering failed; the missing Security line is what
    // shows that StartCom stopped there.
    EXPECT_NE(traces.find("ATL--Initialize Complete"), std::string::npos) << traces;
    EXPECT_EQ(traces.find("ATL--Security"), std::string::npos) << traces;
    // Balances the CoInitializeEx of this test alone: an attempt refused with RPC_E_CHANGED_MODE
    // adds nothing to undo.
    CoUninitialize();
}

} // namespace
