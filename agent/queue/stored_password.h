// The stored form of the relay and POP3 passwords (settings SmtpPass and Pop3Pass).
//
// Current form: EMQ_PROTECTED_MARKER followed by the lower-case hexadecimal text of the blob
// that CryptProtectData gives with machine scope (CRYPTPROTECT_LOCAL_MACHINE |
// CRYPTPROTECT_UI_FORBIDDEN, no entropy, no description). Any account of this machine can turn
// it back, so the service reads what the applet wrote as the interactive user.
// Older form: every character up to the first NUL combined by exclusive or with one byte
// (EMQ_OLD_PASSWORD_BYTE unless the OldPasswordByte setting says otherwise); read only.
//
// The agent and the configuration applet link this same code (library `stored_password`), so
// the applet writes exactly what the agent reads back.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EMQ_PROTECTED_MARKER "PRDP1:"

enum {
    EMQ_OLD_PASSWORD_BYTE = 0xA5,
    // Room for the stored text of any password of up to 255 characters (its protected blob
    // is some 500 bytes, twice that as text).
    EMQ_STORED_PASSWORD_SIZE = 4096,
    EMQ_PASSWORD_SIZE = 256,
};

// Writes the stored form of `plain` into `out`. Returns its length, or -1 when protection
// failed or the text does not fit.
int emq_password_protect(const char* plain, char* out, size_t outSize);

// Turns a stored value of either form back into the password. A protected value that cannot
// be turned back (another machine, damaged text) gives an empty password and -1; else 0.
int emq_password_decode(const char* stored, char* out, size_t outSize, uint8_t oldByte);

// Reads the OldPasswordByte setting of an open settings key into `byte` when it is a REG_DWORD
// of 1 to 255 (returns 0); otherwise leaves `byte` as it is and returns -1.
int emq_old_password_byte(HKEY key, uint8_t* byte);

enum {
    EMQ_PASSWORD_READ = 0,         // decoded into `out`
    EMQ_PASSWORD_NOT_READ = -1,    // absent, or longer than EMQ_STORED_PASSWORD_SIZE - 1 bytes
    EMQ_PASSWORD_NOT_DECODED = -2, // read, but its protected form cannot be turned back
};

// Reads the value `name` of an open settings key whatever its type (up to
// EMQ_STORED_PASSWORD_SIZE - 1 bytes) and decodes it into `out`. `out` is empty unless the
// result is EMQ_PASSWORD_READ; the stored text is wiped before returning.
int emq_password_read(HKEY key, const char* name, char* out, size_t outSize, uint8_t oldByte);

#ifdef __cplusplus
}
#endif
