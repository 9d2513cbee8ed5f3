/*
 * Carries the line-level steps of an authentication dialogue: telling a continuation from a final
 * reply, appending base64 items, sending the line and closing the exchange. Items gather in the
 * connection's output buffer until emq_auth_send_line adds the line end and flushes. The text
 * emq_auth_expect hands back points into the connection's current line, which is what lets a
 * challenge be decoded in place.
 */
#include "agent/auth/auth_exchange.h"

#include <string.h>

#include "agent/auth/auth_mechanisms.h"
#include "agent/auth/base64.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char* skip_blanks(char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

void put_cancel(Connection* conn) { emq_conn_putc(conn, '*'); }

}  // namespace

int emq_auth_expect(const char* prefix, Connection* conn, char** text) {
    if (emq_conn_read_line(conn) < 0 || !conn->line) return AUTH_IO_FAILED;
    if (!prefix) prefix = "";
    char* line = skip_blanks(conn->line);
    size_t i = 0;
    for (; prefix[i]; ++i) {
        // With the prefix "334 ", the line "334 abc" passes the loop and yields "abc", while "235
        // ok" differs at once and is final. The NUL of a short line never matches, so the scan
        // cannot run past it.
        if (line[i] == prefix[i]) continue;
        // A line that stops where the prefix wants a blank or control character ("334" for
        // "334 ") still continues.
        unsigned char wanted = static_cast<unsigned char>(prefix[i]);
        if (line[i] == '\0' && (wanted <= ' ' || wanted == 0x7f)) break;
        if (text) *text = line;
        return AUTH_DONE;
    }
    if (text) *text = skip_blanks(line + i);
    return -1;
}

void emq_auth_put_item(Connection* conn, const void* data, int length) {
    if (length <= 0 || !data || emq_conn_base64(conn, data, length) <= 0) put_cancel(conn);
}

void emq_auth_put_item_str(Connection* conn, const char* text) {
    if (!text || !*text || emq_conn_base64_str(conn, text) <= 0) put_cancel(conn);
}

int emq_auth_send_line(Connection* conn) {
    if (emq_conn_puts(conn, "\r\n") < 0) return AUTH_IO_FAILED;
    if (emq_conn_flush(conn, -1) < 0) return AUTH_IO_FAILED;
    return AUTH_DONE;
}

int emq_auth_finish(const char* prefix, Connection* conn) {
    int result = emq_auth_expect(prefix, conn, nullptr);
    if (result >= 0) return result;
    // No items are left to answer a further challenge, so it is cancelled, and the line read next
    // counts as final whatever it says.
    put_cancel(conn);
    if (emq_auth_send_line(conn) != AUTH_DONE) return AUTH_IO_FAILED;
    if (emq_conn_read_line(conn) < 0) return AUTH_IO_FAILED;
    return AUTH_DONE;
}

int emq_auth_decode_challenge(char* text) {
    size_t length = strlen(text);
    // In place the result never outgrows the text; its NUL needs one byte more.
    int capacity = length < AUTH_CHALLENGE_MAX ? static_cast<int>(length) + 1 : AUTH_CHALLENGE_MAX;
    return emq_base64_decode(text, capacity, text);
}
