// The stored form of the relay and POP3 passwords (settings SmtpPass and Pop3Pass).
//
// Current form: EMQ_PROTECTED_MARKER followed by the lower-case hexadecimal text of the blob
// that CryptProtectData gives with machine scope (CRYPTPROTECT_LOCAL_MACHINE |
// CRYPTPROTECT_UI_FORBIDDEN, no entropy, no description). Any account of this machine can turn
// it back, so the service reads what the applet wrote as the interactive user.
// Older form: every character up to the first NUL combined by exclusive or with one byte
// (EMQ_OLD_PASSWORD_BYTE unless the OldPasswordByte setting says otherwise); read only.
#pragma once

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

#ifdef __cplusplus
}
#endif
