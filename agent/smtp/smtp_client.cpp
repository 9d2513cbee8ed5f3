// One SMTP transaction against a peer: greeting, EHLO (HELO after a 5xx), authentication,
// ETRN, MAIL with CHECKPOINT resume, RCPT, DATA with the message copy, final reply, QUIT.
#include <stdlib.h>
#include <string.h>

#include "agent/conn/data_copy.h"
#include "agent/conn/transports.h"
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/text_lexers.h"

namespace {

// Drives one mail transaction as a client and turns the peer's replies into delivered, retry or
// failed. emq_smtp_send fills a Delivery and calls its run, which takes the dialogue from greeting
// to final reply; a step that gets the wrong answer leaves through failure, which leaves one line
// for the source connection. MAIL and RCPT are formatted straight into the peer's output buffer,
// and each recipient's answer stays on its list node for the query functions at the end.
bool is_2xx(int code) {
    return code >= 200 && code <= 299;
}

// The current line up to its first CR or LF, never beyond the input buffer.
int line_length(const Connection* conn) {
    const char* line = conn->line;
    int limit = CONN_BUFFER_SIZE;
    // A line inside the input buffer may have no terminator, so the scan is held to the bytes
    // between it and the buffer's end.
    if (line >= conn->in && line < conn->in + conn->inCap) limit = (int)(conn->in + conn->inCap - line);
    int n = 0;
    while (n < limit && line[n] && line[n] != '\r' && line[n] != '\n') n++;
    return n;
}

// Leaves `text` as the one line that tells the outcome.
void report(Connection* source, const char* prefix, const char* text, int length) {
    if (!source) return;
    source->outUsed = 0;
    // The 3 bytes are CR, LF and the terminating NUL: with outCap 100 and a 5-byte prefix, 92
    // bytes of text fit.
    int room = source->outCap - (int)strlen(prefix) - 3;
    if (length > room) length = room;
    emq_conn_printf(source, "%s%.*s\r\n", prefix, length, text);
}

// Borrows its three connection and transaction pointers and frees none of them. The source may be
// null; network is false for a file peer.
struct Delivery {
    SmtpTransaction* tx;
    Connection* peer;
    Connection* source;
    bool network;

    int reply_failure(int code) {
        // A 2xx or 3xx reply in the wrong place must not read as success to the source, so "250
        // OK" is passed on as "451 /250 OK". The report comes before QUIT because QUIT reads a new
        // reply on the same connection.
        if (peer->line) report(source, code / 100 <= 3 ? "451 /" : "", peer->line, line_length(peer));
        else report(source, code / 100 <= 3 ? "451 /" : "", "internal error", 14);
        emq_smtp_reply(peer, "QUIT\r\n");
        return code / 100 == 4 ? SMTP_RETRY : SMTP_FAILED;
    }

    int output_failure(int copyResult) {
        const char* text;
        if (copyResult == COPY_PREMATURE_END)
            text = emq_conn_is_network(source) ? "451 DATA transfer aborted\r\n" : "554 premature end of DATA\r\n";
        else
            text = emq_copy_result_text(copyResult);
        // A lost peer outranks whatever the copy itself reported, and its 452 text makes the
        // result a retry.
        if ((network && (peer->status & (CONN_EOF | CONN_WRITE_ERROR))) || copyResult == COPY_WRITE_FAILED) {
            // Without a usable 4xx or 5xx text, a read error on a non-network source gives a
            // permanent 551; the rest get a temporary 451.
            text = "452 Remote connection lost\r\n";
        } else if (!text || (text[0] != '4' && text[0] != '5')) {
            text = (source && (source->status & CONN_READ_ERROR) && !emq_conn_is_network(source))
                       ? "551 DATA format error\r\n"
                       : "451 Requested action aborted: error in processing #1\r\n";
        }
        if (source) {
            source->outUsed = 0;
            emq_conn_puts(source, text);
        }
        // The first digit of the chosen text decides the result, so the line reported and the
        // value returned agree, even without a source.
        return text[0] == '5' ? SMTP_FAILED : SMTP_RETRY;
    }

    // A reply where another was needed; a negative code is a failure of input or output.
    int failure(int code) {
        return code < 0 ? output_failure(0) : reply_failure(code);
    }

    int success() {
        if (peer->line) report(source, "", peer->line, line_length(peer));
        // The peer has already accepted, so the answer to QUIT is ignored.
        emq_smtp_reply(peer, "QUIT\r\n");
        return SMTP_DELIVERED;
    }

    // ETRN when a domain is set, then MAIL when there is a sender; the last code.
    int etrn_and_mail(int code) {
        if (tx->etrnDomain) code = emq_smtp_reply(peer, "ETRN %s\r\n", tx->etrnDomain);
        // The MAIL code replaces the ETRN code, so a refused ETRN does not stop a message. With
        // neither domain nor sender the caller's code comes back unchanged.
        if (tx->sender) code = emq_smtp_mail(tx, peer);
        return code;
    }

    bool have_credentials() const {
        return tx->credentials.user && tx->credentials.pass;
    }

    int copy_message(int offset, uint32_t flags) {
        int limit = tx->near.maxSize > 0 ? tx->near.maxSize : 0;
        // The queue file already holds the wire form: always the pass filter.
        flags &= ~(uint32_t)(COPY_STUFF | COPY_UNSTUFF);
        if (offset <= 0) return emq_copy_data(peer, source, limit, flags, NULL);
        CopyFilterState state;
        emq_filter_init(&state);
        // The first pass has no destination: it only runs the filter over the bytes the server
        // already holds. Hitting the limit, COPY_TOO_LARGE, is the wanted end here, and the second
        // pass must continue with the same state.
        int skipped = emq_copy_data(NULL, source, offset, flags | COPY_STOP_AT_ONCE, &state);
        if (skipped >= 0) return COPY_PREMATURE_END;   // the message ended before the offset
        if (skipped != COPY_TOO_LARGE) return skipped;
        return emq_copy_data(peer, source, limit, flags, &state);
    }

    int run(uint32_t flags) {
        if (network) emq_side_info_free(&tx->far);
        // Answers of an earlier attempt say nothing of this one.
        emq_rcpt_forget_answers(tx->recipients);
        const char* name = tx->near.name ? tx->near.name : tx->agentName ? tx->agentName : "none";

        // A null format sends nothing and only reads a reply, here the greeting.
        int code = emq_smtp_reply_capture(tx, peer, NULL);
        if (!is_2xx(code)) return failure(code);
        code = emq_smtp_reply_capture(tx, peer, "EHLO %s\r\n", name);
        if (code >= 500 && code <= 599) {
            // Clearing the capabilities keeps extension parameters out of the MAIL and RCPT lines
            // after HELO. A 4xx to EHLO gets no HELO and ends the run.
            tx->far.capabilities = 0;
            code = emq_smtp_reply_capture(tx, peer, "HELO %s\r\n", name);
        }
        if (!is_2xx(code)) return failure(code);

        if ((flags & SMTP_SEND_AUTH_FIRST) && tx->far.mechanisms && have_credentials()) {
            if (emq_smtp_auth(tx, peer) < 0) return output_failure(0);
        }
        code = etrn_and_mail(code);
        // Authentication on demand: 530 always triggers it, another 5xx only if the peer announced
        // mechanisms. After a 2xx, ETRN and MAIL are sent again.
        if (!(flags & SMTP_SEND_AUTH_FIRST) && have_credentials() &&
            (code == 530 || (code >= 500 && code <= 599 && tx->far.mechanisms))) {
            int authCode = emq_smtp_auth(tx, peer);
            if (!is_2xx(authCode)) return failure(authCode);
            code = etrn_and_mail(code);
        }
        // Without a sender there is no message, and the last code alone decides the result.
        if (!tx->sender) return is_2xx(code) ? success() : failure(code);

        int offset = 0;
        if (code == 355) {
            // CHECKPOINT: the server already holds the first `offset` bytes of this transaction.
            const char* text = peer->line;
            int again = emq_lex_number(&text);
            // For "355 4096" the first number must repeat the code and the second, 4096, becomes
            // the offset; -2 from the lexer counts as 0. RCPT is skipped on this path, so the
            // recipients' codes stay at -1.
            int number = emq_lex_number(&text);
            if (number == -2) number = 0;
            if (again != 355 || number < 0) return reply_failure(355);
            offset = number;
        } else {
            if (!is_2xx(code)) return failure(code);
            int rcpt = emq_smtp_rcpt_all(tx, peer, flags & SMTP_SEND_SKIP_REFUSED);
            // With SMTP_SEND_SKIP_REFUSED one accepted recipient is enough to go on to DATA.
            if (rcpt < 1 || rcpt > 299) return failure(rcpt);
        }

        code = emq_smtp_reply(peer, "DATA\r\n");
        // Only a peer that is not a network connection may answer DATA with 250.
        if (!(code == 354 || (code == 250 && !network))) return failure(code);
        // Without a source the run stops with the peer waiting for the message: no copy, no final
        // reply, no QUIT.
        if (!source) return SMTP_DELIVERED;
        source->outUsed = 0;
        emq_conn_puts(source, "354 Start mail input; end with <CRLF>.<CRLF>\r\n");
        // The 354 has to leave the buffer before the copy starts, since a client at the source
        // waits for it before sending the message.
        if (emq_conn_flush(source, -1) < 0) return output_failure(0);

        int copied = copy_message(offset, flags);
        if (copied < 0) return output_failure(copied);
        code = emq_smtp_reply(peer, NULL);
        if (!is_2xx(code)) return failure(code);
        return success();
    }
};

}  // namespace

int emq_smtp_mail(SmtpTransaction* transaction, Connection* conn) {
    if (!transaction || !conn) return -1;
    // Formats behind any output already pending; outUsed moves only after success, so a failed
    // format adds nothing to the buffer.
    int length = emq_smtp_format_address(conn->out + conn->outUsed, conn->outCap - conn->outUsed,
                                         transaction->sender, &transaction->params, ADDRESS_MAIL,
                                         transaction->far.capabilities);
    if (length < 0) return -1;
    conn->outUsed += length;
    if (emq_conn_puts(conn, "\r\n") < 0) return -1;
    return emq_smtp_reply(conn, NULL);
}

// Returns the last accepting code if there was one, otherwise the last reply, or -1 on an input or
// output failure. Replies 250, 451, 251 give 251. A 5xx ends the loop at once unless
// SMTP_SEND_SKIP_REFUSED is set; a 4xx never does.
int emq_smtp_rcpt_all(SmtpTransaction* transaction, Connection* conn, uint32_t flags) {
    if (!transaction || !conn) return -1;
    emq_rcpt_forget_answers(transaction->recipients);
    // An empty list therefore returns 250.
    int last = 250;
    int accepted = 0;
    for (AddressNode* node = transaction->recipients; node; node = node->next) {
        int length = emq_smtp_format_address(conn->out + conn->outUsed, conn->outCap - conn->outUsed,
                                             node, NULL, ADDRESS_RCPT, transaction->far.capabilities);
        if (length < 0) return -1;
        conn->outUsed += length;
        if (emq_conn_puts(conn, "\r\n") < 0) return -1;
        int code = emq_smtp_reply(conn, NULL);
        if (code < 0) return -1;
        node->rcptCode = code;
        last = code;
        if (code < 300) {
            accepted = code;
            continue;
        }
        // The refusal's own line, for the log line that names this recipient.
        if (conn->line) node->rcptReply = emq_strndup(conn->line, line_length(conn));
        if (code >= 500 && !(flags & SMTP_SEND_SKIP_REFUSED)) return code;
    }
    return accepted != 0 ? accepted : last;
}

// The list owns the rcptReply copies. Resetting the pointer after the free lets this run
// repeatedly, as it does in run and again before RCPT; -1 marks a recipient without an answer.
void emq_rcpt_forget_answers(AddressNode* list) {
    for (; list; list = list->next) {
        list->rcptCode = -1;
        free(list->rcptReply);
        list->rcptReply = NULL;
    }
}

// An empty list counts as not answered, and so does a list cut short by a 5xx, whose later nodes
// still hold -1.
int emq_rcpt_all_answered(const AddressNode* list) {
    if (!list) return 0;
    for (; list; list = list->next)
        if (list->rcptCode < 0) return 0;
    return 1;
}

const AddressNode* emq_rcpt_first_refused(const AddressNode* list) {
    for (; list; list = list->next)
        if (list->rcptCode >= 300) return list;
    return NULL;
}

int emq_smtp_send(SmtpTransaction* transaction, Connection* peer, Connection* source, uint32_t flags) {
    // Only the source may be null.
    if (!transaction || !peer) return SMTP_FAILED;
    Delivery delivery = {transaction, peer, source, emq_conn_is_network(peer) != 0};
    return delivery.run(flags);
}
