// Shared set-up of the control-side tests.
#include "control_fixture.h"

#include <fstream>
#include <sstream>

#include "tracelog/zembra.h"

// A file that cannot be opened gives empty text, the same as an empty file.
std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process ID keeps test programs running at the same time off each other's files.
std::string temp_file(const std::string& stem)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + stem + "_" + std::to_string(GetCurrentProcessId()) + ".log";
}

std::string control_service_path()
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string dir(path);
    // Cuts after the last backslash and keeps it, so the file name can be appended directly.
    dir.resize(dir.rfind('\\') + 1);
    return dir + "svkt_control_service.exe";
}

DWORD wait_for_state(const std::string& name, DWORD state, int seconds)
{
    svktStatus status = {};
    for (int i = 0; i < seconds * 10; ++i) {
        // Cleared each round, so that a state read earlier is not returned after a later query
        // fails. Ten rounds a second with 100 ms pauses make 200 tries for 20 seconds.
        status = {};
        if (svktControl(NULL, name.c_str(), SVKT_QUERY_STATUS, &status) == 0 && status.dwCurrentState == state)
            break;
        Sleep(100);
    }
    return status.dwCurrentState;
}

void ControlTest::SetUp()
{
    tracePath_ = temp_file("svkt_control_trace");
    logPath_ = temp_file("svkt_control_service");
    DeleteFileA(tracePath_.c_str());
    DeleteFileA(logPath_.c_str());
    svkt_trace = zembraOpen((tracePath_ + "*control").c_str(), NULL, -1, 7);
    ASSERT_NE(svkt_trace, nullptr);
}

void ControlTest::TearDown()
{
    // Stopping comes before deleting, because a running service would only be marked for deletion.
    // Results are ignored, as the service may have stopped already.
    if (!created_.empty()) {
        svktControlNoStatus(NULL, created_.c_str(), SVKT_STOP);
        wait_for_state(created_, SERVICE_STOPPED, 10);
        svktControlNoStatus(NULL, created_.c_str(), SVKT_DELETE);
    }
    // The trace is closed first, so that its file is no longer in use when it is deleted.
    zembraClose(svkt_trace);
    svkt_trace = NULL;
    DeleteFileA(tracePath_.c_str());
    DeleteFileA(logPath_.c_str());
}

std::string ControlTest::ServiceName(const char* suffix)
{
    return std::string("Svkt Control ") + suffix + " " + std::to_string(GetCurrentProcessId());
}

void ControlTest::CreateTestService(const std::string& name)
{
    // Name and paths are quoted because the service names contain spaces; the program expects
    // exactly one argument for each.
    std::string command = "\"" + control_service_path() + "\" \"" + name + "\" \"" + logPath_ + "\"";
    ASSERT_EQ(svktCreate(NULL, name.c_str(), name.c_str(), SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                         SERVICE_ERROR_NORMAL, command.c_str(), NULL, NULL, NULL, NULL, NULL),
              0);
    // Reached only when the create succeeded, so TearDown() does not delete a service this test
    // did not make.
    created_ = name;
}
