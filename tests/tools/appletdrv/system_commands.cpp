// Commands around the sheet: screen pixels, other windows, the shell, the registry, and the
// applet file called directly.
#include "commands.h"

#include <aclapi.h>
#include <cpl.h>
#include <sddl.h>
#include <shellapi.h>

#include <stdio.h>

#include "agent/queue/settings_location.h"

namespace drv {

namespace {

// An export of `module` as a function pointer of type T.
template <typename T>
T Export(HMODULE module, const char* name)
{
    // The step through void* avoids compiler warnings about a cast between unrelated function
    // types. The result is null when the module has no such export.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Pads with zeros to at least the given width and does not cut a longer value: Hex(0x1ff, 2) gives
// "1ff".
std::string Hex(unsigned long value, int digits)
{
    char text[32];
    snprintf(text, sizeof text, "%0*lx", digits, value);
    return text;
}

bool Pixel(const Args& a)
{
    HDC screen = GetDC(NULL);
    COLORREF colour = GetPixel(screen, static_cast<int>(ToNumber(a[0])), static_cast<int>(ToNumber(a[1])));
    ReleaseDC(NULL, screen);
    // A COLORREF keeps red in its lowest byte, so the channels are put back in RRGGBB order: red
    // 255, green 128, blue 0 is 0x000080ff and prints as pixel=ff8000.
    Print("pixel=" + Hex((GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour), 6));
    return true;
}

// FindWindowA takes NULL as "any", so "*" is turned into NULL for either part. Other text must
// match the whole class name or title, and child windows are not searched.
HWND FindTopLevel(const std::string& className, const std::string& title)
{
    return FindWindowA(className == "*" ? NULL : className.c_str(), title == "*" ? NULL : title.c_str());
}

bool WaitWindow(const Args& a)
{
    HWND window = NULL;
    // The lambda leaves the handle it found in the outer variable, which the line printed below
    // then uses.
    if (!WaitFor(Seconds(a[2]), [&] { return (window = FindTopLevel(a[0], a[1])) != NULL; }))
        return Fail("no window " + a[0] + " \"" + a[1] + "\" within " + a[2] + " s");
    // Prints the real class and title, which tells the caller what was found when "*" was given.
    Print("window=" + ClassName(window) + "|" + WindowText(window));
    return true;
}

bool CloseWindow(const Args& a)
{
    HWND window = FindTopLevel(a[0], a[1]);
    if (window == NULL)
        return Fail("no window " + a[0] + " \"" + a[1] + "\"");
    // Posted, not sent: a window that answers WM_CLOSE with a question of its own would otherwise
    // block this command before its wait begins.
    PostMessageA(window, WM_CLOSE, 0, 0);
    // Tests the handle itself, so another window with the same class and title does not keep the
    // wait going.
    if (!WaitFor(10, [window] { return !IsWindow(window); }))
        return Fail("the window stays open");
    return true;
}

bool ShellOpen(const Args& a)
{
    // The returned value is no real handle: above 32 means success, anything else is an error
    // code. It is only printed, and the test decides what it means.
    INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteA(NULL, "open", a[0].c_str(), NULL, NULL, SW_SHOWNORMAL));
    Print("shell=" + std::to_string(result));
    return true;
}

// Read-only for everybody ("on") or full access again ("off"), so that a test sees what the
// applet does when it cannot write its settings.
bool KeyReadOnly(const Args& a)
{
    // Both descriptors hold a protected DACL, which inherits nothing, with a single entry for
    // Everyone: KR allows reading the key, KA allows everything. With "on" no other account has an
    // entry of its own, administrators included. Any word but "on" selects full access.
    const char* sddl = a[0] == "on" ? "D:P(A;;KR;;;WD)" : "D:P(A;;KA;;;WD)";
    HKEY key = NULL;
    // Creates the key if it is missing, so it can be locked before anything has been saved there.
    // WRITE_DAC is the only right requested, since replacing the DACL needs no more.
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, NULL, 0, WRITE_DAC, NULL, &key, NULL);
    if (result != ERROR_SUCCESS)
        result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, WRITE_DAC, &key);
    if (result != ERROR_SUCCESS)
        return Fail("cannot open the settings key for WRITE_DAC: " + std::to_string(result));
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, NULL)) {
        RegCloseKey(key);
        return Fail("bad descriptor");
    }
    // DACL_SECURITY_INFORMATION limits the change to the access list; owner and group stay as they
    // are. The descriptor came from the conversion call, which allocates it for the caller to
    // release with LocalFree.
    result = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return Fail("RegSetKeySecurity: " + std::to_string(result));
    Print("read-only=" + a[0]);
    return true;
}

// Calls CPlApplet of the applet file with messages that open no sheet, and prints the answers.
bool CplMessages(const Args& a)
{
    HMODULE module = LoadLibraryA(a[0].c_str());
    if (module == NULL)
        return Fail("cannot load " + a[0] + ": " + std::to_string(GetLastError()));
    APPLET_PROC applet = Export<APPLET_PROC>(module, "CPlApplet");
    if (applet == nullptr)
        return Fail("no CPlApplet");
    std::string line;
    // Messages 3 and 8, the two inquiries, are left out because they need a structure in lParam;
    // they follow below. Each answer is added as " message:answer", and substr(1) later drops the
    // leading space.
    for (UINT message : {1u, 2u, 4u, 6u, 7u, 11u, 0u, 1000u})
        line += " " + std::to_string(message) + ":" + std::to_string(applet(NULL, message, 0, 0));
    Print("answers=" + line.substr(1));

    // Recognisable start values: a field the applet does not fill in shows up as -1 or 12345.
    CPLINFO info = {-1, -1, -1, 12345};
    LONG inquire = applet(NULL, CPL_INQUIRE, 0, reinterpret_cast<LPARAM>(&info));
    Print("inquire=" + std::to_string(inquire) + " icon=" + std::to_string(info.idIcon) + " name=" +
          std::to_string(info.idName) + " info=" + std::to_string(info.idInfo) + " data=" +
          std::to_string(info.lData));

    NEWCPLINFOA fresh;
    // Filled with a pattern instead of zeros, so that a zero in the output was really written by
    // the applet. An untouched dwSize would print as 3435973836.
    memset(&fresh, 0xCC, sizeof fresh);
    LONG newInquire = applet(NULL, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&fresh));
    Print("newinquire=" + std::to_string(newInquire) + " size=" + std::to_string(fresh.dwSize) + " flags=" +
          std::to_string(fresh.dwFlags) + " help=" + std::to_string(fresh.dwHelpContext) + " data=" +
          std::to_string(fresh.lData) + " icon=" + (fresh.hIcon != NULL ? "yes" : "no") + " helpfile=\"" +
          fresh.szHelpFile + "\"");
    Print(std::string("name=") + fresh.szName);
    Print(std::string("info=") + fresh.szInfo);
    FreeLibrary(module);
    return true;
}

// Calls one message of CPlApplet that may open a sheet (5, 9, 10) and prints its answer.
bool CplCall(const Args& a)
{
    HMODULE module = LoadLibraryA(a[0].c_str());
    if (module == NULL)
        return Fail("cannot load " + a[0]);
    APPLET_PROC applet = Export<APPLET_PROC>(module, "CPlApplet");
    // The applet gets this one message alone, with no CPL_INIT before it and no CPL_EXIT after it.
    LONG answer = applet(NULL, static_cast<UINT>(ToNumber(a[1])), 0, 0);
    Print("answer=" + std::to_string(answer));
    FreeLibrary(module);
    return true;
}

// Calls DllRegisterServer or DllUnregisterServer and prints the HRESULT.
bool DllCall(const Args& a)
{
    HMODULE module = LoadLibraryA(a[0].c_str());
    if (module == NULL)
        return Fail("cannot load " + a[0]);
    // The calling convention must match the export: on 32-bit x86 a mismatch would upset the
    // stack.
    typedef HRESULT(STDAPICALLTYPE * Entry)();
    Entry entry = Export<Entry>(module, a[1].c_str());
    if (entry == nullptr)
        return Fail("no " + a[1]);
    HRESULT result = entry();
    // The cast keeps a failure code, which is negative as an HRESULT, readable: E_FAIL prints as
    // hresult=0x80004005. A failing HRESULT does not fail the command.
    Print("hresult=0x" + Hex(static_cast<unsigned long>(result), 8));
    FreeLibrary(module);
    return true;
}

// Draws an icon on white and returns its pixels.
std::vector<COLORREF> IconPixels(HICON icon, int size)
{
    std::vector<COLORREF> pixels;
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    // Made compatible with the screen, not with the memory DC: a new memory DC holds a monochrome
    // bitmap, and the icon would lose its colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, size, size};
    // Transparent parts of the icon show this white, so they compare equal whatever the bitmap
    // held before.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, size, size, 0, NULL, DI_NORMAL);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels.push_back(GetPixel(dc, x, y));
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(NULL, screen);
    return pixels;
}

// Compares the shell's large icon of a file type with icon resource ID of a module.
bool IconMatches(const Args& a)
{
    // SHGFI_USEFILEATTRIBUTES makes the shell go by the name alone, so the file need not exist and
    // an extension is enough.
    SHFILEINFOA shell = {};
    if (!SHGetFileInfoA(a[0].c_str(), FILE_ATTRIBUTE_NORMAL, &shell, sizeof shell,
                        SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES) ||
        shell.hIcon == NULL)
        return Fail("the shell gives no icon for " + a[0]);
    // Loaded as data: the resources can be read without running any code of the module.
    HMODULE module = LoadLibraryExA(a[1].c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    HICON own = module != NULL ? static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(ToNumber(a[2])), IMAGE_ICON,
                                                                  32, 32, 0))
                               : NULL;
    if (own == NULL) {
        DestroyIcon(shell.hIcon);
        return Fail("no icon " + a[2] + " in " + a[1]);
    }
    // Both icons are drawn at 32 by 32, and one differing pixel among the 1024 is enough for
    // "different".
    bool same = IconPixels(shell.hIcon, 32) == IconPixels(own, 32);
    DestroyIcon(shell.hIcon);
    DestroyIcon(own);
    FreeLibrary(module);
    Print(same ? "icon=same" : "icon=different");
    return true;
}

// Stands in for a shell handler (http, .log): appends its argument as one line to FILE.
bool Record(const Args& a)
{
    // Appends, so repeated calls add up, and creates the file if needed. Binary mode keeps the
    // line end a single LF.
    FILE* out = fopen(a[0].c_str(), "ab");
    if (out == nullptr)
        return Fail("cannot write " + a[0]);
    fprintf(out, "%s\n", a[1].c_str());
    fclose(out);
    return true;
}

// These objects are constructed during static initialisation, before main runs. The number is how
// many arguments the function reads from its Args, so it must change together with the function's
// indexing.
Registration r0("record", 2, Record, "FILE ARG: appends ARG as a line to FILE (a shell handler for tests)");
Registration r1("pixel", 2, Pixel, "X Y: prints pixel=RRGGBB of the screen");
Registration r2("wait-window", 3, WaitWindow, "CLASS TITLE SECONDS: waits for a top-level window (* = any)");
Registration r3("close-window", 2, CloseWindow, "CLASS TITLE: sends WM_CLOSE and waits until it is gone");
Registration r4("shell-open", 1, ShellOpen, "PATH: ShellExecute \"open\"; prints shell=RESULT");
Registration r5("key-readonly", 1, KeyReadOnly, "on|off: settings key read-only for everybody, or writable again");
Registration r6("cpl-messages", 1, CplMessages, "CPL: CPlApplet answers to messages that open no sheet");
Registration r7("cpl-call", 2, CplCall, "CPL MESSAGE: CPlApplet(MESSAGE); prints answer=N");
Registration r8("dll-call", 2, DllCall, "DLL FUNCTION: calls DllRegisterServer/DllUnregisterServer");
Registration r9("icon-matches", 3, IconMatches, "EXT FILE ID: compares the shell's icon of EXT with icon ID");

}  // namespace

}  // namespace drv
