// Commands for the settings pages' tests: actions that open a message box or a dialog inside
// the page's handler (posted, so the driver is free to answer it), the shell's folder browser
// that the Configuration page's Browse button opens, and the exact bytes of a settings value.
#include "commands.h"

#include <commctrl.h>
#include <prsht.h>

#include <shlobj.h>
#include <stdio.h>

#include "agent/queue/settings_location.h"

namespace drv {

namespace {

struct BrowserSearch {
    HWND found;
};

// The folder browser: a visible dialog, not the sheet, holding a tree of folders.
BOOL CALLBACK CheckBrowser(HWND window, LPARAM data)
{
    if (IsWindowVisible(window) && ClassName(window) == "#32770" &&
        FindWindowExA(window, NULL, WC_TREEVIEWA, NULL) != NULL) {
        reinterpret_cast<BrowserSearch*>(data)->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindBrowser()
{
    BrowserSearch search = {NULL};
    EnumWindows(CheckBrowser, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK CollectText(HWND child, LPARAM data)
{
    std::string* texts = reinterpret_cast<std::string*>(data);
    if (ClassName(child) == "Static") {
        std::string text = WindowText(child);
        if (!text.empty()) *texts += (texts->empty() ? "" : "|") + text;
    }
    return TRUE;
}

bool WaitBrowser(const Args& a)
{
    HWND browser = NULL;
    if (!WaitFor(Seconds(a[0]), [&browser] { return (browser = FindBrowser()) != NULL; }))
        return Fail("no folder browser within " + a[0] + " s");
    std::string texts;
    EnumChildWindows(browser, CollectText, reinterpret_cast<LPARAM>(&texts));
    Print("browser=" + texts);
    return true;
}

// Selects PATH in the open browser (BFFM_SETSELECTION with the text placed in the browser's
// process) and presses button ID (1 OK, 2 Cancel).
bool BrowseChoose(const Args& a)
{
    HWND browser = FindBrowser();
    if (browser == NULL) return Fail("no folder browser");
    DWORD pid = 0;
    GetWindowThreadProcessId(browser, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (process == NULL) return Fail("cannot open the browser's process");
    const std::string& path = a[0];
    void* remote = VirtualAllocEx(process, NULL, path.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T moved = 0;
    bool placed = remote != nullptr && WriteProcessMemory(process, remote, path.c_str(), path.size() + 1, &moved);
    if (placed) SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(remote));
    if (remote != nullptr) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    if (!placed) return Fail("cannot hand the path to the browser");
    PostMessageA(browser, WM_COMMAND, MAKEWPARAM(ToNumber(a[1]), BN_CLICKED), 0);
    if (!WaitFor(10, [browser] { return !IsWindow(browser); })) return Fail("the folder browser stays open");
    HWND sheet = FindSheet();
    if (sheet != NULL) Sync(sheet);
    return true;
}

bool PostClick(const Args& a)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL) return false;
    HWND control = FindControl(sheet, static_cast<int>(ToNumber(a[0])));
    if (control == NULL) return Fail("no control " + a[0] + " on the current page");
    if (!IsWindowEnabled(control)) return Fail("control " + a[0] + " is disabled");
    PostMessageA(control, BM_CLICK, 0, 0);
    return true;
}

bool PostSelect(const Args& a)
{
    HWND sheet = RequireSheet();
    if (sheet == NULL) return false;
    PostMessageA(sheet, PSM_SETCURSEL, static_cast<WPARAM>(ToNumber(a[0])), 0);
    return true;
}

// "TYPE SIZE HEX" of a value of the settings key, or "absent".
bool SettingsValue(const Args& a)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        Print("absent");
        return true;
    }
    static BYTE data[16384];
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG result = RegQueryValueExA(key, a[0].c_str(), NULL, &type, data, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        Print("absent");
        return true;
    }
    std::string line = std::to_string(type) + " " + std::to_string(size) + " ";
    for (DWORD i = 0; i < size; ++i) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", data[i]);
        line += hex;
    }
    Print(line);
    return true;
}

// The exact name a value of the settings key is stored under (names match in any case).
bool SettingsValueName(const Args& a)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        Print("absent");
        return true;
    }
    std::string found = "absent";
    char name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        if (_stricmp(name, a[0].c_str()) == 0) found = name;
    }
    RegCloseKey(key);
    Print(found);
    return true;
}

Registration r1("post-click", 1, PostClick,
                "ID: posts BM_CLICK to control ID and returns at once (for clicks that open a dialog)");
Registration r2("post-select", 1, PostSelect,
                "INDEX: posts PSM_SETCURSEL and returns at once (leaving a page may ask first)");
Registration r3("settings-value", 1, SettingsValue,
                "NAME: prints TYPE SIZE HEX of the settings value NAME, or absent");
Registration r4("settings-value-name", 1, SettingsValueName,
                "NAME: prints the stored name of the settings value NAME (any case), or absent");

Registration r5("wait-browser", 1, WaitBrowser,
                "SECONDS: waits for the folder browser; prints browser=its static texts");
Registration r6("browse-choose", 2, BrowseChoose,
                "PATH ID: selects PATH in the folder browser and presses button ID (1 OK, 2 Cancel)");

}  // namespace

}  // namespace drv
