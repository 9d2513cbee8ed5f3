// The steps the client mechanisms share: items as base64 (or "*"), lines sent at once, and the
// server's last word after the final item.
#pragma once

#include "agent/conn/connection.h"

#ifdef __cplusplus
extern "C" {
#endif

// Largest decoded server challenge.
enum { AUTH_CHALLENGE_MAX = 32767 };

// Appends the base64 of the bytes, or "*" when there are none or they do not fit.
void emq_auth_put_item(Connection* conn, const void* data, int length);
// The same for the bytes of a text before its NUL; a missing text gives "*".
void emq_auth_put_item_str(Connection* conn, const char* text);

// Ends the pending line with CR LF and sends everything: 0, or AUTH_IO_FAILED.
int emq_auth_send_line(Connection* conn);

// After the last item: a final reply gives AUTH_DONE; a further continuation is cancelled
// with "*" and the reply to that read (AUTH_DONE); any failure AUTH_IO_FAILED.
int emq_auth_finish(const char* prefix, Connection* conn);

// Decodes the server's base64 data in place, at most AUTH_CHALLENGE_MAX bytes: the byte
// count, or -1.
int emq_auth_decode_challenge(char* text);

#ifdef __cplusplus
}
#endif
