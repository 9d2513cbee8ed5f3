/*
 * Finds keys in a stream that arrives in arbitrary blocks and copies the text behind them up to
 * the line end. A tap moves from searching to capturing to done, and its `count` carries a
 * half-matched key or a half-captured line into the next block. Feeding walks the chain in order,
 * and a tap that has matched changes the zone seen by those after it, so their order matters.
 */
#include "agent/conn/header_tap.h"

#include <string.h>

static int lower(int c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

static uint32_t apply_zone_change(const HeaderTap* tap, uint32_t zone) {
    // Clearing comes first, so a bit named in both masks ends up set: zone 2 with 2 cleared and 4
    // set becomes 4.
    return (zone & ~tap->zonesCleared) | tap->zonesSet;
}

// Appends what fits; a line end or a full buffer ends the capture.
static void capture(HeaderTap* tap, const char* data, int length) {
    if (!tap->buffer || tap->capacity == 0) {
        tap->state = TAP_DONE;
        return;
    }
    // One byte is reserved for the NUL, so a 128-byte buffer holds 127 characters.
    uint32_t room = tap->capacity - 1 - tap->count;
    uint32_t take = (uint32_t)length < room ? (uint32_t)length : room;
    uint32_t i = 0;
    while (i < take && data[i] != '\r' && data[i] != '\n') i++;
    memcpy(tap->buffer + tap->count, data, i);
    tap->count += i;
    tap->buffer[tap->count] = 0;
    if (i < take || tap->count >= tap->capacity - 1) tap->state = TAP_DONE;
}

void emq_tap_init(HeaderTap* tap) {
    if (!tap) return;
    memset(tap, 0, sizeof *tap);
    // Points into the struct itself: a tap copied by value would still capture into the original.
    tap->buffer = tap->own;
    tap->capacity = TAP_OWN_BUFFER_SIZE;
}

// Length of the longest proper prefix of key[0..count) that is also its suffix.
static uint32_t border(const char* key, uint32_t count) {
    // Needs a count of at least 1, since 0 would wrap around. For `aa` the result is 1.
    for (uint32_t b = count - 1; b > 0; b--) {
        uint32_t i = 0;
        while (i < b && lower((unsigned char)key[i]) == lower((unsigned char)key[count - b + i])) i++;
        if (i == b) return b;
    }
    return 0;
}

static void key_complete(HeaderTap* tap, const char* rest, int restLength) {
    // From here `count` means captured bytes instead of matched key bytes.
    tap->count = 0;
    if (!tap->buffer || tap->capacity == 0) {
        tap->state = TAP_DONE;
        return;
    }
    tap->state = TAP_CAPTURING;
    tap->buffer[0] = 0;
    capture(tap, rest, restLength);
}

int emq_tap_match(HeaderTap* tap, const char* data, int length) {
    if (!tap) return -1;
    const char* key = tap->key ? tap->key : "";
    uint32_t keyLength = (uint32_t)strlen(key);
    if (keyLength == 0) {
        key_complete(tap, data, length);
        return 0;
    }
    if (!data || length <= 0) return -1;
    int i = 0;
    while (i < length) {
        if (tap->count == 0) {
            int first = lower((unsigned char)key[0]);
            while (i < length && lower((unsigned char)data[i]) != first) i++;
            if (i >= length) return -1;
            tap->count = 1;
            i++;
            if (tap->count == keyLength) break;
            continue;
        }
        uint32_t want = keyLength - tap->count;
        uint32_t have = (uint32_t)(length - i);
        uint32_t n = want < have ? want : have;
        uint32_t k = 0;
        while (k < n && lower((unsigned char)data[i + k]) == lower((unsigned char)key[tap->count + k])) k++;
        if (k == n) {
            tap->count += n;
            i += (int)n;
            // The block ended inside the key; `count` stays for the next one.
            if (tap->count < keyLength) return -1;
            break;
        }
        // Retries the same byte with a shorter prefix, because earlier bytes may be in a block
        // already gone. Key `aab` fed as `aa`, then `ab`: count 2 fails on `a`, falls back to 1,
        // then `ab` completes the key.
        tap->count = border(key, tap->count);
    }
    if (tap->count < keyLength) return -1;
    key_complete(tap, data + i, length - i);
    return i;
}

void emq_tap_feed(HeaderTap* tap, uint32_t zone, const char* data, int length) {
    for (; tap; tap = tap->next) {
        if (tap->state == TAP_DONE) {
            zone = apply_zone_change(tap, zone);
            continue;
        }
        if (tap->state == TAP_CAPTURING) {
            zone = apply_zone_change(tap, zone);
            capture(tap, data, length);
            continue;
        }
        if (tap->zoneMask != 0 && !(tap->zoneMask & zone)) continue;
        int matched = emq_tap_match(tap, data, length);
        if (matched < 0 || (tap->zonesSet == 0 && tap->zonesCleared == 0)) continue;
        // Splits the block at the zone change. For `Subject: a` CR LF CR LF `hello` and the key CR
        // LF CR LF, later taps get 14 bytes in the old zone here, and the loop goes on with
        // `hello` in the new one.
        emq_tap_feed(tap->next, zone, data, matched);
        zone = apply_zone_change(tap, zone);
        // Lets a key that begins with a line end match at the start of the new zone.
        emq_tap_feed(tap->next, zone, "\r\n", 2);
        if (matched >= length) return;
        data += matched;
        length -= matched;
    }
}
