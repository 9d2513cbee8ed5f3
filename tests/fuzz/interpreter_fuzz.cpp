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
#include "tests/fuzz/fuzz_source.h"

// What the platform parts would supply.
extern "C" {
uint32_t emq_conn_clock(void) { return 0; }
static int no_read(Connection* conn, char*, int) { conn->status |= CONN_EOF; return -1; }
static int no_write(Connection* conn, const char*, int) { conn->status |= CONN_WRITE_ERROR; return -1; }
const ConnDriver emq_tcp_driver[1] = {{fuzz_no_close, no_read, no_write, nullptr}};
const AuthMechanism emq_auth_mechanisms[] = {{0, 0, "", nullptr}};
// The interpreter and the client never encode: the connection's base64 writers only need to link.
int emq_base64_encode(char*, int, const void*, int) { return -1; }
int emq_base64_encode_str(char*, int, const char*) { return -1; }
}

namespace {

// A file peer: every read is answered with the same accepting line.
int canned_read(Connection* conn, char* buffer, int size) {
    static const char kReply[] = "250 ok\r\n";
    conn->status &= ~(uint32_t)(CONN_EOF | CONN_READ_ERROR);
    int n = (int)sizeof kReply - 1;
    if (n > size) n = size;
    memcpy(buffer, kReply, (size_t)n);
    return n;
}

const ConnDriver kSourceDriver[1] = {{fuzz_no_close, fuzz_source_read, fuzz_sink_write, nullptr}};
const ConnDriver kPeerDriver[1] = {{fuzz_no_close, canned_read, fuzz_sink_write, nullptr}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzSource file = {data + 1, size - 1, 0, (size_t)(data[0] & 0x7f) + 1, ""};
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
        FuzzSource sink = {nullptr, 0, 0, 1, ""};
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
