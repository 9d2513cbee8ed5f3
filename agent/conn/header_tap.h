// Header taps: small matchers fed with every block a connection reads or writes. A chain of
// taps follows the message's zones (header, body) and captures the text behind a key.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TAP_SEARCHING = 0,
    TAP_DONE = 1,
    TAP_CAPTURING = 2,
};

enum {
    TAP_ZONE_HEADER = 2,
    TAP_ZONE_BODY = 4,
    TAP_OWN_BUFFER_SIZE = 128,
};

typedef struct HeaderTap {
    struct HeaderTap* next;
    const char* key;          // matched without regard to case; may be empty
    uint32_t zoneMask;        // searches only in these zones (0: always)
    uint32_t zonesSet;        // zone change applied for the taps after this one once it matched
    uint32_t zonesCleared;
    uint32_t state;           // TAP_SEARCHING, TAP_CAPTURING, TAP_DONE
    uint32_t count;           // key bytes matched while searching, bytes captured while capturing
    char* buffer;             // capture buffer (kept NUL-terminated), or none
    uint32_t capacity;        // size of `buffer`; 0 for a tap that only marks a zone
    char own[TAP_OWN_BUFFER_SIZE];
} HeaderTap;

// All zero, capturing into its own 128-byte buffer (empty text).
void emq_tap_init(HeaderTap* tap);

// Feeds a block to the chain starting at `tap`; `zone` is 0 for callers.
void emq_tap_feed(HeaderTap* tap, uint32_t zone, const char* data, int length);

// Searches the key in the block: the bytes up to and including the key's end once the key
// is complete (the tap then captures from the rest of the block), else -1.
int emq_tap_match(HeaderTap* tap, const char* data, int length);

#ifdef __cplusplus
}
#endif
