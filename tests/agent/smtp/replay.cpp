/*
 * Runs the bytes of a queue file through emq_smtp_replay and turns the outcome into strings that a
 * test can compare. A MemoryPeer hands the file to a Connection in chunks, and a transaction
 * prepared by start_transaction collects the envelope. The transcript, the last reply, the current
 * line and the envelope are copied out before the transaction is freed, since they are read from
 * buffers and lists that live only inside replay().
 */
#include "replay.h"

#include <stdio.h>
#include <string.h>

#include "agent/smtp/interpreter.h"
#include "agent/smtp/text_lexers.h"

static std::string text_or_none(const char* text) {
    return text ? std::string("\"") + text + "\"" : "(none)";
}

static std::string describe_node(const AddressNode* node) {
    char flags[16];
    snprintf(flags, sizeof flags, "0x%x", node->flags);
    std::string text = std::string(node->local) + "@" + node->domain + " flags=" + flags;
    if (node->extra[0]) text += std::string(" extra=") + node->extra;
    return text;
}

std::string describe(const SmtpTransaction* tx) {
    std::string text = "near=" + text_or_none(tx->near.name) + " hosts=" + text_or_none(tx->hosts) +
                       " port=" + text_or_none(tx->port) + " tout=" + std::to_string(tx->timeout) +
                       " user=" + text_or_none(tx->credentials.user) + " pass=" + text_or_none(tx->credentials.pass) +
                       " etrn=" + text_or_none(tx->etrnDomain);
    if (tx->sender) {
        text += " | from " + describe_node(tx->sender);
        if (tx->params.size) text += " size=" + std::to_string(tx->params.size);
        if (tx->params.envid) text += std::string(" envid=") + tx->params.envid;
        if (tx->params.transid) text += std::string(" transid=") + tx->params.transid;
    }
    for (const AddressNode* node = tx->recipients; node; node = node->next) text += " | to " + describe_node(node);
    return text;
}

void start_transaction(SmtpTransaction* tx) {
    emq_smtp_init(tx);
    tx->allowed = SMTP_MASK_QUEUE_FILE;
    tx->agentName = emq_strdup("Post.Rider");
    tx->near.capabilities = PARAM_ALL;
}

ReplayRun replay(const std::string& file, size_t chunk, uint32_t stopMask) {
    MemoryPeer peer(file, chunk);
    Connection conn;
    peer.attach(&conn);
    SmtpTransaction tx;
    start_transaction(&tx);
    ReplayRun run;
    run.result = emq_smtp_replay(&tx, &conn, stopMask, nullptr);
    run.transcript = peer.written + std::string(conn.out, (size_t)conn.outUsed);
    // The buffer need not hold a terminator, so the search is bounded by its size and falls back
    // to the whole buffer.
    const void* end = memchr(conn.out, 0, sizeof conn.out);
    std::string out(conn.out, end ? (size_t)((const char*)end - conn.out) : sizeof conn.out);
    run.lastReply = out.substr(0, out.find_first_of("\r\n"));
    run.currentLine = conn.line ? std::string(conn.line) : "(none)";
    run.envelope = describe(&tx);
    // Bytes already taken from the peer but not consumed come first: with inConsumed 10 and
    // inFilled 64, 54 buffered bytes precede what the peer still holds.
    run.rest = std::string(conn.in + conn.inConsumed, (size_t)(conn.inFilled - conn.inConsumed)) + peer.unread();
    emq_smtp_free(&tx);
    return run;
}
