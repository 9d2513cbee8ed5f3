// Splitting of a destination text ("path*name", "path?name", "?name", "machine|source").
#pragma once

#include "tracelog/zembra.h"

enum { ZEMBRA_SOURCE_NAME_MAX = 200 };

typedef struct zembraDestination {
    int32_t sink;                              // zembraSink
    char before[ZEMBRA_SPEC_PATH_MAX + 1];     // file path or machine name, cut to 275 characters
    const char* after;                         // points into the text: context name or event source
} zembraDestination;

// Fills `out` from `spec` (not NULL). `out->after` stays valid as long as `spec` does.
void zembraParseDestination(const char* spec, zembraDestination* out);
