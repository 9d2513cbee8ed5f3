// The SMTP command interpreter. It reads one command line at a time, refuses a command that
// is not allowed at that point, answers as a server would and fills the transaction.
#include "agent/smtp/interpreter.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "agent/auth/wipe.h"
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/smtp_words.h"
#include "agent/smtp/text_lexers.h"

namespace {

// Both limits stay below the buffer size, which leaves room for the terminator. Masking shortens
// the text or keeps its length, so it needs no extra space.
enum { kQuoteLength = 24, kMechanismQuoteLength = 12, kQuoteBuffer = 32 };
// Any of these in the connection's status keeps step() from reading another command.
const uint32_t kFailureBits = CONN_TIMEOUT | CONN_READ_ERROR | CONN_TOO_LONG | CONN_WRITE_ERROR;

// How a command ended: go on reading, an error reply (the error mark applies), or return.
enum Outcome { kGoOn, kError, kReturn };

// At most `limit` characters of a line, secrets masked.
void quote_line(char (&out)[kQuoteBuffer], const char* line, int limit) {
    // Stops at the limit or the terminator, so a long line is not scanned to its end.
    int n = 0;
    if (line)
        while (n < limit && line[n]) n++;
    if (n) memcpy(out, line, (size_t)n);
    out[n] = 0;
    emq_smtp_mask_secret(out);
}

// The state of one serving run. run() calls step() repeatedly; step() reads a line, checks the
// command's bit against tx->allowed and hands it to handle(), which picks the method for it. Those
// methods write the reply, change the transaction and set the mask for what may follow. With
// `upstream` set, most commands are put to that server first and its reply decides; without it
// they are answered here.
struct Interpreter {
    SmtpTransaction* tx;
    Connection* conn;
    uint32_t stopMask;
    const AuthMechanism* table;
    Connection* upstream;
    const char* cursor;   // after the command word
    int result;

    const char* agent() const {
        return tx->agentName ? tx->agentName : "";
    }

    // Sets what emq_smtp_serve returns. The value 0 is used for a broken session, the SMTP_SERVE_
    // codes tell the caller which command ended the run.
    Outcome finish(int value) {
        result = value;
        return kReturn;
    }

    // Passes the command on to the upstream: its code, or 0 or less when that failed.
    int relay() {
        return emq_smtp_relay(conn, upstream);
    }

    // Writes the greeting and, for EHLO, one line for each extension. In a multi-line reply '-'
    // after the code means more lines follow and a blank marks the last, so "250 PIPELINING" has
    // to stay at the end.
    void build_helo_reply(const SmtpSideInfo* side, bool extended) {
        char separator = extended ? '-' : ' ';
        // The stored greeting line includes its code; just the text is reused, because the
        // separator depends on HELO or EHLO.
        const char* text = side->heloReply ? emq_reply_text(side->heloReply) : NULL;
        if (text) emq_conn_printf(conn, "250%c%s\r\n", separator, text);
        else emq_conn_printf(conn, "250%c%s pleased to meet you\r\n", separator, agent());
        if (!extended) return;
        uint32_t caps = side->capabilities;
        if (caps & PARAM_DSN) emq_conn_printf(conn, "250-DSN\r\n");
        if (caps & PARAM_ETRN) emq_conn_printf(conn, "250-ETRN\r\n");
        if (caps & PARAM_8BITMIME) emq_conn_printf(conn, "250-8BITMIME\r\n");
        if (caps & PARAM_SIZE) {
            // Without a limit the keyword is offered with no number.
            if (side->maxSize > 0) emq_conn_printf(conn, "%s %ld\r\n", "250-SIZE", (long)side->maxSize);
            else emq_conn_printf(conn, "%s\r\n", "250-SIZE");
        }
        if ((caps & PARAM_AUTH) || ((side->mechanisms & ~(uint32_t)SIDE_NO_MECHANISM_TABLE) && table)) {
            const char* authText = side->authLine ? emq_reply_text(side->authLine) : NULL;
            if (authText && (tx->near.mechanisms & SIDE_NO_MECHANISM_TABLE)) emq_conn_printf(conn, "250-%s\r\n", authText);
            emq_conn_printf(conn, "250-AUTH");
            bool login = false;
            // Lists the mechanisms that are both in the table and enabled for this side; a row
            // with no bits ends the table.
            for (const AuthMechanism* row = table; row && row->bits; row++) {
                if (!(row->bits & side->mechanisms)) continue;
                emq_conn_printf(conn, " %s", row->name);
                if (row->bits & 0x8) login = true;
            }
            emq_conn_printf(conn, "\r\n");
            if (login) emq_conn_printf(conn, "250-AUTH=LOGIN\r\n");
        }
        if ((tx->near.capabilities & PARAM_TRANSID) && tx->checkpoint) emq_conn_printf(conn, "250-CHECKPOINT\r\n");
        emq_conn_printf(conn, "250 PIPELINING\r\n");
    }

    // With an upstream AUTH is let through even if nothing is offered here, since that server may
    // answer it. Otherwise it takes the capability, a table and at least one enabled mechanism.
    uint32_t mask_after_helo() const {
        bool authOffered = (tx->near.capabilities & PARAM_AUTH) && table &&
                           (tx->near.mechanisms & ~(uint32_t)SIDE_NO_MECHANISM_TABLE);
        return (upstream || authOffered) ? SMTP_MASK_AFTER_HELO_AUTH : SMTP_MASK_AFTER_HELO;
    }

    // HELO and EHLO start over: the transaction is reset, the client's name stored and the command
    // mask set anew. With an upstream this happens after it has accepted the same line, so a
    // refused greeting leaves the mask as it was.
    Outcome helo(uint32_t command) {
        int length = 0;
        const char* word = emq_lex_word(&cursor, NULL, &length);
        if (!word) {
            emq_conn_printf(conn, "501 Syntax error in parameters or arguments %.24s\r\n", cursor);
            return kError;
        }
        const SmtpSideInfo* side = &tx->near;
        if (upstream) {
            int code = emq_smtp_reply_capture(tx, upstream, "%s\r\n", conn->line);
            if (code <= 0) return finish(0);
            if (code >= 300) {
                // The client is no longer known by an earlier name once the upstream has refused
                // its greeting.
                free(tx->near.name);
                tx->near.name = NULL;
                const char* text = tx->far.heloReply ? emq_reply_text(tx->far.heloReply) : NULL;
                emq_conn_printf(conn, "%03u %s\r\n", (unsigned)code, text ? text : "proxy error");
                return kError;
            }
            SmtpSideInfo* far = &tx->far;
            // An extension is offered when both sides have it: the upstream must understand what
            // is passed on, and this side must accept it.
            far->capabilities &= tx->near.capabilities;
            // Here the agent authenticates the client itself, so it offers its own mechanisms in
            // place of the upstream's.
            if ((tx->near.capabilities & PARAM_AUTH) && !(tx->near.mechanisms & SIDE_NO_MECHANISM_TABLE)) {
                far->capabilities |= PARAM_AUTH;
                far->mechanisms = tx->near.mechanisms;
            }
            // The smaller limit is announced: 50000 upstream and 10000 here give 10000. An
            // upstream without a limit stays at 0 and SIZE goes out without a number.
            if (far->maxSize > 0 && tx->near.maxSize > 0 && far->maxSize > tx->near.maxSize)
                far->maxSize = tx->near.maxSize;
            side = far;
        }
        emq_smtp_reset(tx);
        free(tx->near.name);
        // `word` points into the input line and is not terminated there, hence the copy by length.
        tx->near.name = emq_strndup(word, length);
        build_helo_reply(side, command == CMD_EHLO);
        tx->allowed = mask_after_helo();
        if (stopMask & (CMD_HELO | CMD_EHLO)) return finish(SMTP_SERVE_HELO);
        return kGoOn;
    }

    // The part of the line a 501 reply to MAIL or RCPT quotes.
    void syntax_error(const char* errorPosition) {
        const char* from = errorPosition ? errorPosition : cursor;
        // Quotes the text between the error and the cursor when that is 1 to 8 characters long,
        // otherwise up to 8 from the error on.
        long n = cursor - from;
        if (n <= 0 || n > 8) n = 8;
        // An error at the end of the line has nothing after it to show, so up to 8 characters
        // before it are quoted: a bare "MAIL" gives "MAIL...".
        if (*from == 0) {
            const char* start = conn->line && from - conn->line > 8 ? from - 8 : conn->line;
            if (start) {
                n = from - start;
                from = start;
            }
        }
        emq_conn_printf(conn, "501 Syntax error at \"%.*s...\"\r\n", (int)n, from);
    }

    // CHECKPOINT at a MAIL that carried a TRANSID; `senderReply` is the line for a fresh start.
    Outcome checkpoint(const char* senderReply) {
        CheckpointStore* store = tx->checkpoint;
        if (store->operation(tx, store, tx->params.transid, CHECKPOINT_BEGIN) < 0) {
            // The upstream has already accepted the MAIL, so it must drop that transaction too, or
            // the client's next MAIL would be out of sequence there.
            if (upstream) emq_smtp_reply(upstream, "RSET\r\n");
            emq_address_free_all(&tx->sender);
            emq_conn_printf(conn, "451 Internal error in processing CHECKPOINT\r\n");
            return kError;
        }
        if (upstream) {
            // Recipients the transaction already holds are put to the upstream before the client
            // hears the answer to its MAIL.
            int code = emq_smtp_rcpt_all(tx, upstream, 0);
            if (code <= 0) return finish(0);
            // The client is told of one reply only: a recipient the upstream refused, even
            // beside others it took, refuses the whole transaction rather than drop it unseen.
            const AddressNode* refused = emq_rcpt_first_refused(tx->recipients);
            const char* line = upstream->line ? upstream->line : "";
            // If the overall code is 250 but one recipient got 550, the client receives the 550
            // and its line.
            if (refused && refused->rcptCode >= 400 && code < 400) {
                code = refused->rcptCode;
                if (refused->rcptReply) line = refused->rcptReply;
            }
            // The refusal is undone everywhere: upstream by RSET, here by freeing both lists, and
            // in the store by an abort. The client can then begin again with MAIL.
            if (code >= 400) {
                emq_conn_printf(conn, "%.1200s\r\n", line);
                emq_smtp_reply(upstream, "RSET\r\n");
                emq_address_free_all(&tx->sender);
                emq_address_free_all(&tx->recipients);
                store->operation(tx, store, NULL, CHECKPOINT_ABORT);
                return kError;
            }
        }
        // A resumed transaction gets 355 with the stored offset and its own command mask; a fresh
        // one gets the ordinary MAIL reply.
        if (store->resumable) {
            emq_conn_printf(conn, "355 %ld is the transaction offset\r\n", (long)store->offset);
            tx->allowed = SMTP_MASK_RESUMED;
        } else {
            emq_conn_printf(conn, "%s\r\n", senderReply);
            tx->allowed = SMTP_MASK_AFTER_MAIL;
        }
        return kGoOn;
    }

    // Checks authentication, sequence, syntax and size in that order, then asks the upstream.
    // tx->sender stays set once the command succeeds, and that is what blocks a second MAIL; the
    // refusals after parsing therefore free it.
    Outcome mail() {
        // Either the client has an identity from AUTH, or this side does not ask for one. run()
        // sets that flag when there is no mechanism table, as nobody could authenticate then.
        if (!tx->credentials.identity && !(tx->near.mechanisms & SIDE_NO_MECHANISM_TABLE)) {
            emq_conn_printf(conn, "530 Authentication required\r\n");
            return kError;
        }
        if (tx->sender) {
            emq_conn_printf(conn, "503 Bad sequence of commands\r\n");
            return kError;
        }
        emq_params_clear(&tx->params);
        const char* errorPosition = cursor;
        tx->sender = emq_smtp_parse_address(&cursor, &errorPosition, ADDRESS_MAIL, &tx->params);
        if (!tx->sender) {
            // Parsing may have stored ENVID or TRANSID before it failed.
            emq_params_clear(&tx->params);
            syntax_error(errorPosition);
            return kError;
        }
        // Compares the size the client declared: with a limit of 1000, SIZE=1000 passes and 1001
        // gets 552. Without SIZE the value is 0 and passes.
        if (tx->near.maxSize > 0 && tx->near.maxSize < tx->params.size) {
            emq_address_free_all(&tx->sender);
            emq_conn_printf(conn, "552 message exceeds maximum message size\r\n");
            return kError;
        }
        // Holds the 1200 characters that "%.1200s" may copy from the upstream's line, and the
        // terminator.
        char senderReply[kQuoteBuffer + 1200] = "250 Sender Ok";
        if (upstream) {
            int code = emq_smtp_mail(tx, upstream);
            if (code <= 0) return finish(0);
            const char* line = upstream->line ? upstream->line : "";
            // A 3xx answer is passed on but is not a refusal: the sender is kept and the mask
            // changes to the one for this case. From 400 on the sender is freed.
            if (code >= 300) {
                emq_conn_printf(conn, "%.1200s\r\n", line);
                if (code >= 400) {
                    emq_address_free_all(&tx->sender);
                    return kError;
                }
                tx->allowed = SMTP_MASK_UPSTREAM_3XX;
                if (tx->checkpoint) tx->checkpoint->lastReply = code;
                return kGoOn;
            }
            snprintf(senderReply, sizeof senderReply, "%.1200s", line);
        }
        // checkpoint() sends the reply itself, so the upstream's line is handed over and not
        // written here.
        if (tx->checkpoint && tx->checkpoint->operation && tx->params.transid) return checkpoint(senderReply);
        emq_conn_printf(conn, "%s\r\n", senderReply);
        tx->allowed = SMTP_MASK_AFTER_MAIL;
        return kGoOn;
    }

    // Parses the address, lets the upstream accept it if there is one, and only then adds it to
    // the transaction. Until the push the node belongs to this method, which must free it on each
    // early return.
    Outcome rcpt() {
        // Tested before parsing: with a limit of 100, the 101st recipient is refused with 452 and
        // the 100 accepted ones remain.
        if (tx->maxRecipients > 0 && emq_address_count(tx->recipients) >= tx->maxRecipients) {
            emq_conn_printf(conn, "452 Too many recipients\r\n");
            return kError;
        }
        const char* errorPosition = cursor;
        AddressNode* node = emq_smtp_parse_address(&cursor, &errorPosition, ADDRESS_RCPT, NULL);
        if (!node) {
            syntax_error(errorPosition);
            return kError;
        }
        if (upstream) {
            char command[CONN_BUFFER_SIZE];
            // Written anew from the node rather than copied from the client's line, so parameters
            // the upstream does not offer are left out.
            int length = emq_smtp_format_address(command, (int)sizeof command - 1, node, NULL, ADDRESS_RCPT,
                                                 tx->far.capabilities);
            // A command that does not fit counts as a failed exchange and ends the session.
            int code = length < 0 ? -1 : emq_smtp_reply(upstream, "%s\r\n", command);
            if (code <= 0) {
                emq_address_free(node);
                return finish(0);
            }
            emq_conn_printf(conn, "%.1200s\r\n", upstream->line ? upstream->line : "");
            if (code >= 400) {
                emq_address_free(node);
                return kError;
            }
        } else {
            emq_conn_printf(conn, "250 Recipient Ok\r\n");
        }
        emq_address_push(&tx->recipients, node);
        // Adds DATA to the mask without removing anything, so more recipients can follow the first
        // accepted one.
        tx->allowed |= CMD_DATA;
        return kGoOn;
    }

    // Ends the run after the 354: reading the message is the caller's task, and no line of it may
    // reach the command parser.
    Outcome data() {
        if (!tx->recipients) {
            emq_conn_printf(conn, "554 No valid recipients\r\n");
            return kError;
        }
        emq_conn_flush(conn, -1);
        emq_conn_printf(conn, "354 Start mail input; end with <CRLF>.<CRLF>\r\n");
        return finish(SMTP_SERVE_DATA);
    }

    Outcome etrn() {
        const char* domain = emq_skip_blanks(cursor);
        if (!*domain) {
            emq_conn_printf(conn, "500 A domain required for ETRN\r\n");
            return kError;
        }
        // The client's whole line is passed on, and the domain is not stored here.
        if (upstream) return relayed(CMD_ETRN);
        if (emq_replace_text(&tx->etrnDomain, domain) < 0) {
            emq_conn_printf(conn, "451 Internal error in processing #2\r\n");
            return kError;
        }
        emq_conn_flush(conn, -1);
        emq_conn_printf(conn, "250 ETRN accepted\r\n");
        // The caller chooses through stopMask whether ETRN ends the run or the session goes on.
        if (stopMask & CMD_ETRN) return finish(SMTP_SERVE_ETRN);
        return kGoOn;
    }

    Outcome user_or_pass(uint32_t command) {
        const char* value = cursor;
        if (emq_is_blank(*value)) value++;   // exactly one blank; the rest is the value as written
        // Both commands share this code; the command selects the field that receives the value.
        char** field = command == CMD_USER ? &tx->credentials.user : &tx->credentials.pass;
        // The old password is overwritten before its text is replaced, so it does not remain in
        // released memory.
        if (command == CMD_PASS && *field) emq_wipe(*field, strlen(*field));
        emq_replace_text(field, value);
        emq_conn_printf(conn, "250 USER/PASS accepted\r\n");
        return kGoOn;
    }

    Outcome host_or_port(uint32_t command) {
        const char* value = emq_skip_blanks(cursor);
        if (!*value) {
            emq_conn_printf(conn, "501 Syntax error: a host/port required\r\n");
            return kError;
        }
        if (emq_replace_text(command == CMD_HOST ? &tx->hosts : &tx->port, value) < 0) {
            emq_conn_printf(conn, "451 Internal error in processing #3\r\n");
            return kError;
        }
        emq_conn_printf(conn, "250 HOST/PORT accepted\r\n");
        return kGoOn;
    }

    Outcome tout() {
        int value = emq_lex_number(&cursor);
        // The number must be the last thing on the line: "30" is taken, "30 x" gets 501.
        if (value < 0 || emq_lex_peek(&cursor) != 0) {
            emq_conn_printf(conn, "501 Syntax error at \"%.24s\"\r\n", cursor);
            return kError;
        }
        tx->timeout = (uint32_t)value;
        emq_conn_printf(conn, "250 TIMEOUT accepted\r\n");
        return kGoOn;
    }

    // Carries an AUTH dialogue between client and upstream. Each 3xx is a challenge: it goes to
    // the client, whose next line goes back, until another code ends the exchange. No identity is
    // stored, and mail() does not ask for one because this path is taken with
    // SIDE_NO_MECHANISM_TABLE set.
    Outcome relayed_auth() {
        int code = relay();
        while (code >= 300 && code <= 399) {
            // The challenge must reach the client before the read, or both ends would wait for
            // each other.
            emq_conn_flush(conn, -1);
            if (emq_conn_read_line(conn) < 0) return finish(0);
            code = relay();
        }
        if (code <= 0) return finish(0);
        if (code >= 200 && code <= 299) {
            tx->allowed = SMTP_MASK_AFTER_AUTH;
            return kGoOn;
        }
        return kError;
    }

    // One successful AUTH per session: the identity it leaves is what mail() checks and what
    // causes a second AUTH to be refused.
    Outcome auth() {
        if (tx->credentials.identity) {
            emq_conn_printf(conn, "503 Authetication already completed\r\n");
            return kError;
        }
        if (upstream && (tx->near.mechanisms & SIDE_NO_MECHANISM_TABLE)) return relayed_auth();
        int keyword = emq_smtp_keyword(&cursor);
        const AuthMechanism* row = emq_find_mechanism(table, keyword);
        // The mechanism has to be in the table, enabled for this side and have a handler; failing
        // any of these gives the same 504.
        if (!row || !(row->bits & tx->near.mechanisms) || !row->handler) {
            char quoted[kQuoteBuffer];
            // The shorter quote and the masking keep an initial response that follows the
            // mechanism's name out of the reply.
            quote_line(quoted, conn->line, kMechanismQuoteLength);
            emq_conn_printf(conn, "504 Unrecognized authentication type: %s\r\n", quoted);
            return kError;
        }
        // The rest of the line is the initial response.
        conn->line = const_cast<char*>(cursor);
        // Runs the whole dialogue with the client, using "334 " as the prefix for challenges.
        // Result 0 means authenticated, 1 and 2 canceled, 3 too many attempts, and other values a
        // failure.
        int handled = row->handler("334 ", conn, &tx->credentials);
        if (handled == 0) {
            emq_conn_printf(conn, "235 Authentication successful\r\n");
            tx->allowed = SMTP_MASK_AFTER_AUTH;
            forget_password();
            return kGoOn;
        }
        if (handled == 1 || handled == 2) emq_conn_printf(conn, "501 Authetication canceled\r\n");
        else if (handled == 3) emq_conn_printf(conn, "452 too many attempts\r\n");
        else emq_conn_printf(conn, "535 Authetication failed\r\n");
        // An identity left by a failed attempt would let mail() through.
        free(tx->credentials.identity);
        tx->credentials.identity = NULL;
        forget_password();
        return kError;
    }

    // Overwrites the password before freeing it and clears the pointer, so a later release of the
    // credentials does not free it twice.
    void forget_password() {
        if (tx->credentials.pass) emq_wipe(tx->credentials.pass, strlen(tx->credentials.pass));
        free(tx->credentials.pass);
        tx->credentials.pass = NULL;
    }

    // NOOP, RSET, QUIT and ETRN passed on to the upstream.
    Outcome relayed(uint32_t command) {
        int code = relay();
        if (code <= 0) return finish(0);
        // QUIT ends the run whatever code the upstream gave, even a refusal.
        if (command == CMD_QUIT) {
            emq_smtp_reset(tx);
            emq_conn_flush(conn, -1);
            return finish(SMTP_SERVE_QUIT);
        }
        // The transaction is dropped here only if the upstream dropped its own, which keeps the
        // two in step.
        if (command == CMD_RSET && code < 400) emq_smtp_reset(tx);
        return code >= 400 ? kError : kGoOn;
    }

    // Reached with a command whose bit is in tx->allowed, so the methods need not check the mask
    // again. A permitted command without a case here gets 502.
    Outcome handle(uint32_t command) {
        switch (command) {
        case CMD_NOOP:
            if (upstream) return relayed(command);
            emq_conn_printf(conn, "250 No Operation\r\n");
            return kGoOn;
        case CMD_RSET:
            if (upstream) return relayed(command);
            emq_smtp_reset(tx);
            emq_conn_printf(conn, "250 Reset done\r\n");
            return kGoOn;
        case CMD_QUIT:
            if (upstream) return relayed(command);
            emq_conn_printf(conn, "221 %s Service closing transmission channel\r\n", agent());
            emq_smtp_reset(tx);
            emq_conn_flush(conn, -1);
            return finish(SMTP_SERVE_QUIT);
        case CMD_HELO:
        case CMD_EHLO: return helo(command);
        case CMD_MAIL: return mail();
        case CMD_RCPT: return rcpt();
        case CMD_DATA: return data();
        case CMD_ETRN: return etrn();
        case CMD_USER:
        case CMD_PASS: return user_or_pass(command);
        case CMD_HOST:
        case CMD_PORT: return host_or_port(command);
        case CMD_TOUT: return tout();
        case CMD_AUTH: return auth();
        default: {
            char quoted[kQuoteBuffer];
            quote_line(quoted, conn->line, kQuoteLength);
            emq_conn_printf(conn, "502 Command not implemented [%s]\r\n", quoted);
            return kError;
        }
        }
    }

    // The connection failed, or the line did not fit the input buffer.
    Outcome input_failure() {
        // Tested first, so a timeout is reported as a shutdown even if other failure bits are set.
        if (conn->status & CONN_TIMEOUT) {
            emq_conn_printf(conn, "421 %s Service shutdown\r\n", agent());
            emq_conn_flush(conn, -1);
            return finish(0);
        }
        // Any bit besides "too long" means the connection itself is broken and the run ends.
        if (conn->status & ~(uint32_t)CONN_TOO_LONG) {
            emq_conn_printf(conn, "421 %s Unrecoverable IO error: Service shutdown\r\n", agent());
            emq_conn_flush(conn, -1);
            return finish(0);
        }
        char quoted[kQuoteBuffer];
        quote_line(quoted, conn->line, kQuoteLength);
        emq_conn_printf(conn, "500 Syntax error: command too long %s\r\n", quoted);
        // Discards the overlong input so that the session can go on; the connection itself still
        // works.
        emq_conn_reset_input(conn);
        return kError;
    }

    Outcome step() {
        // Sends the pending replies before waiting for input: the client may be waiting for them
        // before it sends its next command.
        emq_conn_flush(conn, -1);
        if ((conn->status & kFailureBits) || emq_conn_read_line(conn) < 0) return input_failure();
        cursor = conn->line;
        uint32_t command = emq_smtp_command(&cursor);
        // An unknown word yields 0 and gets 500; a known command whose bit is missing from the
        // mask gets 503.
        if (!(command & tx->allowed)) {
            char quoted[kQuoteBuffer];
            quote_line(quoted, conn->line, kQuoteLength);
            emq_conn_printf(conn, "%s [%s]\r\n",
                            command ? "503 Bad sequence of commands" : "500 Syntax error, command unrecognized", quoted);
            // The line stays the current line for the caller's log: no secret in it either.
            emq_smtp_mask_secret(conn->line);
            return kError;
        }
        return handle(command);
    }

    int run() {
        if (!table) tx->near.mechanisms |= SIDE_NO_MECHANISM_TABLE;
        for (;;) {
            switch (step()) {
            case kGoOn: break;
            case kReturn: return result;
            case kError:
                // The top bit of stopMask makes the cast negative and asks for a stop at the first
                // error: the reply is flushed and 0 returned. Without it, the client may try
                // again.
                if ((int32_t)stopMask < 0) {
                    emq_conn_flush(conn, -1);
                    return 0;
                }
                break;
            }
        }
    }
};

}  // namespace

int emq_smtp_serve(SmtpTransaction* transaction, Connection* conn, uint32_t stopMask,
                   const AuthMechanism* mechanisms, Connection* upstream) {
    if (!transaction || !conn) return 0;
    // The values follow the order in which the fields are declared; a reordered struct needs a
    // change here too.
    Interpreter interpreter = {transaction, conn, stopMask, mechanisms, upstream, NULL, 0};
    return interpreter.run();
}

// Having no upstream, the commands are answered from the transaction alone.
int emq_smtp_replay(SmtpTransaction* transaction, Connection* conn, uint32_t stopMask,
                    const AuthMechanism* mechanisms) {
    return emq_smtp_serve(transaction, conn, stopMask, mechanisms, NULL);
}

// The table ends with a row whose bits are 0. A null table, as in a run without mechanisms, gives
// NULL like an unknown keyword.
const AuthMechanism* emq_find_mechanism(const AuthMechanism* table, int keywordId) {
    for (const AuthMechanism* row = table; row && row->bits; row++)
        if ((int)row->keywordId == keywordId) return row;
    return NULL;
}

// Skips the code and the one separator behind it: "250 mx1 ready" and "250-mx1 ready" both give
// "mx1 ready". The result points into `line`, and is NULL when the code is invalid or no text
// follows.
const char* emq_reply_text(const char* line) {
    if (!line) return NULL;
    const char* text = line;
    int code = emq_lex_number(&text);
    if (code < 1 || code > 999) return NULL;
    if (*text != '-' && !emq_is_blank(*text)) return NULL;
    text++;
    return *text ? text : NULL;
}

// Sends the client's current line and copies back the upstream's reply line, cut at 1200
// characters. With a code of 0 or less the client gets nothing from here.
int emq_smtp_relay(Connection* conn, Connection* upstream) {
    int code = emq_smtp_reply(upstream, "%s\r\n", conn->line ? conn->line : "");
    if (code > 0) emq_conn_printf(conn, "%.1200s\r\n", upstream->line ? upstream->line : "");
    return code;
}

// Masks in place: "PASS secret" becomes "PASS *", and "AUTH PLAIN abcd" becomes "AUTH PLAIN *".
// Lines with other commands stay unchanged.
void emq_smtp_mask_secret(char* line) {
    if (!line) return;
    const char* cursor = line;
    uint32_t command = emq_smtp_command(&cursor);
    if (command == CMD_AUTH) {
        int length = 0;
        emq_lex_word(&cursor, NULL, &length);   // the mechanism stays visible
    } else if (command != CMD_USER && command != CMD_PASS) {
        return;
    }
    // Gets a writable pointer from the read-only cursor by its offset in the line.
    char* rest = line + (cursor - line);
    size_t n = strlen(rest);
    if (n == 0) return;
    // One character leaves no room for both a blank and a star. From two on, the three bytes
    // written end at the old terminator at the latest.
    if (n == 1) {
        rest[0] = '*';
        return;
    }
    rest[0] = ' ';
    rest[1] = '*';
    rest[2] = 0;
}
