/*
 * Remembers which problem was last reported for which file name, and with what detail, in one
 * table under one mutex. Each problem kind has its own scan counter, and noting or seeing an entry
 * stamps it with the current count. A pass raises the counter first, stamps what it meets, and
 * sweeps at its end, which drops the entries of that kind with another stamp.
 */
#include "agent/queue/file_problems.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Enough for every file of a large queue; past it, problems are logged at every pass again.
const size_t kNotedMax = 4096;

struct Noted {
    int64_t detail;
    unsigned scan;   // the scan that saw it last
};

using Key = std::pair<int, std::wstring>;

std::mutex lock;
// Names are compared exactly, case included, so a file must be spelled the same way in every call.
std::map<Key, Noted> noted;
unsigned scans[4];

}  // namespace

int emq_problem_is_new(FileProblem problem, const wchar_t* name, int64_t detail)
{
    if (!name) return 1;
    std::lock_guard<std::mutex> guard(lock);
    Key key(problem, name);
    auto found = noted.find(key);
    if (found != noted.end()) {
        // Stamped before the detail is compared, so an unchanged problem also survives the next
        // sweep.
        found->second.scan = scans[problem];
        if (found->second.detail == detail) return 0;
        found->second.detail = detail;
        return 1;
    }
    if (noted.size() < kNotedMax) noted.emplace(key, Noted{detail, scans[problem]});
    return 1;
}

int emq_problem_noted(FileProblem problem, const wchar_t* name)
{
    if (!name) return 0;
    std::lock_guard<std::mutex> guard(lock);
    return noted.count(Key(problem, name)) != 0;
}

void emq_problem_forget(FileProblem problem, const wchar_t* name)
{
    if (!name) return;
    std::lock_guard<std::mutex> guard(lock);
    noted.erase(Key(problem, name));
}

void emq_problem_seen(FileProblem problem, const wchar_t* name)
{
    if (!name) return;
    std::lock_guard<std::mutex> guard(lock);
    auto found = noted.find(Key(problem, name));
    if (found != noted.end()) found->second.scan = scans[problem];
}

void emq_problem_scan_start(FileProblem problem)
{
    std::lock_guard<std::mutex> guard(lock);
    ++scans[problem];
}

void emq_problem_sweep(FileProblem problem)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = noted.begin(); it != noted.end();) {
        // An entry stamped in scan 7 and not met in scan 8 goes, since 7 != 8.
        if (it->first.first == problem && it->second.scan != scans[problem])
            it = noted.erase(it);
        else
            ++it;
    }
}

void emq_problems_clear(void)
{
    std::lock_guard<std::mutex> guard(lock);
    noted.clear();
}
