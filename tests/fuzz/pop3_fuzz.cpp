// libFuzzer target, built natively: a POP3 server's replies as the poll reads them, line by line
// in reads of any size: the status of each, the message count of a STAT reply, and the APOP
// time stamp of the greeting.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "agent/conn/conn_clock.h"
#include "agent/conn/connection.h"
#include "agent/pop3/pop3_session.h"
#include "agent/pop3/pop3_text.h"
#include "tests/fuzz/fuzz_source.h"

// What the platform parts would supply.
extern "C" {
uint32_t emq_conn_clock(void) { return 0; }
// The reply reader never encodes: the connection's base64 writers only need to link.
int emq_base64_encode(char*, int, const void*, int) { return -1; }
int emq_base64_encode_str(char*, int, const char*) { return -1; }
}

namespace {

const ConnDriver kSourceDriver[1] = {{fuzz_no_close, fuzz_source_read, fuzz_sink_write, nullptr}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 20000) return 0;
    FuzzSource source = {data + 1, size - 1, 0, (size_t)(data[0] & 0x7f) + 1, ""};
    Connection conn;
    emq_conn_init(&conn);
    conn.driver = kSourceDriver;
    conn.handle = reinterpret_cast<intptr_t>(&source);
    conn.mode = CONN_SOCKET;

    bool greeting = true;
    for (int k = 0; k < 1000; ++k) {
        char* text = nullptr;
        int status = emq_pop3_command(&conn, &text, (data[0] & 0x80) ? "STAT\r\n" : nullptr);
        if (status < 0) {
            if (text) __builtin_trap();
            break;
        }
        if (!text || text < conn.in || text >= conn.in + conn.inCap) __builtin_trap();
        if (greeting) {
            free(emq_pop3_apop_timestamp(text));
            greeting = false;
        }
        if (status == 0 && emq_pop3_message_count(text) < 0) __builtin_trap();
    }
    emq_conn_close(&conn);
    return 0;
}
