// Names of queue files as the file system holds them (UTF-16), the long-path form of the
// platform's file functions, and the log's form of a name (the system's ANSI code page).
#pragma once

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    // Room for a queue path in its long-path form ("\\?\UNC\" and the full name).
    EMQ_LONG_PATH_SIZE = 512,
    // Room for a queue path (300 characters) in the log's code page, up to 4 bytes each.
    EMQ_LOG_NAME_SIZE = 4 * 300,
};

// The settings' ANSI text `text` as UTF-16 into `out` (`size` characters). 0 when it does not
// fit (`out` is then empty), 1 otherwise.
int emq_settings_to_wide(const char* text, wchar_t* out, size_t size);

// The form of `path` to hand to the platform's file functions: the path itself while it is
// shorter than MAX_PATH, else its full name with the "\\?\" prefix, written into `out`
// (EMQ_LONG_PATH_SIZE characters). Returns the form to use.
const wchar_t* emq_long_path(const wchar_t* path, wchar_t* out, size_t size);

// `name` in the log's code page, characters it lacks replaced by their best fit as the
// platform converts them; always NUL-terminated in `size` bytes. Returns `out`.
const char* emq_log_name(const wchar_t* name, char* out, size_t size);

#ifdef __cplusplus
}
#endif
