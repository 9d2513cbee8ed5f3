// The activity log's file name, made from the settings value Path by the agent's rule. The
// agent, the applet's Log page and the log reader all name the log through this function.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// What follows the queue folder in the log's name.
#define EMQ_LOG_FILE_SUFFIX "\\Log\\Postrider.log"

// The length of `path` without its trailing '\' and '/' characters.
size_t emq_path_length_trimmed(const char* path);

// Path without its trailing separators, then "\Log\Postrider.log", into `name` (`size` bytes
// with the NUL). Returns the name's length, or -1 when it does not fit (`name` then holds "").
int emq_log_file_name(const char* path, char* name, size_t size);

#ifdef __cplusplus
}
#endif
