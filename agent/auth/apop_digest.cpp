/*
 * Hashes the time stamp followed directly by the password with MD5 and appends the user name, a
 * blank and the hex digest to the connection's output; ending and sending that line is left to the
 * caller.
 */
#include <string.h>

#include "agent/auth/auth_mechanisms.h"
#include "agent/auth/hex.h"
#include "agent/auth/md5.h"
#include "agent/auth/wipe.h"
#include "agent/conn/connection.h"
#include "agent/smtp/credentials.h"

namespace {

enum { kMaxDigestInput = 304 };

}  // namespace

int emq_apop_digest(const char* timestamp, Connection* conn, const SmtpCredentials* credentials) {
    if (!timestamp || !credentials || !credentials->user || !credentials->pass) return AUTH_IO_FAILED;
    size_t stampLength = strlen(timestamp), passLength = strlen(credentials->pass);
    // Testing the stamp first keeps the subtraction from wrapping; a 300-character stamp leaves
    // room for 4 password characters.
    if (stampLength > kMaxDigestInput || passLength > kMaxDigestInput - stampLength) return AUTH_IO_FAILED;

    Md5Context context;
    unsigned char digest[16];
    char hex[33];
    emq_md5_init(&context);
    emq_md5_update(&context, timestamp, static_cast<uint32_t>(stampLength));
    emq_md5_update(&context, credentials->pass, static_cast<uint32_t>(passLength));
    emq_md5_final(digest, &context);
    emq_hex_digest(hex, digest);
    int written = emq_conn_printf(conn, "%s %s", credentials->user, hex);
    // emq_md5_final has already cleared the context, so the digest and its hex form are what
    // remains to wipe.
    emq_wipe(digest, sizeof digest);
    emq_wipe(hex, sizeof hex);
    return written < 0 ? AUTH_IO_FAILED : AUTH_DONE;
}
