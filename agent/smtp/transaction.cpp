/*
 * Manages the lifetime of a transaction: zeroing it, clearing its envelope between messages, and
 * releasing what it owns. Freeing goes through reset first, so the checkpoint store is told while
 * the other fields are still filled in. Init does not free, so it is meant for a structure that
 * owns nothing yet.
 */
#include "agent/smtp/transaction.h"

#include <stdlib.h>
#include <string.h>

#include "agent/smtp/smtp_words.h"
#include "agent/smtp/text_lexers.h"

void emq_smtp_init(SmtpTransaction* transaction) {
    if (transaction) memset(transaction, 0, sizeof *transaction);
}

void emq_smtp_reset(SmtpTransaction* transaction) {
    if (!transaction) return;
    // MAIL returns if one of the three steps was open; a session that had not got that far does
    // not gain it here. The AUTH bit is left as it was.
    if (transaction->allowed & (CMD_MAIL | CMD_RCPT | CMD_DATA)) transaction->allowed |= CMD_MAIL;
    transaction->allowed &= ~(uint32_t)(CMD_RCPT | CMD_DATA);
    transaction->allowed |= CMD_NOOP | CMD_RSET | CMD_QUIT | CMD_HELO | CMD_EHLO | CMD_ETRN | CMD_OTHER;
    emq_params_clear(&transaction->params);
    emq_address_free_all(&transaction->sender);
    emq_address_free_all(&transaction->recipients);
    if (transaction->checkpoint && transaction->checkpoint->operation)
        transaction->checkpoint->operation(transaction, transaction->checkpoint, NULL, CHECKPOINT_RESET);
}

void emq_side_info_free(SmtpSideInfo* side) {
    if (!side) return;
    free(side->name);
    free(side->heloReply);
    free(side->authLine);
    memset(side, 0, sizeof *side);
}

void emq_smtp_free(SmtpTransaction* transaction) {
    if (!transaction) return;
    emq_smtp_reset(transaction);
    emq_address_free_all(&transaction->deferred);
    emq_address_free_all(&transaction->refused);
    free(transaction->agentName);
    emq_side_info_free(&transaction->near);
    emq_side_info_free(&transaction->far);
    emq_credentials_free(&transaction->credentials);
    free(transaction->etrnDomain);
    free(transaction->hosts);
    free(transaction->port);
    memset(transaction, 0, sizeof *transaction);
}

int emq_replace_text(char** field, const char* text) {
    // Copying before freeing lets text point into the old field value.
    char* copy = text ? emq_strdup(text) : NULL;
    free(*field);
    *field = copy;
    return (text && !copy) ? -1 : 0;
}
