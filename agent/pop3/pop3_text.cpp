/*
 * Handles the text of a mail retrieval: the time stamp in a greeting, the count in a STAT reply
 * and the recipient named in a receipt's log line. For the recipient, emq_pop3_taps_init chains
 * four taps, emq_pop3_receive hangs them on the file's output during the copy, and
 * emq_pop3_original_recipient reads the captured text afterwards. The taps point at one another
 * inside their struct, so it must not be moved or copied in between.
 */
#include "agent/pop3/pop3_text.h"

#include <stdlib.h>
#include <string.h>

#include "agent/queue/activity_line.h"
#include "agent/smtp/text_lexers.h"

namespace {

const char* skip_blanks(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    return text;
}

void zone_marker(HeaderTap* tap, const char* key, uint32_t mask, uint32_t set, uint32_t cleared)
{
    emq_tap_init(tap);
    tap->key = key;
    tap->zoneMask = mask;
    tap->zonesSet = set;
    tap->zonesCleared = cleared;
    tap->buffer = nullptr;
    tap->capacity = 0;
}

void body_capture(HeaderTap* tap, const char* key)
{
    emq_tap_init(tap);
    tap->key = key;
    tap->zoneMask = TAP_ZONE_BODY;
}

}  // namespace

char* emq_pop3_apop_timestamp(const char* greeting)
{
    const char* start = greeting ? strchr(greeting, '<') : nullptr;
    if (!start) return nullptr;
    const char* close = strchr(start, '>');
    // Both brackets are kept: "<1.2@h> ready" gives 6 + 1 = 7 characters, "<1.2@h>".
    size_t length = close ? static_cast<size_t>(close - start) + 1 : strlen(start);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (!copy) return nullptr;
    memcpy(copy, start, length);
    copy[length] = '\0';
    return copy;
}

void emq_pop3_taps_init(Pop3ReceiptTaps* taps)
{
    zone_marker(&taps->header, "", 0, TAP_ZONE_HEADER, TAP_ZONE_BODY);
    zone_marker(&taps->body, "\r\n\r\n", TAP_ZONE_HEADER, TAP_ZONE_BODY, TAP_ZONE_HEADER);
    // Matches both Final-Recipient and Original-Recipient.
    body_capture(&taps->finalRecipient, "inal-Recipient:");
    body_capture(&taps->to, "\r\nTo:");
    taps->header.next = &taps->body;
    taps->body.next = &taps->finalRecipient;
    taps->finalRecipient.next = &taps->to;
    taps->to.next = nullptr;
}

const char* emq_pop3_original_recipient(Pop3ReceiptTaps* taps)
{
    // A completed recipient field outranks To:, even when it is empty: the receipt then gets no
    // suffix.
    if (taps->finalRecipient.state == TAP_DONE) {
        const char* text = taps->finalRecipient.buffer;
        if (!text || !*text) return nullptr;
        // "rfc822; user@example" names the address type first.
        const char* semicolon = strchr(text, ';');
        return skip_blanks(semicolon ? semicolon + 1 : text);
    }
    if (taps->to.state == TAP_DONE && taps->to.buffer) {
        // Edits the buffer in place; a To: value without '@' becomes empty and so yields none.
        emq_bare_address(taps->to.buffer);
        return taps->to.buffer[0] ? taps->to.buffer : nullptr;
    }
    return nullptr;
}

int emq_pop3_message_count(const char* text)
{
    // The first character must be a digit, so a sign or a leading blank gives 0.
    if (!text || *text < '0' || *text > '9') return 0;
    const char* cursor = text;
    int count = emq_lex_number(&cursor);
    return count > 0 ? count : 0;
}
