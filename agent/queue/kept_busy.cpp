/*
 * Holds the unfinished work of busy files in one list under a mutex. An added file waits out the
 * repeat delay, then the search for due files hands out its path once and marks it. The session
 * started for it takes the work and the entry disappears; if no session starts, putting the file
 * back clears the mark and restarts the wait.
 */
#include "agent/queue/kept_busy.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "agent/queue/config.h"

namespace {

struct Kept {
    std::wstring path;
    std::wstring baseName;
    void* work = nullptr;
    EmqKeptFree release = nullptr;
    ULONGLONG due = 0;
    // While set, the file is not handed out again but still counts as held, so the recovery leaves
    // it alone.
    bool givenOut = false;
};

// Sessions add and take, the service thread looks for what is due.
std::mutex lock;
std::vector<Kept> kept;

// The setting is in seconds, the tick count in milliseconds: 900 seconds make a file due 900,000
// ms from now.
ULONGLONG due_from_now()
{
    return GetTickCount64() + emq_config.repeatDelay * 1000u;
}

// Call with the lock held; the iterator is valid only until the list next changes. Case is
// ignored.
std::vector<Kept>::iterator find(const wchar_t* path)
{
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (_wcsicmp(it->path.c_str(), path) == 0) return it;
    return kept.end();
}

// Runs `release` under the lock, so that function must not call back into this table.
void free_work(Kept& one)
{
    if (one.work && one.release) one.release(one.work);
    one.work = nullptr;
}

void copy_out(wchar_t* out, const std::wstring& text)
{
    wmemcpy(out, text.c_str(), text.size());
    out[text.size()] = L'\0';
}

}  // namespace

void emq_kept_add(const wchar_t* path, const wchar_t* baseName, void* work, EmqKeptFree release)
{
    std::lock_guard<std::mutex> hold(lock);
    auto it = find(path);
    if (it == kept.end()) {
        kept.emplace_back();
        it = kept.end() - 1;
        it->path = path;
        it->baseName = baseName;
    }
    free_work(*it);
    it->work = work;
    it->release = release;
    it->due = due_from_now();
    it->givenOut = false;
}

int emq_kept_held(const wchar_t* path)
{
    std::lock_guard<std::mutex> hold(lock);
    return find(path) != kept.end();
}

int emq_kept_next_due(wchar_t* path, size_t pathSize, wchar_t* baseName, size_t baseSize)
{
    std::lock_guard<std::mutex> hold(lock);
    ULONGLONG now = GetTickCount64();
    for (auto& one : kept) {
        if (one.givenOut || one.due > now) continue;
        if (one.path.size() >= pathSize || one.baseName.size() >= baseSize) continue;
        copy_out(path, one.path);
        copy_out(baseName, one.baseName);
        one.givenOut = true;
        return 1;
    }
    return 0;
}

void emq_kept_put_back(const wchar_t* path)
{
    std::lock_guard<std::mutex> hold(lock);
    auto it = find(path);
    if (it == kept.end()) return;
    it->givenOut = false;
    it->due = due_from_now();
}

void* emq_kept_take(const wchar_t* path)
{
    std::lock_guard<std::mutex> hold(lock);
    auto it = find(path);
    if (it == kept.end()) return nullptr;
    void* work = it->work;
    // Erasing the entry does not run `release`, so the pointer passes to the caller intact.
    kept.erase(it);
    return work;
}

void emq_kept_clear(void)
{
    std::lock_guard<std::mutex> hold(lock);
    for (auto& one : kept) free_work(one);
    kept.clear();
}
