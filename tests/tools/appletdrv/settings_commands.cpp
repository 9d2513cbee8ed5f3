// Commands for the settings pages' tests: actions that open a message box or a dialog inside
// the page's handler (posted, so the driver is free to answer it), and the exact bytes of a
// settings value.
#include "commands.h"

#include <commctrl.h>
#include <prsht.h>

#include <stdio.h>

namespace drv {

namespace {

const char kSettingsKey[] = "SOFTWARE\\Korvane Software\\Quillmark\\Postrider";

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
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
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
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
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

}  // namespace

}  // namespace drv
