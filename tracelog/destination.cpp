/*
 * Splits a destination text at its first separator and derives the sink from that separator and
 * from whether any text stands before it.
 */
#include "tracelog/destination.h"

#include <string.h>

void zembraParseDestination(const char* spec, zembraDestination* out)
{
    size_t split = strcspn(spec, "?*|<>");
    char separator = spec[split];
    const size_t pathMax = ZEMBRA_SPEC_PATH_MAX;
    size_t kept = split < pathMax ? split : pathMax;
    // Only the copied path is cut; `after` is still taken from the full split position, so an
    // overlong path does not shift the name.
    memcpy(out->before, spec, kept);
    out->before[kept] = '\0';
    out->after = separator != '\0' ? spec + split + 1 : spec + split;

    switch (separator) {
    case '|':
    case '<':
    case '>':
        out->sink = ZEMBRA_SINK_EVENTLOG;
        break;
    case '?':
        out->sink = split == 0 ? ZEMBRA_SINK_DEBUGGER : ZEMBRA_SINK_SHARED_FILE;
        break;
    default: // no separator, or '*'
        out->sink = split == 0 ? ZEMBRA_SINK_OFF : ZEMBRA_SINK_FILE;
        if (split == 0)
            out->after = spec + split + strlen(spec + split); // an off destination has no name
        break;
    }
}
