// Shared set-up of the emulation tests.
#include "emulation_fixture.h"

#include <shellapi.h>

#include <fstream>
#include <sstream>

#include "tracelog/zembra.h"

namespace {

// Runs a real service host on a worker thread of the test process, with scripted fake services in
// its table, and offers helpers to look at its menu, tray icon, boxes, registry values and trace
// file. StartHost fills the shared row tables and starts the thread; the host then enters
// fake_main, where Run waits for a stop event, and passes controls to fake_handler, where Control
// reports the new state and sets that event. Tests follow progress by polling with wait_until.
// TearDown ends a host that is still running before it closes the events and deletes the values
// and the trace.
const int kMaxRows = 3;
// The entries are borrowed pointers that StartHost overwrites from row 0 up, so a FakeService must
// outlive the host that uses it.
FakeService* g_rows[kMaxRows] = {};
svktServiceEntry g_table[kMaxRows];

// The table takes plain function pointers, so the row number is built into the function as a
// template argument. The record is stored before Run because Run reports a status through it at
// once.
template <int I>
void fake_main(svktServRec* record, DWORD, char**)
{
    g_rows[I]->record = record;
    g_rows[I]->Run();
}

template <int I>
void WINAPI fake_handler(DWORD control)
{
    g_rows[I]->Control(control);
}

// One instance per row: raising kMaxRows needs further entries here, or the new rows would hold
// null pointers.
const svktMainProc kMains[kMaxRows] = {fake_main<0>, fake_main<1>, fake_main<2>};
const svktHandlerProc kHandlers[kMaxRows] = {fake_handler<0>, fake_handler<1>, fake_handler<2>};

int g_holdPlace = 0;
FakeService* g_finishing = nullptr;
std::atomic<bool> g_heldUntilEnd{false};

// Read atomically because it is polled while another thread may be clearing the field.
ULONG_PTR run_flag(const svktServRec* record)
{
    return __atomic_load_n(&record->handle, __ATOMIC_SEQ_CST);
}

// Acts once, at the armed place only: it disarms itself, releases the service's main and waits for
// the record's handle to become 0. If that does not happen in time, g_heldUntilEnd stays false.
void let_the_service_finish(int place)
{
    FakeService* service = g_finishing;
    if (place != g_holdPlace || service == nullptr)
        return;
    g_finishing = nullptr;
    SetEvent(service->hold);
    if (wait_until([&] { return run_flag(service->record) == 0; }))
        g_heldUntilEnd = true;
}

void delete_value(const char* subkey, const std::string& name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, name.c_str());
        RegCloseKey(key);
    }
}

} // namespace

bool wait_until(const std::function<bool()>& condition, DWORD ms)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms. The condition gets a last look, since it may have come true during the
        // sleep.
        if (GetTickCount() - start > ms)
            return condition();
        Sleep(10);
    }
    return true;
}

// Stays in main until the stop event is set, then optionally until hold is set and for lingerMs
// more, so a test can stretch the time between the stop request and the end of main.
void FakeService::Run()
{
    ++mains;
    Report(SERVICE_RUNNING, accepted);
    WaitForSingleObject(stop, INFINITE);
    ++stopsSeen;
    if (hold != NULL)
        WaitForSingleObject(hold, 10000);
    if (lingerMs != 0)
        Sleep(lingerMs);
    mainEnded = true;
}

void FakeService::Control(DWORD control)
{
    {
        // The lock covers the list only and is released before Report calls into the host.
        std::lock_guard<std::mutex> guard(mutex);
        controls.push_back(control);
    }
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // The state is reported before the event is set, so main cannot return ahead of this
        // report. With stoppedAtOnce the service claims to be stopped while its main is still
        // running.
        Report(stoppedAtOnce ? SERVICE_STOPPED : SERVICE_STOP_PENDING, 0);
        SetEvent(stop);
        break;
    case SERVICE_CONTROL_PAUSE: Report(SERVICE_PAUSED, accepted); break;
    case SERVICE_CONTROL_CONTINUE: Report(SERVICE_RUNNING, accepted); break;
    default: break;
    }
}

void FakeService::Report(DWORD state, DWORD acceptedNow)
{
    svktStatus status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = acceptedNow;
    svktSetStatus(record, &status);
}

std::vector<DWORD> FakeService::Controls()
{
    std::lock_guard<std::mutex> guard(mutex);
    return controls;
}

std::string item_text(HMENU menu, UINT id)
{
    char text[256] = "";
    int length = GetMenuStringA(menu, id, text, sizeof text, MF_BYCOMMAND);
    return length > 0 ? std::string(text, (size_t)length) : std::string();
}

UINT item_state(HMENU menu, UINT id)
{
    return GetMenuState(menu, id, MF_BYCOMMAND);
}

bool grayed(HMENU menu, UINT id)
{
    return (item_state(menu, id) & MF_GRAYED) != 0;
}

std::string layout(HMENU menu)
{
    std::string out;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        if (!out.empty())
            out += "|";
        // Submenus are tested first because GetMenuState puts their item count in the high byte: a
        // submenu of 8 items gives 0x800, the same bit as MF_SEPARATOR.
        if (GetSubMenu(menu, i) != NULL)
            out += std::string("[") + text + "]";
        else if (state & MF_SEPARATOR)
            out += "-";
        else
            out += text;
    }
    return out;
}

bool tray_present(HWND window)
{
    NOTIFYICONDATAA data = {};
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = window;
    data.uID = SVKT95_TRAY_ID;
    // With no flags set the call changes nothing, and it succeeds only if the icon exists.
    return Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
}

HWND wait_for_box(const std::string& caption)
{
    HWND box = NULL;
    wait_until([&] { return (box = FindWindowA("#32770", caption.c_str())) != NULL; });
    return box;
}

std::string box_text(HWND box)
{
    char text[256] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

std::string temp_file_name(const std::string& stem)
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + stem + "_" + std::to_string(GetCurrentProcessId()) + ".log";
}

bool value_exists(const char* subkey, const std::string& name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    // Without a buffer the query tests presence alone, whatever the value's type.
    LONG result = RegQueryValueExA(key, name.c_str(), NULL, NULL, NULL, NULL);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

std::string value_text(const char* subkey, const std::string& name)
{
    char text[1024] = "";
    // The last byte of the zeroed buffer is held back, so data stored without a terminating zero
    // still ends properly.
    DWORD size = sizeof text - 1;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "";
    RegQueryValueExA(key, name.c_str(), NULL, NULL, (BYTE*)text, &size);
    RegCloseKey(key);
    return text;
}

void EmulationTest::SetUp()
{
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    tracePath_ = std::string(dir) + "svkt_emulation_" + std::to_string(GetCurrentProcessId()) + ".log";
    // Traces left by an earlier test in this process would upset the counts and searches.
    DeleteFileA(tracePath_.c_str());
    svkt_trace = zembraOpen((tracePath_ + "*emu").c_str(), NULL, -1, 7);
    ASSERT_NE(svkt_trace, nullptr);
}

void EmulationTest::FinishServiceAt(int place, FakeService* service)
{
    ASSERT_NE(service->hold, nullptr);
    // The hook is installed last, when the place and the service it reads are already set.
    g_heldUntilEnd = false;
    g_holdPlace = place;
    g_finishing = service;
    svkt95_hold_hook = let_the_service_finish;
}

bool EmulationTest::HeldUntilTheServiceEnded() const
{
    return g_heldUntilEnd;
}

void EmulationTest::TearDown()
{
    if (hostThread_.joinable()) {
        // Ends a host the test left running: no box, no service left.
        for (FakeService* service : services_) {
            // Both events are set before the exit command is posted, so that no main is still
            // waiting when the host closes.
            SetEvent(service->stop);
            if (service->hold != NULL)
                SetEvent(service->hold);
        }
        PostMessageA(window_, WM_COMMAND, nwCmdWmQUIETEXIT, 0);
        WaitForRun();
        if (hostThread_.joinable())
            hostThread_.detach();
    }
    svkt95_hold_hook = NULL;
    g_finishing = nullptr;
    for (const std::string& name : names_) {
        delete_value(svktRunServicesKey95, name);
        delete_value(svktRunKey95, name);
    }
    // Closed only after the wait for the host, because Run waits on these handles.
    for (FakeService* service : services_) {
        CloseHandle(service->stop);
        if (service->hold != NULL)
            CloseHandle(service->hold);
    }
    zembraClose(svkt_trace);
    svkt_trace = NULL;
    DeleteFileA(tracePath_.c_str());
}

std::string EmulationTest::Traces() const
{
    std::ifstream in(tracePath_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Matches do not overlap. The text must not be empty, or the search would never move forward.
size_t EmulationTest::Count(const std::string& text) const
{
    std::string traces = Traces();
    size_t count = 0;
    for (size_t at = traces.find(text); at != std::string::npos; at = traces.find(text, at + text.size()))
        ++count;
    return count;
}

std::string EmulationTest::Name(const char* suffix)
{
    std::string name = std::string("Svkt Emulation ") + suffix + " " + std::to_string(GetCurrentProcessId());
    delete_value(svktRunServicesKey95, name);
    delete_value(svktRunKey95, name);
    names_.push_back(name);
    return name;
}

// An automatic service gets its line in both keys and any other type in Run alone, the same layout
// that svktCreate95 leaves.
void EmulationTest::Install(const std::string& name, DWORD startType, const std::string& line)
{
    if (startType == SERVICE_AUTO_START) {
        ASSERT_EQ(svktWriteKey95(svktRunServicesKey95, name.c_str(), line.c_str()), 0);
    }
    ASSERT_EQ(svktWriteKey95(svktRunKey95, name.c_str(), line.c_str()), 0);
}

void EmulationTest::StartHost(std::vector<FakeService*> services)
{
    ASSERT_LE(services.size(), (size_t)kMaxRows);
    services_ = services;
    for (size_t i = 0; i < services.size(); ++i) {
        // A manual-reset event stays set, so a stop that comes before Run starts waiting is still
        // seen.
        services[i]->stop = CreateEventA(NULL, TRUE, FALSE, NULL);
        g_rows[i] = services[i];
        g_table[i] = {services[i]->name.c_str(), kMains[i], kHandlers[i], NULL, &services[i]->record};
    }
    int count = (int)services.size();
    hostThread_ = std::thread([this, count] {
        // The result is stored before the flag, so a thread that sees runEnded_ true can read
        // runResult_.
        runResult_ = svktRunService(svktForce95, g_table, count, NULL, NULL);
        runEnded_ = true;
    });
    // The host window is found by the name of the first service, so the list must not be empty.
    const std::string& title = services[0]->name;
    ASSERT_TRUE(wait_until([&] { return (window_ = FindWindowA(svktWindowClass95, title.c_str())) != NULL; }))
        << Traces();
    // The run's last step before its message loop: the icon is up and automatic starts are made.
    ASSERT_TRUE(wait_until([&] { return Count("svktRegServProc(1)") > 0; })) << Traces();
}

// Posts a command with a fresh number and waits for its trace; messages posted to the window
// earlier have then been taken from the queue. A new number each time keeps an old trace from
// matching: 40000 would be looked for as 0x9C40 40000.
void EmulationTest::Settle()
{
    UINT marker = nextMarker_++;
    Post(marker);
    char trace[64];
    snprintf(trace, sizeof trace, "WM_COMMAND{ 0x%X %u }", marker, marker);
    ASSERT_TRUE(wait_until([&] { return Count(trace) > 0; }));
}

// Returns -2 if the host is still running after the given time. Once the thread has been joined,
// further calls return the stored result at once.
int EmulationTest::WaitForRun(DWORD ms)
{
    if (!hostThread_.joinable())
        return runResult_;
    if (!wait_until([&] { return runEnded_.load(); }, ms))
        return -2;
    hostThread_.join();
    return runResult_;
}
