// Test doubles for what the service loop calls in other areas, with what they saw.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct ReportedStatus {
    DWORD state;
    DWORD checkpoint;
    DWORD win32Exit;
};

struct EngineDoubles {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReportedStatus> reports;
    std::vector<std::string> scans;
    std::vector<int> publishes;  // 1 published, 0 revoked
    std::atomic<int> busySessions{0};
    std::atomic<int> configReads{0};
    std::atomic<int> logCloses{0};
    std::atomic<int> comStarts{0};
    std::atomic<int> comStops{0};

    void reset();
    // Waits until `state` has been reported at least `times` times; false after the timeout.
    bool wait_for_state(DWORD state, int times = 1, DWORD timeoutMs = 10000);
    int count_state(DWORD state);
    std::vector<ReportedStatus> snapshot();
};

extern EngineDoubles doubles;
