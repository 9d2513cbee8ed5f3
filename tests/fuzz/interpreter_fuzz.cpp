// libFuzzer target, built natively (not for Windows): a queue file replayed through the command
// interpreter, and when it reaches DATA, the message delivered by the client to a file peer.
// The byte-transforming code needs no platform header, so it builds here as it is.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "agent/auth/auth_mechanisms.h"
#include "agent/auth/base64.h"
#include "agent/conn/conn_clock.h"
#include "agent/conn/data_copy.h"
#include "agent/conn/header_tap.h"
#include "agent/conn/transports.h"
#include "agent/smtp/interpreter.h"
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/text_lexers.h"

// What the platform parts would supply.
extern "C" {
uint32_t emq_conn_clock(void) { return 0; }
static int no_close(Connection* conn) { conn->mode = CONN_CLOSED; return 0; }
static int no_read(Connection* conn, char*, int) { conn->status |= CONN_EOF; return -1; }
static int no_write(Connection* conn, const char*, int) { conn->status |= CONN_WRITE_ERROR; return -1; }
const ConnDriver emq_tcp_driver[1] = {{no_close, no_read, no_write, nullptr}};
const AuthMechanism emq_auth_mechanisms[] = {{0, 0, "", nullptr}};
// The interpreter and the client never encode: the connection's base64 writers only need to link.
int emq_base64_encode(char*, int, const void*, int) { return -1; }
int emq_base64_encode_str(char*, int, const char*) { return -1; }
}

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t chunk;
    std::string written;
};

Source* source_of(Connection* conn) { return reinterpret_cast<Source*>(static_cast<intptr_t>(conn->handle)); }

int source_read(Connection* conn, char* buffer, int size) {
    Source* s = source_of(conn);
    conn->status &= ~(uint32_t)(CONN_EOF | CONN_READ_ERROR);
    size_t n = s->size - s->at;
    if (n > s->chunk) n = s->chunk;
    if (n > (size_t)size) n = (size_t)size;
    if (n == 0) {
        conn->status |= CONN_EOF;
        return 0;
    }
    memcpy(buffer, s->data + s->at, n);
    s->at += n;
    return (int)n;
}

int sink_write(Connection* conn, const char* data, int size) {
    Source* s = source_of(conn);
    conn->status &= ~(uint32_t)CONN_WRITE_ERROR;
    if (s->written.size() < (1u << 20)) s->written.append(data, (size_t)size);
    return size;
}

// A file peer: every read is answered with the same accepting line.
int canned_read(Connection* conn, char* buffer, int size) {
    static const char kReply[] = "250 ok\r\n";
    conn->status &= ~(uint32_t)(CONN_EOF | CONN_READ_ERROR);
    int n = (int)sizeof kReply - 1;
    if (n > size) n = size;
    memcpy(buffer, kReply, (size_t)n);
    return n;
}

const ConnDriver kSourceDriver[1] = {{no_close, source_read, sink_write, nullptr}};
const ConnDriver kPeerDriver[1] = {{no_close, canned_read, sink_write, nullptr}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Source file = {data + 1, size - 1, 0, (size_t)(data[0] & 0x7f) + 1, ""};
    uint32_t stopMask = (data[0] & 0x80) ? 0x80000000u : 0;

    Connection conn;
    emq_conn_init(&conn);
    conn.driver = kSourceDriver;
    conn.handle = reinterpret_cast<intptr_t>(&file);
    conn.mode = CONN_FILE_READ;
    HeaderTap open, close, from;
    char captured[128] = "";
    emq_tap_init(&open);
    open.capacity = 0;
    open.zonesSet = TAP_ZONE_HEADER;
    open.zonesCleared = TAP_ZONE_BODY;
    open.next = &close;
    emq_tap_init(&close);
    close.key = "\r\n\r\n";
    close.capacity = 0;
    close.zoneMask = TAP_ZONE_HEADER;
    close.zonesSet = TAP_ZONE_BODY;
    close.zonesCleared = TAP_ZONE_HEADER;
    close.next = &from;
    emq_tap_init(&from);
    from.key = "\r\nFrom:";
    from.zoneMask = TAP_ZONE_HEADER;
    from.buffer = captured;
    from.capacity = sizeof captured;
    conn.inputTaps = &open;

    SmtpTransaction tx;
    emq_smtp_init(&tx);
    tx.allowed = SMTP_MASK_QUEUE_FILE;
    tx.agentName = emq_strdup("Post.Rider");
    tx.near.capabilities = PARAM_ALL;
    int result = emq_smtp_replay(&tx, &conn, stopMask, nullptr);
    if (strlen(captured) >= sizeof captured) __builtin_trap();
    if (result == SMTP_SERVE_DATA) {
        Source sink = {nullptr, 0, 0, 1, ""};
        Connection peer;
        emq_conn_init(&peer);
        peer.driver = kPeerDriver;
        peer.handle = reinterpret_cast<intptr_t>(&sink);
        peer.mode = CONN_FILE_WRITE;
        tx.far.capabilities = PARAM_ALL;
        emq_smtp_send(&tx, &peer, &conn, SMTP_SEND_TO_FILE);
    }
    emq_smtp_free(&tx);
    return 0;
}
