/*
 * Answers a CRAM-MD5 challenge with the user name and the HMAC-MD5 of the decoded challenge, keyed
 * with the password. The pending AUTH command goes out without an initial response, and a reply
 * that is no continuation ends the exchange early. Otherwise the answer, or "*" to cancel, is sent
 * and emq_auth_finish reads the closing reply.
 */
#include <stdlib.h>
#include <string.h>

#include "agent/auth/auth_exchange.h"
#include "agent/auth/auth_mechanisms.h"
#include "agent/auth/hex.h"
#include "agent/auth/hmac_md5.h"
#include "agent/auth/wipe.h"
#include "agent/smtp/credentials.h"

namespace {

// "<user> <32 hex digits>" as base64; "*" when it cannot be made. A response too long for the
// output buffer leaves the line empty.
void put_response(Connection* conn, const SmtpCredentials* credentials, const char* challenge, int length) {
    size_t userLength = strlen(credentials->user);
    // The blank, 32 digits and NUL take 34 bytes: a 5-character user needs 39, of which 38 are
    // encoded.
    size_t size = userLength + 34;
    char* response = static_cast<char*>(malloc(size));
    if (!response) {
        emq_conn_putc(conn, '*');
        return;
    }
    HmacMd5Key key;
    unsigned char digest[16];
    emq_hmac_md5_key(&key, credentials->pass);
    emq_hmac_md5(digest, &key, challenge, length);
    memcpy(response, credentials->user, userLength);
    response[userLength] = ' ';
    emq_hex_digest(response + userLength + 1, digest);
    if (size - 1 <= 0x7fffffff) emq_conn_base64(conn, response, static_cast<int>(size - 1));
    emq_wipe(&key, sizeof key);
    emq_wipe(digest, sizeof digest);
    emq_wipe(response, size);
    free(response);
}

}  // namespace

int emq_auth_cram_md5(const char* prefix, Connection* conn, SmtpCredentials* credentials) {
    if (!credentials || !credentials->user || !credentials->pass) {
        // Nothing has been sent yet, so emptying the buffer is enough to withdraw the AUTH
        // command.
        conn->outUsed = 0;
        return AUTH_UNUSABLE;
    }
    if (emq_auth_send_line(conn) != AUTH_DONE) return AUTH_IO_FAILED;

    char* data = nullptr;
    int reply = emq_auth_expect(prefix, conn, &data);
    if (reply >= 0) return reply;

    int length = emq_auth_decode_challenge(data);
    // Zero is a valid length here: an empty challenge still gets a digest.
    if (length < 0)
        emq_conn_putc(conn, '*');
    else
        put_response(conn, credentials, data, length);
    if (emq_auth_send_line(conn) != AUTH_DONE) return AUTH_IO_FAILED;
    return emq_auth_finish(prefix, conn);
}
