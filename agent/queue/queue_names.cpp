/*
 * Converts names between the settings' ANSI text, the file system's UTF-16 and the log's ANSI
 * text, and lengthens paths for the file functions. Nothing is kept between calls; results go into
 * the caller's buffer. On failure the settings conversion returns 0, the path form falls back to
 * the path it was given, and the log form shortens the name.
 */
#include "agent/queue/queue_names.h"

#include <windows.h>
#include <string.h>

int emq_settings_to_wide(const char* text, wchar_t* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = L'\0';
    if (!text || !text[0]) return 1;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, out, static_cast<int>(size));
    if (n <= 0) {
        out[0] = L'\0';
        return 0;
    }
    return 1;
}

const wchar_t* emq_long_path(const wchar_t* path, wchar_t* out, size_t size)
{
    size_t length = wcslen(path);
    if (length < MAX_PATH || wcsncmp(path, L"\\\\?\\", 4) == 0) return path;
    // The prefix turns off the name's normalisation, so it goes on the full name only.
    const wchar_t* prefix = L"\\\\?\\";
    size_t skip = 0;
    if (path[0] == L'\\' && path[1] == L'\\') {
        prefix = L"\\\\?\\UNC\\";
        // "\\server\share\a" drops its two leading backslashes and becomes
        // "\\?\UNC\server\share\a".
        skip = 2;
    }
    size_t prefixLength = wcslen(prefix);
    if (size <= prefixLength + 1) return path;
    wcscpy(out, prefix);
    // The skipped characters are not copied, so they add room: 512 - 8 + 2 = 506 admits a full
    // name of 505, of which 503 and the NUL fill the remaining 504.
    DWORD room = static_cast<DWORD>(size - prefixLength + skip);
    wchar_t full[EMQ_LONG_PATH_SIZE];
    DWORD n = GetFullPathNameW(path, EMQ_LONG_PATH_SIZE, full, nullptr);
    if (n == 0 || n >= EMQ_LONG_PATH_SIZE || n >= room) return path;
    wcscpy(out + prefixLength, full + skip);
    return out;
}

const char* emq_log_name(const wchar_t* name, char* out, size_t size)
{
    if (!out || size == 0) return "";
    out[0] = '\0';
    if (!name || !name[0]) return out;
    int n = WideCharToMultiByte(CP_ACP, 0, name, -1, out, static_cast<int>(size), nullptr,
                                nullptr);
    if (n > 0) return out;
    // Too long for the buffer: the longest start that fits, one character less at a time.
    for (size_t keep = wcslen(name); keep > 0; --keep) {
        // With an explicit length the platform writes no NUL, so one byte is held back for it.
        n = WideCharToMultiByte(CP_ACP, 0, name, static_cast<int>(keep), out,
                                static_cast<int>(size - 1), nullptr, nullptr);
        if (n > 0) {
            out[n] = '\0';
            return out;
        }
    }
    out[0] = '\0';
    return out;
}
