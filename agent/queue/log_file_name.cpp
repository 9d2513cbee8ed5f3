/*
 * Builds the log's name from the queue path and a fixed suffix, refusing a name that does not fit
 * instead of cutting it.
 */
#include "agent/queue/log_file_name.h"

#include <string.h>

size_t emq_path_length_trimmed(const char* path)
{
    size_t length = strlen(path);
    while (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/')) --length;
    return length;
}

int emq_log_file_name(const char* path, char* name, size_t size)
{
    if (size == 0) return -1;
    size_t length = emq_path_length_trimmed(path);
    const size_t suffixLength = sizeof EMQ_LOG_FILE_SUFFIX - 1;
    // "C:\Queue\" trims to 8 characters; with the 18 of the suffix, `size` must be at least 27.
    if (length + suffixLength >= size) {
        name[0] = '\0';
        return -1;
    }
    memmove(name, path, length);
    memcpy(name + length, EMQ_LOG_FILE_SUFFIX, suffixLength + 1);
    return static_cast<int>(length + suffixLength);
}
