/*
 * Maps a LogStatus to a string literal, which callers must not free; None and values outside the
 * enum give "".
 */
#include "logreader/log_fields.h"

const char* logStatusWord(LogStatus status)
{
    switch (status) {
    case LogStatus::Received:
        return "RECEIVED";
    case LogStatus::Success:
        return "SUCCESS";
    case LogStatus::Failure:
        return "FAILURE";
    case LogStatus::Error:
        return "ERROR";
    case LogStatus::System:
        return "SYSTEM";
    case LogStatus::None:
        break;
    }
    return "";
}
