// set_stored_password NAME PASSWORD: writes PASSWORD in the agent's stored form (the one the
// applet writes) as the value NAME of the settings key, as the applet would.
#include <windows.h>

#include <stdio.h>

#include "agent/queue/settings_location.h"
#include "agent/queue/stored_password.h"

namespace {
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        printf("usage: set_stored_password NAME PASSWORD\n");
        return 2;
    }
    static char stored[EMQ_STORED_PASSWORD_SIZE];
    int length = emq_password_protect(argv[2], stored, sizeof stored);
    if (length < 0) {
        printf("protect failed\n");
        return 1;
    }
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        printf("settings key failed\n");
        return 1;
    }
    LONG error = RegSetValueExA(key, argv[1], 0, REG_SZ, reinterpret_cast<const BYTE*>(stored),
                                static_cast<DWORD>(length + 1));
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) {
        printf("write failed: %ld\n", error);
        return 1;
    }
    return 0;
}
