// Reading SMTP replies, and recording what a server declares in its greeting and its
// HELO/EHLO replies.
#include <stdlib.h>
#include <string.h>

#include "agent/auth/auth_mechanisms.h"
#include "agent/conn/transports.h"
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/smtp_words.h"
#include "agent/smtp/text_lexers.h"

namespace {

// kGreeting stands for a call without a command, where the reply is one the server sends unasked.
// For kOther the reply is read but the transaction stays as it was.
enum CommandKind { kGreeting, kHelo, kEhlo, kOther };

CommandKind kind_of(const char* text) {
    uint32_t word = emq_lex_word4(&text);
    if (word == EMQ_WORD4('H', 'E', 'L', 'O')) return kHelo;
    if (word == EMQ_WORD4('E', 'H', 'L', 'O')) return kEhlo;
    return kOther;
}

// The mechanisms of an AUTH line: every word the client's table knows adds its row's bits.
void capture_mechanisms(SmtpSideInfo* far, const char* text) {
    // For "250-AUTH=LOGIN NTLM" the text arrives as "=LOGIN NTLM", since the keyword reader stops
    // at '='. A word missing from the keyword table yields -1, with the cursor already past it, so
    // the loop moves on.
    for (;;) {
        while (emq_is_blank(*text) || *text == '=' || *text == ',') text++;
        if (!*text) return;
        int keyword = emq_smtp_keyword(&text);
        if (keyword == 0) {
            text++;   // a character that begins no word
            continue;
        }
        for (const AuthMechanism* row = emq_auth_mechanisms; row->bits; row++)
            if ((int)row->keywordId == keyword) far->mechanisms |= row->bits;
    }
}

void capture_extension(SmtpSideInfo* far, const char* line, const char* text) {
    switch (emq_smtp_keyword(&text)) {
    case KW_AUTH:
        far->capabilities |= PARAM_AUTH;
        capture_mechanisms(far, text);
        // Mechanism bits of several AUTH lines add up, but the text kept is the first such line,
        // reply code included.
        if (!far->authLine) far->authLine = emq_strdup(line);
        break;
    case KW_ETRN: far->capabilities |= PARAM_ETRN; break;
    case KW_DSN: far->capabilities |= PARAM_DSN; break;
    case KW_SIZE: {
        far->capabilities |= PARAM_SIZE;
        int size = emq_lex_number(&text);
        // SIZE without a number lexes as -2 and a value of 2^31 or more as -1; both are stored as
        // 0, meaning no limit.
        far->maxSize = size > 0 ? size : 0;
        break;
    }
    case KW_8BITMIME: far->capabilities |= PARAM_8BITMIME; break;
    case KW_CHECKPOINT: far->capabilities |= PARAM_TRANSID; break;
    default: break;
    }
}

// Reads one reply (its continuation lines included); its code, or -1.
int read_reply(SmtpTransaction* transaction, Connection* conn, CommandKind kind) {
    bool first = true;
    for (;;) {
        if (emq_conn_read_line(conn) < 0) return -1;
        const char* text = conn->line;
        int code = emq_lex_number(&text);
        // The lexer's negative results and out-of-range numbers become 0, and code 0 ends the
        // reply at this line even if a '-' follows.
        if (code < 1 || code > 999) code = 0;
        bool more = code != 0 && *text == '-';
        if (transaction && code != 0) {
            // With "250-SIZE 1000" the number lexer stops on '-', so more is true, and this step
            // leaves "SIZE 1000" for capture_extension.
            if (*text == '-' || emq_is_blank(*text)) text++;
            SmtpSideInfo* far = &transaction->far;
            // The first line carries the server's name, as in "220 mail.example ready"; extensions
            // are looked for from the second line of an EHLO reply on. The last line is recorded
            // too, because this block runs before the test of more.
            if (first) {
                if (kind != kOther) {
                    free(far->name);
                    far->name = emq_lex_word_dup(&text, NULL);
                }
                if (kind == kHelo || kind == kEhlo) {
                    free(far->heloReply);
                    far->heloReply = emq_strdup(conn->line);
                }
            } else if (kind == kEhlo) {
                capture_extension(far, conn->line, text);
            }
        }
        first = false;
        if (!more) {
            // A file peer keeps every parameter of the message.
            if (transaction && kind == kEhlo && !emq_conn_is_network(conn)) transaction->far.capabilities = PARAM_ALL;
            return code;
        }
    }
}

int reply(SmtpTransaction* transaction, Connection* conn, const char* format, va_list args) {
    if (!conn) return -1;
    CommandKind kind = kGreeting;
    if (format) {
        // Output may already be waiting in the buffer, so the command's kind is read from where
        // this command was appended.
        int start = conn->outUsed;
        if (emq_conn_vprintf(conn, format, args) < 0) return -1;
        kind = kind_of(conn->out + start);
    }
    // With a transaction and no command there is nothing to send, so the greeting is read without
    // a flush.
    if ((!transaction || format) && emq_conn_flush(conn, -1) < 0) return -1;
    return read_reply(transaction, conn, kind);
}

}  // namespace

int emq_smtp_vreply(Connection* conn, const char* format, va_list args) {
    return reply(NULL, conn, format, args);
}

int emq_smtp_reply(Connection* conn, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int code = reply(NULL, conn, format, args);
    va_end(args);
    return code;
}

int emq_smtp_vreply_capture(SmtpTransaction* transaction, Connection* conn, const char* format,
                            va_list args) {
    // reply() takes a null transaction to mean that nothing is recorded, so a capture without one
    // has to be refused here.
    if (!transaction) return -1;
    return reply(transaction, conn, format, args);
}

int emq_smtp_reply_capture(SmtpTransaction* transaction, Connection* conn, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int code = emq_smtp_vreply_capture(transaction, conn, format, args);
    va_end(args);
    return code;
}
