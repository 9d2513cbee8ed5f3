// Shared set-up of the emulation tests: a trace file at threshold 7, service names of this test
// whose Run values are removed at the end, fake services, and a host on a worker thread.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "svchost/svkt_emulation.h"

// Polls the condition every 10 ms until it holds or the time is up; returns its last value.
bool wait_until(const std::function<bool()>& condition, DWORD ms = 10000);

// A service of the fake table: its main reports RUNNING with `accepted` and waits until it is
// told to stop (stop or shutdown), then lingers `lingerMs` (or, with `hold`, until that event
// is set) before it returns.
struct FakeService {
    std::string name;
    DWORD accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
    DWORD lingerMs = 0;
    bool stoppedAtOnce = false;  // the handler reports STOPPED itself, before main returns
    svktServRec* record = NULL;
    HANDLE stop = NULL;
    HANDLE hold = NULL;          // made by the test, set and closed by the teardown
    std::atomic<int> mains{0};
    std::atomic<int> stopsSeen{0};  // mains past their wait for `stop`
    std::atomic<bool> mainEnded{false};
    std::mutex mutex;
    std::vector<DWORD> controls;

    void Run();
    void Control(DWORD control);
    void Report(DWORD state, DWORD accepted);
    std::vector<DWORD> Controls();
};

// Menu helpers, read from the test thread (the same process).
std::string item_text(HMENU menu, UINT id);
UINT item_state(HMENU menu, UINT id);
bool grayed(HMENU menu, UINT id);
// The top-level items in order: "[name]" for a popup, "-" for a separator, else the text.
std::string layout(HMENU menu);
bool tray_present(HWND window);
// The message box with that caption, once it is up (NULL after the deadline).
HWND wait_for_box(const std::string& caption);
std::string box_text(HWND box);
// A file name in the temporary folder with this process's id.
std::string temp_file_name(const std::string& stem);
bool value_exists(const char* subkey, const std::string& name);
std::string value_text(const char* subkey, const std::string& name);

class EmulationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Traces() const;
    size_t Count(const std::string& text) const;
    // A service name of this test; its Run values are removed before and after the test.
    std::string Name(const char* suffix);
    // Writes the first service's values for a start type (2 both keys, 3 Run only).
    void Install(const std::string& name, DWORD startType, const std::string& line = "cmd.exe /c exit");

    // Runs a table of the given services on a worker thread; waits until its message loop runs.
    void StartHost(std::vector<FakeService*> services);
    HWND Window() const { return window_; }
    HMENU Menu() const { return GetMenu(window_); }
    void Post(UINT id) { PostMessageA(window_, WM_COMMAND, id, 0); }
    // Posts a harmless command and waits until the window has handled it, so that every
    // message posted before it has been handled too.
    void Settle();
    bool WindowGone() { return wait_until([&] { return !IsWindow(window_); }); }
    // Waits for the run to end; its result, or -2 when it did not end in time.
    int WaitForRun(DWORD ms = 15000);
    bool Running() const { return hostThread_.joinable() && !runEnded_; }
    // When the window's thread reaches the place (SVKT95_HOLD_*), it lets the service's held main
    // return and waits there until the service's thread has cleared its running flag.
    void FinishServiceAt(int place, FakeService* service);
    // The window's thread was held at that place until the service's thread had ended.
    bool HeldUntilTheServiceEnded() const;

    std::string tracePath_;
    std::vector<std::string> names_;
    std::vector<FakeService*> services_;
    std::thread hostThread_;
    std::atomic<bool> runEnded_{false};
    std::atomic<int> runResult_{-2};
    HWND window_ = NULL;
    UINT nextMarker_ = 120;
};
