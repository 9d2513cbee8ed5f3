/*
 * Turns passwords into their stored registry text and back. Protecting runs the text through
 * CryptProtectData and writes the marker plus two hex digits for each blob byte. Decoding picks
 * the form by that marker: a marked text goes through hex decoding and CryptUnprotectData, an
 * unmarked one through a bytewise exclusive or. Reading fetches a registry value, terminates it
 * and hands it to the decoder, so the caller must already have the byte for the older form.
 */
#include "agent/queue/stored_password.h"

#include <wincrypt.h>
#include <string.h>

namespace {

// sizeof also counts the closing NUL, so 7 - 1 leaves the 6 characters that are written and
// compared.
const size_t kMarkerLength = sizeof(EMQ_PROTECTED_MARKER) - 1;

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A text that does not fit is cut, not refused: with outSize 8, a length of 10 copies 7 characters
// and the NUL.
void copy_bounded(char* out, size_t outSize, const char* text, size_t length)
{
    if (outSize == 0) return;
    if (length >= outSize) length = outSize - 1;
    memcpy(out, text, length);
    out[length] = '\0';
}

int decode_protected(const char* hex, char* out, size_t outSize)
{
    size_t hexLength = strlen(hex);
    if (hexLength == 0 || hexLength % 2 != 0) return -1;
    size_t blobLength = hexLength / 2;
    BYTE* blob = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, blobLength));
    if (!blob) return -1;
    for (size_t i = 0; i < blobLength; ++i) {
        int high = hex_value(hex[2 * i]);
        int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            LocalFree(blob);
            return -1;
        }
        blob[i] = static_cast<BYTE>(high << 4 | low);
    }
    DATA_BLOB in = {static_cast<DWORD>(blobLength), blob};
    DATA_BLOB plain = {0, nullptr};
    BOOL ok = CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                 CRYPTPROTECT_UI_FORBIDDEN, &plain);
    LocalFree(blob);
    if (!ok) return -1;
    const char* text = reinterpret_cast<const char*>(plain.pbData);
    // The protected bytes carry no NUL, as emq_password_protect passes strlen(plain) as their
    // size, so the search must stop at cbData.
    size_t length = strnlen(text, plain.cbData);
    copy_bounded(out, outSize, text, length);
    SecureZeroMemory(plain.pbData, plain.cbData);
    LocalFree(plain.pbData);
    return 0;
}

}  // namespace

int emq_password_protect(const char* plain, char* out, size_t outSize)
{
    if (!plain || !out || outSize == 0) return -1;
    out[0] = '\0';
    DATA_BLOB in = {static_cast<DWORD>(strlen(plain)),
                    reinterpret_cast<BYTE*>(const_cast<char*>(plain))};
    DATA_BLOB blob = {0, nullptr};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &blob))
        return -1;
    // A 230-byte blob needs 6 + 460 = 466 characters, and outSize must then be at least 467, since
    // the NUL comes on top.
    size_t length = kMarkerLength + 2 * static_cast<size_t>(blob.cbData);
    if (length >= outSize) {
        LocalFree(blob.pbData);
        return -1;
    }
    static const char digits[] = "0123456789abcdef";
    memcpy(out, EMQ_PROTECTED_MARKER, kMarkerLength);
    char* p = out + kMarkerLength;
    for (DWORD i = 0; i < blob.cbData; ++i) {
        *p++ = digits[blob.pbData[i] >> 4];
        *p++ = digits[blob.pbData[i] & 15];
    }
    *p = '\0';
    LocalFree(blob.pbData);
    return static_cast<int>(length);
}

int emq_password_decode(const char* stored, char* out, size_t outSize, uint8_t oldByte)
{
    if (!out || outSize == 0) return -1;
    out[0] = '\0';
    if (!stored) return 0;
    if (strncmp(stored, EMQ_PROTECTED_MARKER, kMarkerLength) == 0) {
        if (decode_protected(stored + kMarkerLength, out, outSize) != 0) {
            out[0] = '\0';
            return -1;
        }
        return 0;
    }
    // Exclusive or undoes itself: with oldByte 0xA5 a stored 0xC4 becomes 0x61, 'a'. The loop
    // keeps one place in the output for the NUL.
    size_t i = 0;
    for (; i < EMQ_PASSWORD_SIZE && i + 1 < outSize && stored[i] != '\0'; ++i)
        out[i] = static_cast<char>(static_cast<uint8_t>(stored[i]) ^ oldByte);
    out[i] = '\0';
    return 0;
}

int emq_old_password_byte(HKEY key, uint8_t* byte)
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD length = sizeof value;
    // Zero is refused because exclusive or with it changes nothing, and a value above 255 would be
    // cut by the cast.
    if (!byte ||
        RegQueryValueExA(key, "OldPasswordByte", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &length) != ERROR_SUCCESS ||
        type != REG_DWORD || value < 1 || value > 255)
        return -1;
    *byte = static_cast<uint8_t>(value);
    return 0;
}

int emq_password_read(HKEY key, const char* name, char* out, size_t outSize, uint8_t oldByte)
{
    if (!out || outSize == 0) return EMQ_PASSWORD_NOT_READ;
    out[0] = '\0';
    char stored[EMQ_STORED_PASSWORD_SIZE];
    // One byte is held back because registry data may come without a closing NUL, and the decoder
    // needs one.
    DWORD length = sizeof stored - 1;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &length) !=
        ERROR_SUCCESS) {
        SecureZeroMemory(stored, sizeof stored);
        return EMQ_PASSWORD_NOT_READ;
    }
    stored[length < sizeof stored ? length : sizeof stored - 1] = '\0';
    int decoded = emq_password_decode(stored, out, outSize, oldByte);
    SecureZeroMemory(stored, sizeof stored);
    return decoded == 0 ? EMQ_PASSWORD_READ : EMQ_PASSWORD_NOT_DECODED;
}
