/*
 * Works on the text alone: "C:\Q" and "C:\Q\/" give the same name, and an empty path gives
 * "\Log\Postrider.log".
 */
#include "logreader/default_log_name.h"

std::string defaultLogName(const std::string& path)
{
    size_t length = path.size();
    while (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/'))
        --length;
    return path.substr(0, length) + "\\Log\\Postrider.log";
}
