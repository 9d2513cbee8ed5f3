#include "agent/auth/auth_exchange.h"
#include "agent/auth/auth_mechanisms.h"
#include "agent/smtp/credentials.h"

int emq_auth_login(const char* prefix, Connection* conn, SmtpCredentials* credentials) {
    if (!credentials || !credentials->user || !credentials->pass) {
        conn->outUsed = 0;
        return AUTH_UNUSABLE;
    }
    // The user name rides on the AUTH line as the initial response.
    emq_conn_putc(conn, ' ');
    emq_auth_put_item_str(conn, credentials->user);
    if (emq_auth_send_line(conn) != AUTH_DONE) return AUTH_IO_FAILED;

    int reply = emq_auth_expect(prefix, conn, nullptr);
    if (reply >= 0) return reply;  // accepted, refused or failed before the password

    emq_auth_put_item_str(conn, credentials->pass);
    if (emq_auth_send_line(conn) != AUTH_DONE) return AUTH_IO_FAILED;
    return emq_auth_finish(prefix, conn);
}
