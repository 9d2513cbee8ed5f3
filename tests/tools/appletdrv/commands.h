// appletdrv: works the applet's property sheet from another process with window messages, for
// the end-to-end tests. Each command is a word with a fixed number of arguments; one run takes
// any number of them in a row and stops at the first that fails (exit status 1).
//
// Add commands in a file of your own with
//   static bool MyCommand(const Args& a) { ... }
//   static Registration reg("my-command", 2, MyCommand, "ARG1 ARG2: what it does");
// Output: one line per result on stdout; a failing command prints "FAIL: why". A run begins
// with kFirstLine and, only when every command succeeded, ends with kLastLine (exit status 0).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace drv {

constexpr const char* kFirstLine = "appletdrv: begin";
constexpr const char* kLastLine = "appletdrv: every command succeeded";

using Args = std::vector<std::string>;
typedef bool (*CommandFn)(const Args& args);

struct Registration {
    Registration(const char* name, int argc, CommandFn fn, const char* help);
};

// Prints "FAIL: <what>" and returns false, so that a command can `return Fail(...)`.
bool Fail(const std::string& what);
void Print(const std::string& line);

unsigned long ToNumber(const std::string& text);   // decimal or 0x hex
int Seconds(const std::string& text);               // timeout argument

// Polls `condition` every 50 ms until it holds or `seconds` have passed.
template <typename Condition>
bool WaitFor(int seconds, Condition condition)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= static_cast<DWORD>(seconds) * 1000u)
            return false;
        Sleep(50);
    }
}

// The applet's open sheet: a top-level dialog titled "Postrider" that answers as a property
// sheet. NULL when there is none.
HWND FindSheet();
// Every such sheet (to count them).
std::vector<HWND> FindSheets();
// The sheet, or FAIL and NULL.
HWND RequireSheet();
// The page shown now.
HWND CurrentPage(HWND sheet);
// Control `id` of the current page, or of the sheet for its own buttons (IDOK, IDCANCEL,
// Apply 0x3021); NULL when there is none.
HWND FindControl(HWND sheet, int id);
// A message box (a top-level dialog other than the sheet) shown by `thread`, or by any
// thread when `thread` is 0; NULL when there is none.
HWND FindBox(DWORD thread);
// Lets the sheet's thread process what was posted to it (returns once it answered).
void Sync(HWND window);

std::string WindowText(HWND window);
std::string ClassName(HWND window);

}  // namespace drv
