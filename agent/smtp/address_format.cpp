// Writes MAIL FROM and RCPT TO commands back from address nodes.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "agent/conn/connection.h"
#include "agent/smtp/address.h"
#include "agent/smtp/param_bits.h"

namespace {

// Appends to a bounded buffer; remembers when something did not fit.
struct Writer {
    // `used` leaves out the terminator; the next text is written over it.
    char* buffer;
    int room;
    int used;
    bool failed;

    // The format is argument 2 because the implicit `this` counts as argument 1.
    void add(const char* format, ...) EMQ_CONN_PRINTF(2, 3) {
        // After one failure nothing more is added, so a short later parameter cannot follow a gap.
        if (failed) return;
        va_list args;
        va_start(args, format);
        int free = room - used;
        int length = free > 0 ? vsnprintf(buffer + used, (size_t)free, format, args) : -1;
        va_end(args);
        // vsnprintf returns the length it needed. A result equal to the free space means the
        // terminator cut off the last character: 10 characters need 11 bytes.
        if (length < 0 || length >= free) {
            failed = true;
            return;
        }
        used += length;
    }
};

}  // namespace

int emq_smtp_format_address(char* buffer, int room, const AddressNode* node,
                            const EnvelopeParams* params, int kind, uint32_t capabilities) {
    if (kind != ADDRESS_MAIL && kind != ADDRESS_RCPT) return 0;
    if (!node || !buffer || room <= 0) return -1;
    uint32_t bits = node->flags & capabilities;
    Writer out = {buffer, room, 0, false};
    // The null sender has an empty domain, so the '@' is dropped and the path comes out as "<>".
    out.add("%s:<%s%s%s>", kind == ADDRESS_MAIL ? "MAIL FROM" : "RCPT TO", node->local,
            node->domain[0] ? "@" : "", node->domain);
    if (bits & PARAM_8BITMIME)
        out.add(" BODY=%s", (bits & PARAM_BODY_8BITMIME) ? "8BITMIME" : (bits & PARAM_BODY_7BIT) ? "7BIT" : "8BIT");
    // SIZE, ENVID and TRANSID live in `params`; a caller that passes NULL, as for RCPT, gets none
    // of them.
    if ((bits & PARAM_SIZE) && params && params->size > 0) out.add(" SIZE=%ld", (long)params->size);
    if (bits & PARAM_RET_ANY) out.add(" RET=%s", (bits & PARAM_RET_FULL) ? "FULL" : "HDRS");
    if (bits & PARAM_NOTIFY_ANY) {
        if (bits & PARAM_NOTIFY_NEVER) {
            out.add(" NOTIFY=NEVER");
        } else {
            // The first word found brings the keyword, later ones a comma: failure and success
            // together give " NOTIFY=FAILURE,SUCCESS".
            const char* separator = " NOTIFY=";
            static const struct { uint32_t bit; const char* word; } kOrder[] = {
                {PARAM_NOTIFY_FAILURE, "FAILURE"}, {PARAM_NOTIFY_DELAY, "DELAY"}, {PARAM_NOTIFY_SUCCESS, "SUCCESS"}};
            for (const auto& row : kOrder) {
                if (!(bits & row.bit)) continue;
                out.add("%s%s", separator, row.word);
                separator = ",";
            }
        }
    }
    if ((bits & PARAM_ENVID) && params && params->envid) out.add(" ENVID=%s", params->envid);
    if ((bits & PARAM_TRANSID) && params && params->transid) out.add(" TRANSID=<%s>", params->transid);
    // AUTH and ORCPT share the node's `extra` text; the kind of address decides which of the two
    // the parser stored there.
    if (bits & PARAM_AUTH) out.add(" AUTH=%s", node->extra);
    if (bits & PARAM_ORCPT) out.add(" ORCPT=%s", node->extra);
    // The caller adds CR LF.
    if (out.failed || out.used + 2 > room) return -1;
    // At most room - 2, which leaves space for CR LF: with a room of 100, 98 characters pass and
    // 99 are refused.
    return out.used;
}
