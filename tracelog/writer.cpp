// The record writer: chooses the context, applies the level test and the directives, builds the
// record and hands it to the sink, leaving the caller's errno and last error as they were.
#include "tracelog/context_internal.h"
#include "tracelog/sinks.h"

#include <errno.h>
#include <string.h>
#include <winsock2.h>

enum { kFatalExitCode = 3 };

// The context that writes the record, or NULL when nothing is written. `prefix` becomes the
// given context's name when it is NULL; `nameCopy` holds that name.
static zembraContext* chooseContext(int level, zembraContext* context, const char** prefix,
                                    char (&nameCopy)[ZEMBRA_NAME_SIZE])
{
    if (!zembraIsValid(context)) {
        context = zembraDefaultForWrite();
        if (!zembraIsValid(context) || context->sink == ZEMBRA_SINK_OFF)
            return NULL;
    }
    if (level != 0 && zembraLevels[level].threshold > context->level)
        return NULL;
    if (*prefix == NULL) {
        memcpy(nameCopy, context->name, sizeof(nameCopy));
        nameCopy[sizeof(nameCopy) - 1] = '\0';
        *prefix = nameCopy;
    }
    if (context->sink != ZEMBRA_SINK_OFF)
        return context;

    // A context that writes nowhere hands its records to the default context.
    zembraContext* fallback = zembraDefaultContext();
    if (context == fallback)
        return NULL;
    if (!zembraIsValid(fallback))
        fallback = zembraOpen(NULL, NULL, -2, -1);
    if (!zembraIsValid(fallback) || fallback->sink == ZEMBRA_SINK_OFF)
        return NULL;
    return fallback;
}

static void writeRecord(int level, zembraContext* given, const char* prefix, const char* format, va_list args,
                        int entryErrno, DWORD entryLastError)
{
    char nameCopy[ZEMBRA_NAME_SIZE];
    zembraContext* context = chooseContext(level, given, &prefix, nameCopy);
    if (context == NULL)
        return;

    const zembraDirectiveInput input = {entryErrno, entryLastError, GetCurrentProcessId(), GetCurrentThreadId()};
    zembraDirectives directives;
    zembraInitDirectives(&directives);
    const char* prefixText = zembraPrefixDirectives(prefix, &input, &directives);
    va_list rest;
    va_copy(rest, args);
    const char* message = zembraFormatDirectives(format, &input, &directives, &rest);
    if (directives.winsockNow)
        directives.winsockCode = WSAGetLastError();

    PSID eventUser = NULL;
    PSECURITY_DESCRIPTOR descriptor = NULL;
    int userColumnAsText = 1;
    if (directives.userColumn && context->sink == ZEMBRA_SINK_EVENTLOG &&
        zembraThreadOwner(&eventUser, &descriptor))
        userColumnAsText = 0;

    zembraRecord record;
    const zembraRecordParts parts = {level, &directives, userColumnAsText, prefixText, message, context};
    zembraBuildRecord(&record, &parts, rest);
    va_end(rest);

    if (zembraIsValid(context))
        zembraDeliver(context, level, &record, eventUser);
    if (descriptor != NULL)
        LocalFree(descriptor);
}

void zembraWrite(int level, zembraContext* context, const char* prefix, const char* format, va_list args)
{
    if (format == NULL || level < 0 || level >= ZEMBRA_LEVEL_COUNT)
        return;
    const int entryErrno = errno;
    const DWORD entryLastError = GetLastError();
    writeRecord(level, context, prefix, format, args, entryErrno, entryLastError);
    if (level == 0)
        ExitProcess(kFatalExitCode);
    errno = entryErrno;
    SetLastError(entryLastError);
}
