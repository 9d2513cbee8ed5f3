/*
 * Plain text steps that delivery uses to walk host lists, find reply lines, build split-file names
 * and thin out exchanger arrays. The functions keep no state between calls: a list walk lives in
 * the caller's cursor, and results go into the caller's buffers or point into the connection's
 * own.
 */
#include "agent/delivery/delivery_text.h"

#include <stdio.h>
#include <string.h>

#include "agent/conn/connection.h"
#include "agent/delivery/delivery.h"
#include "agent/dns/mx_lookup.h"

namespace {

const size_t kBaseNameLimit = 48;   // a base name must be shorter than this

bool is_separator(char c)
{
    // strchr also matches the terminating NUL, so without the first test the skipping loop would
    // run past the end of the list.
    return c != '\0' && strchr(EMQ_HOST_SEPARATORS, c) != nullptr;
}

}  // namespace

size_t emq_next_host_item(const char** cursor, char* item, size_t size)
{
    if (item && size) item[0] = '\0';
    if (!cursor || !*cursor || !item || size == 0) return 0;
    const char* p = *cursor;
    while (is_separator(*p)) p++;
    const char* start = p;
    while (*p && !is_separator(*p)) p++;
    size_t length = static_cast<size_t>(p - start);
    // With size 4, "abcdef" yields "abc" and 3, yet the cursor moves behind the whole item, so the
    // cut rest is not taken as another host.
    size_t copied = length < size ? length : size - 1;
    memcpy(item, start, copied);
    item[copied] = '\0';
    *cursor = p;
    return copied;
}

int emq_first_line_length(const char* text, size_t limit)
{
    if (!text) return 0;
    size_t n = 0;
    while (n < limit && text[n] && text[n] != '\r' && text[n] != '\n') n++;
    return static_cast<int>(n);
}

int emq_report_line(const Connection* conn, const char** text)
{
    *text = "";
    if (!conn || conn->outCap <= 0) return 0;
    // The client leaves its report pending; the interpreter's last reply has been flushed, but
    // its bytes still lead the buffer, NUL-terminated by the flush.
    size_t limit = conn->outUsed > 0 ? static_cast<size_t>(conn->outUsed)
                                     : static_cast<size_t>(conn->outCap);
    *text = conn->out;
    // The text is not copied, so it must be used before the buffer is written again.
    return emq_first_line_length(conn->out, limit);
}

int emq_split_base_name(wchar_t* out, size_t size, const wchar_t* baseName, unsigned n)
{
    if (!out || size == 0) return 0;
    wchar_t suffix[16];
    swprintf(suffix, sizeof suffix / sizeof suffix[0], L"-%u", n);
    size_t baseLength = baseName ? wcslen(baseName) : 0;
    size_t length = baseLength + wcslen(suffix);
    size_t keep = length < size ? length : size - 1;
    size_t fromBase = keep < baseLength ? keep : baseLength;
    if (fromBase) wmemcpy(out, baseName, fromBase);
    wmemcpy(out + fromBase, suffix, keep - fromBase);
    out[keep] = L'\0';
    // Judged on the uncut length: a 45-character base fits with "-7" (47) but not with "-10" (48).
    return length < kBaseNameLimit && length < size;
}

int emq_drop_null_exchangers(MxHost* hosts, int count)
{
    if (!hosts || count <= 0) return 0;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (!hosts[i].hostName[0]) continue;
        // Later entries slide down in place; slots past the returned count keep old contents.
        if (kept != i) hosts[kept] = hosts[i];
        kept++;
    }
    return kept;
}
