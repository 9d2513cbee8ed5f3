/*
 * Runs the NTLM exchange: the negotiate message rides on the AUTH line, the server's challenge is
 * decoded inside the received line, and the authenticate message goes back before the closing
 * reply is read. One stack buffer holds both outgoing messages in turn.
 */
#include "agent/auth/auth_exchange.h"
#include "agent/auth/auth_mechanisms.h"
#include "agent/auth/ntlm.h"
#include "agent/auth/wipe.h"
#include "agent/smtp/credentials.h"

namespace {

enum { kMessageCapacity = 1024 };

const char kWorkstation[] = "gravlox";

}  // namespace

int emq_auth_ntlm(const char* prefix, Connection* conn, SmtpCredentials* credentials) {
    unsigned char message[kMessageCapacity];
    int length = emq_ntlm_negotiate(message, kMessageCapacity, kWorkstation, nullptr);
    emq_conn_putc(conn, ' ');
    emq_auth_put_item(conn, message, length);
    if (emq_auth_send_line(conn) != AUTH_DONE) return AUTH_IO_FAILED;

    char* data = nullptr;
    int reply = emq_auth_expect(prefix, conn, &data);
    if (reply >= 0) return reply;

    int challengeLength = emq_auth_decode_challenge(data);
    // Unlike in CRAM-MD5, an empty challenge is cancelled too, since the answer depends on bytes
    // inside it.
    if (challengeLength <= 0) {
        emq_conn_putc(conn, '*');
    } else {
        // Absent credentials count as empty strings rather than ending with AUTH_UNUSABLE.
        const char* user = credentials && credentials->user ? credentials->user : "";
        const char* pass = credentials && credentials->pass ? credentials->pass : "";
        length = emq_ntlm_authenticate(message, kMessageCapacity, reinterpret_cast<unsigned char*>(data),
                                       challengeLength, user, pass);
        // A length of -1 from a refused challenge turns into "*" here.
        emq_auth_put_item(conn, message, length);
        emq_wipe(message, sizeof message);
    }
    if (emq_auth_send_line(conn) != AUTH_DONE) return AUTH_IO_FAILED;
    return emq_auth_finish(prefix, conn);
}
