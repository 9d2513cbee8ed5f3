// zembra: the in-house diagnostic trace library.
// A trace context is one destination (event log, file, shared file, debugger) with a threshold.
#pragma once

#include <windows.h>
#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum zembraSink {
    ZEMBRA_SINK_OFF = 0,
    ZEMBRA_SINK_EVENTLOG = 1,
    ZEMBRA_SINK_FILE = 2,
    ZEMBRA_SINK_SHARED_FILE = 3,
    ZEMBRA_SINK_DEBUGGER = 4,
};

enum { ZEMBRA_NAME_SIZE = 32, ZEMBRA_SPEC_SIZE = 300, ZEMBRA_SPEC_PATH_MAX = 275 };

typedef struct zembraContext {
    int32_t level;                 // threshold 0..7
    HANDLE source;                 // event source of the event-log sink, else NULL
    int32_t fd;                    // CRT descriptor of the file sinks, else -1
    int32_t maxKB;                 // size cap in KB; 0 and -1: no cap
    int32_t sink;                  // zembraSink
    char name[ZEMBRA_NAME_SIZE];
    char spec[ZEMBRA_SPEC_SIZE];
    uint32_t langId;               // 1033, or 0 once a text was only found in the neutral language
    struct zembraContext* self;    // own address while valid
    CRITICAL_SECTION lock;
} zembraContext;

// The context the service library and the agent's COM module trace through; NULL = default context.
extern zembraContext* svkt_trace;

typedef struct zembraLevel {
    char letter;
    int32_t threshold;
    uint16_t eventType;
    uint32_t eventId;
} zembraLevel;

enum { ZEMBRA_LEVEL_COUNT = 11 };
extern const zembraLevel zembraLevels[ZEMBRA_LEVEL_COUNT];

// Contexts and destinations.
zembraContext* zembraOpen(const char* spec, const char* name, int maxKB, int level);
zembraContext* zembraConfigure(zembraContext* context, const char* spec, const char* name, int maxKB, int level);
void zembraClose(zembraContext* context);
void zembraCloseDefault(void);
int zembraIsOff(zembraContext* context); // NULL asks about the default context
int zembraSourceExists(const char* sourceName);
int zembraRegisterSource(const char* sourceName, const char* messageFile);
int zembraDeleteSource(const char* sourceName);

// Record writer.
void zembraWrite(int level, zembraContext* context, const char* prefix, const char* format, va_list args);
void zembraFatal(zembraContext* context, const char* prefix, const char* format, ...);
void zembraError(zembraContext* context, const char* prefix, const char* format, ...);
void zembraWarning(zembraContext* context, const char* prefix, const char* format, ...);
void zembraMessage(zembraContext* context, const char* prefix, const char* format, ...);
void zembraInfo(zembraContext* context, const char* prefix, const char* format, ...);
void zembraNotice(zembraContext* context, const char* prefix, const char* format, ...);
void zembraTrace(zembraContext* context, const char* prefix, const char* format, ...);
void zembraDebug(zembraContext* context, const char* prefix, const char* format, ...);
void zembraWriteAt(int level, zembraContext* context, const char* prefix, const char* format, ...);
void zembraBlankControls(char* buffer, int length);

// Error explanations.
// The system's text for `code`, trimmed, without terminator; `context` (NULL: the default context)
// gives the language. Insert arguments are never read and no buffer is allocated, whatever `flags` say.
int zembraSystemText(zembraContext* context, DWORD flags, DWORD code, char* buffer, int size);
int zembraFormat(char* buffer, int size, const char* format, ...);
const char* zembraWsaText(int code);
const char* zembraSspText(uint32_t status);
int zembraRasText(char* buffer, int size, uint32_t code);
const char* zembraErrnoText(int value);

#ifdef __cplusplus
}
#endif
