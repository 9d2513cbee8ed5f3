// Trace contexts: the default record, opening, reconfiguring and closing destinations.
#include "tracelog/context_internal.h"
#include "tracelog/destination.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

zembraContext* svkt_trace = NULL;

static const char kDefaultDestination[] = "|zembra.dll";
static const char kDefaultSource[] = "zembra.dll";
enum { kEnglishUs = 1033, kDefaultLevel = 5, kMaxLevel = 7 };

// Constant-initialised, so it holds its initial values before any constructor may trace.
static zembraContext defaultContext = {kDefaultLevel, NULL, -1, -1, ZEMBRA_SINK_OFF, "", "", kEnglishUs,
                                       NULL, {}};
// One-shot set-up flag of the default record; released only when it is closed.
static volatile LONG defaultTaken = 0;

// Does not touch the lock, which makeValid sets up afterwards and zembraClose has already deleted.
static void resetRecord(zembraContext* context)
{
    context->level = kDefaultLevel;
    context->source = NULL;
    context->fd = -1;
    context->maxKB = -1;
    context->sink = ZEMBRA_SINK_OFF;
    context->name[0] = '\0';
    context->spec[0] = '\0';
    context->langId = kEnglishUs;
    context->self = NULL;
}

zembraContext* zembraDefaultContext(void)
{
    return &defaultContext;
}

// A context counts as valid only while self points to itself, so zeroed records and byte copies at
// another address fail.
int zembraIsValid(const zembraContext* context)
{
    return context != NULL && context->self == context && context->sink >= ZEMBRA_SINK_OFF &&
           context->sink <= ZEMBRA_SINK_DEBUGGER;
}

static void makeValid(zembraContext* context)
{
    InitializeCriticalSection(&context->lock);
    // Set last and with a full barrier: a thread that sees the pointer also sees an initialised
    // lock.
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&context->self), context);
}

// The caller must have won defaultTaken, since makeValid may initialise the lock only once.
// makeValid comes first because zembraConfigure refuses an invalid context.
static zembraContext* setUpDefault(const char* name, int maxKB, int level)
{
    zembraContext* context = zembraDefaultContext();
    makeValid(context);
    zembraConfigure(context, kDefaultDestination, name, maxKB, level);
    return context;
}

zembraContext* zembraDefaultForWrite(void)
{
    zembraContext* context = zembraDefaultContext();
    // InterlockedExchange returns the former value, so just one caller reads 0 and sets the record
    // up. Others may get the record back before it is valid.
    if (!zembraIsValid(context) && InterlockedExchange(&defaultTaken, 1) == 0)
        setUpDefault(NULL, -2, -1);
    return context;
}

// Cuts text that does not fit and always terminates: with size 4, "abcdef" becomes "abc".
static void copyBounded(char* target, size_t size, const char* text)
{
    size_t length = strlen(text);
    if (length >= size)
        length = size - 1;
    memcpy(target, text, length);
    target[length] = '\0';
}

// With a NULL spec this returns the default context, set up if need be; otherwise it opens a
// destination, in the default record if that is unclaimed and in a new allocation if not. NULL
// comes back only when memory runs out.
zembraContext* zembraOpen(const char* spec, const char* name, int maxKB, int level)
{
    zembraContext* fallback = zembraDefaultContext();
    if (spec == NULL) {
        if (zembraIsValid(fallback))
            return fallback;
        if (InterlockedExchange(&defaultTaken, 1) != 0)
            return fallback; // another thread sets it up
        return setUpDefault(name, maxKB, level);
    }

    zembraContext* context;
    // The flag is tested last, because the exchange claims the record as a side effect.
    if (!zembraIsValid(fallback) && fallback->sink == ZEMBRA_SINK_OFF &&
        InterlockedExchange(&defaultTaken, 1) == 0) {
        context = fallback;
    } else {
        context = static_cast<zembraContext*>(malloc(sizeof(zembraContext)));
        if (context == NULL)
            return NULL;
        memset(context, 0, sizeof(*context));
        resetRecord(context);
    }
    makeValid(context);
    // A failed configuration leaves sink 0: its records then go to the default context.
    zembraConfigure(context, spec, name, maxKB, level);
    return context;
}

// Opens what `destination` names; on success swaps it into the context (lock held) and ends
// the former destination. Returns 0 and changes nothing when it cannot be opened.
static int openDestination(zembraContext* context, const zembraDestination* destination,
                           const char* spec, int maxKB)
{
    HANDLE source = NULL;
    int fd = -1;
    switch (destination->sink) {
    case ZEMBRA_SINK_EVENTLOG: {
        const char* sourceName = destination->after[0] != '\0' ? destination->after : kDefaultSource;
        if (strlen(sourceName) > ZEMBRA_SOURCE_NAME_MAX)
            return 0;
        // The source is registered only when missing, and the result is not checked:
        // RegisterEventSourceA below decides about success.
        if (!zembraSourceExists(sourceName))
            zembraRegisterSource(sourceName, NULL);
        source = RegisterEventSourceA(destination->before[0] != '\0' ? destination->before : NULL,
                                      sourceName);
        if (source == NULL)
            return 0;
        break;
    }
    case ZEMBRA_SINK_FILE:
    case ZEMBRA_SINK_SHARED_FILE:
        // Only a maxKB of 0 empties an existing file. _SH_DENYNO lets other handles read and write
        // the file meanwhile.
        fd = _sopen(destination->before, _O_RDWR | _O_BINARY | _O_CREAT | (maxKB == 0 ? _O_TRUNC : 0),
                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (fd < 0)
            return 0;
        break;
    default: // off and debugger: nothing to open
        break;
    }

    // The former handles are closed only after the new ones are in place, so a failed open leaves
    // the context writing where it did.
    HANDLE formerSource = context->source;
    int formerFd = context->fd;
    context->sink = destination->sink;
    context->source = source;
    context->fd = fd;
    copyBounded(context->spec, sizeof(context->spec), spec);
    if (formerSource != NULL)
        DeregisterEventSource(formerSource);
    if (formerFd != -1)
        _close(formerFd);
    return 1;
}

// Changes only what is given: a NULL spec or name, a negative level and a maxKB below -1 each keep
// the present value. A NULL context means the default, which is opened if it is not valid yet.
zembraContext* zembraConfigure(zembraContext* context, const char* spec, const char* name, int maxKB,
                               int level)
{
    if (context == NULL) {
        context = zembraDefaultContext();
        if (!zembraIsValid(context))
            return zembraOpen(spec, name, maxKB, level);
    }
    if (!zembraIsValid(context))
        return NULL;

    char ownSpec[ZEMBRA_SPEC_SIZE];
    const bool keepDestination = spec == NULL;
    if (keepDestination) {
        // The lock is taken here, before the stored spec is copied, and held to the end, so that
        // no other thread can switch the destination in between.
        EnterCriticalSection(&context->lock);
        copyBounded(ownSpec, sizeof(ownSpec), context->spec);
        spec = ownSpec;
    }

    zembraDestination destination;
    zembraParseDestination(spec, &destination);
    const char* newName = name;
    // In "x.log?shared" the second part becomes the context name. For the event log that part is
    // the source name and must not. A name passed in wins over both.
    if (newName == NULL && !keepDestination && destination.sink != ZEMBRA_SINK_EVENTLOG &&
        destination.after[0] != '\0')
        newName = destination.after;

    if (!keepDestination)
        EnterCriticalSection(&context->lock);

    // An unchanged spec, compared without regard to case, keeps the open handle; a maxKB of 0 then
    // does not empty the file.
    if (destination.sink != context->sink || _strnicmp(spec, context->spec, ZEMBRA_SPEC_SIZE - 1) != 0) {
        if (!openDestination(context, &destination, spec, maxKB)) {
            LeaveCriticalSection(&context->lock);
            return NULL;
        }
    }
    // Level 9 is stored as 7, and -1 leaves the level as it is.
    if (level >= 0)
        context->level = level < kMaxLevel ? level : kMaxLevel;
    if (maxKB >= -1)
        context->maxKB = maxKB;
    // An empty name is a real value and clears the old one; only NULL keeps it.
    if (newName != NULL && strncmp(newName, context->name, ZEMBRA_NAME_SIZE) != 0)
        copyBounded(context->name, sizeof(context->name), newName);

    LeaveCriticalSection(&context->lock);
    return context;
}

void zembraClose(zembraContext* context)
{
    if (!zembraIsValid(context))
        return;
    EnterCriticalSection(&context->lock);
    if (!zembraIsValid(context)) {
        LeaveCriticalSection(&context->lock);
        return;
    }
    HANDLE formerSource = context->source;
    int formerFd = context->fd;
    // Invalidated before the handles are closed, so that from here on validity checks fail.
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&context->self), NULL);
    context->sink = ZEMBRA_SINK_OFF;
    context->source = NULL;
    context->fd = -1;
    if (formerSource != NULL)
        DeregisterEventSource(formerSource);
    if (formerFd != -1)
        _close(formerFd);
    LeaveCriticalSection(&context->lock);
    DeleteCriticalSection(&context->lock);

    // The default record is static and is reset, not freed. Its flag is released last, so whoever
    // claims it next finds initial values. Pointers to other contexts are dangling after this.
    if (context == zembraDefaultContext()) {
        resetRecord(context);
        InterlockedExchange(&defaultTaken, 0);
    } else {
        free(context);
    }
}

void zembraCloseDefault(void)
{
    zembraContext* context = zembraDefaultContext();
    if (zembraIsValid(context))
        zembraClose(context);
}

// Gives 1 when records have no destination of their own, 0 when they have one, and -1 for an
// invalid context, so the result is not a plain truth value.
int zembraIsOff(zembraContext* context)
{
    if (context == NULL)
        context = zembraDefaultContext();
    if (!zembraIsValid(context))
        return -1;
    return context->sink == ZEMBRA_SINK_OFF ? 1 : 0;
}
