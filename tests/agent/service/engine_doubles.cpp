/*
 * Stands in for the calls the service loop makes into status reporting, settings, sessions, spool,
 * log and COM, and records them in the shared doubles object. The lists are guarded by its mutex
 * and the single counts are atomics, because the loop runs on its own thread while a test reads
 * them. The busy session count goes the other way: the test sets it and the loop reads it. Each
 * status report also wakes wait_for_state, which is how a test follows the loop.
 */
#include "engine_doubles.h"

#include <chrono>

#include "agent/com/com_module.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"
#include "agent/service/engine.h"

EngineDoubles doubles;

void EngineDoubles::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    reports.clear();
    scans.clear();
    publishes.clear();
    busySessions = 0;
    configReads = 0;
    logCloses = 0;
    comStarts = 0;
    comStops = 0;
}

bool EngineDoubles::wait_for_state(DWORD state, int times, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Counts the whole history on each wake, so a state reported before the wait began counts too.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (const auto& r : reports)
            n += r.state == state;
        return n >= times;
    });
}

int EngineDoubles::count_state(DWORD state)
{
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const auto& r : reports)
        n += r.state == state;
    return n;
}

std::vector<ReportedStatus> EngineDoubles::snapshot()
{
    std::lock_guard<std::mutex> lock(mutex);
    return reports;
}

AgentConfig emq_config;

int svktSetStatus(svktServRec*, const svktStatus* status)
{
    {
        std::lock_guard<std::mutex> lock(doubles.mutex);
        doubles.reports.push_back({status->dwCurrentState, status->dwCheckPoint, status->dwWin32ExitCode});
    }
    doubles.changed.notify_all();
    return 0;
}

int emq_read_config(void)
{
    ++doubles.configReads;
    // Reading the settings answers the request, so the flag is cleared here; left set, it would
    // still ask for a read.
    reconfigurePending = 0;
    return 0;
}

int emq_sessions_busy(void) { return doubles.busySessions; }

int emq_check_spool(const char* pattern)
{
    std::lock_guard<std::mutex> lock(doubles.mutex);
    doubles.scans.push_back(pattern);
    return 0;
}

void emq_close_log(void) { ++doubles.logCloses; }

HRESULT StartCom(int enter)
{
    ++(enter ? doubles.comStarts : doubles.comStops);
    return S_OK;
}

HRESULT PublishMonitor(int publish)
{
    std::lock_guard<std::mutex> lock(doubles.mutex);
    doubles.publishes.push_back(publish);
    return S_OK;
}
