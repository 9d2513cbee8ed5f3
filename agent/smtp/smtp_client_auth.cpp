// The client's authentication step: the mechanisms of the client's table that the server
// announced, in table order, until one succeeds.
#include "agent/auth/auth_mechanisms.h"
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/text_lexers.h"

// The code of the final reply a handler left as the current line (continuation lines read).
static int final_reply_code(Connection* conn) {
    if (!conn->line && emq_conn_read_line(conn) < 0) return -1;
    for (;;) {
        const char* text = conn->line;
        int code = emq_lex_number(&text);
        if (code < 1 || code > 999) code = 0;
        if (code == 0 || *text != '-') return code;
        if (emq_conn_read_line(conn) < 0) return -1;
    }
}

int emq_smtp_auth(SmtpTransaction* transaction, Connection* conn) {
    if (!transaction || !conn) return -1;
    if (!emq_auth_mechanisms[0].bits) return 530;
    int result = -1;
    for (const AuthMechanism* row = emq_auth_mechanisms; row->bits; row++) {
        if (!(row->bits & transaction->far.mechanisms)) continue;
        if (emq_conn_printf(conn, "AUTH %s", row->name) < 0) return -1;
        int handled = row->handler("334 ", conn, &transaction->credentials);
        if (handled == AUTH_DONE) {
            result = final_reply_code(conn);
            if (result >= 200 && result <= 299) break;
        } else if (handled == AUTH_UNUSABLE) {
            result = 530;
        } else {
            return -1;
        }
    }
    return (result == -1 || result == 530) ? 530 : result;
}
