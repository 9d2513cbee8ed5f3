// One trace record: built in a fixed buffer, then stamped and delivered by its sink.
#pragma once

#include "tracelog/directives.h"
#include "tracelog/zembra.h"

enum {
    ZEMBRA_RECORD_SIZE = 4096,
    ZEMBRA_RECORD_LIMIT = 4072, // the text's bound; the final CR LF may pass it
    ZEMBRA_STAMP_WIDTH = 24,    // kept free at the start for the time stamp
};

typedef struct zembraRecord {
    char text[ZEMBRA_RECORD_SIZE];
    int length; // up to and including the final CR LF
} zembraRecord;

typedef struct zembraRecordParts {
    int level;
    const zembraDirectives* directives;
    int userColumnAsText; // 0 when the event's user identity stands for the user column
    const char* prefix;   // after its directives
    const char* message;  // the format after its directives
    zembraContext* context; // language of the system texts
} zembraRecordParts;

// Columns, prefix, message (with `args`), CR LF and explanation lines, each as far as it fits.
void zembraBuildRecord(zembraRecord* record, const zembraRecordParts* parts, va_list args);

// Appends the explanation lines the directives ask for, in the order errno, Win32, Winsock,
// security package, remote access.
void zembraAppendExplanations(zembraRecord* record, const zembraDirectives* directives,
                              zembraContext* context);

// Writes the local time into the first 24 bytes and makes the record one line.
void zembraStampRecord(zembraRecord* record);
