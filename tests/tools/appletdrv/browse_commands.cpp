// Commands for the shell's folder browser that the Configuration page's Browse button opens.
#include "commands.h"

#include <shlobj.h>

#include <string.h>

namespace drv {

namespace {

struct BrowserSearch {
    HWND found;
};

// The folder browser: a visible dialog, not the sheet, holding a tree of folders.
BOOL CALLBACK CheckBrowser(HWND window, LPARAM data)
{
    // FindWindowExA searches direct children here, so a tree nested deeper in a dialog does not
    // count.
    if (IsWindowVisible(window) && ClassName(window) == "#32770" &&
        FindWindowExA(window, NULL, WC_TREEVIEWA, NULL) != NULL) {
        reinterpret_cast<BrowserSearch*>(data)->found = window;
        // FALSE ends EnumWindows, so the first match is the one reported.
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
        // Empty statics are skipped, so texts "Pick", "" and "C:\" join as "Pick|C:\" with no
        // empty part between them.
        if (!text.empty()) *texts += (texts->empty() ? "" : "|") + text;
    }
    return TRUE;
}

bool WaitBrowser(const Args& a)
{
    HWND browser = NULL;
    // The lambda captures by reference and stores the handle that ended the wait, so no second
    // search is needed.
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
    // The system does not carry pointers across processes for this message, so the address must be
    // valid in the browser. The extra byte holds the terminating zero.
    void* remote = VirtualAllocEx(process, NULL, path.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T moved = 0;
    bool placed = remote != nullptr && WriteProcessMemory(process, remote, path.c_str(), path.size() + 1, &moved);
    // SendMessageA returns after the browser has handled the selection, so the remote text can be
    // freed on the next line. A posted message would still need it.
    if (placed) SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(remote));
    // The remote block is released on both outcomes, before the failure return below; it would
    // otherwise stay allocated in the browser's process.
    if (remote != nullptr) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    if (!placed) return Fail("cannot hand the path to the browser");
    PostMessageA(browser, WM_COMMAND, MAKEWPARAM(ToNumber(a[1]), BN_CLICKED), 0);
    // Success means that the dialog is gone, so an ID that does not close it fails after 10 s.
    if (!WaitFor(10, [browser] { return !IsWindow(browser); })) return Fail("the folder browser stays open");
    HWND sheet = FindSheet();
    if (sheet != NULL) Sync(sheet);
    return true;
}

Registration r1("wait-browser", 1, WaitBrowser,
                "SECONDS: waits for the folder browser; prints browser=its static texts");
Registration r2("browse-choose", 2, BrowseChoose,
                "PATH ID: selects PATH in the folder browser and presses button ID (1 OK, 2 Cancel)");

}  // namespace

}  // namespace drv
