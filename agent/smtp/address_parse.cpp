// Parser of the MAIL FROM and RCPT TO arguments and their ESMTP parameters.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "agent/smtp/address.h"
#include "agent/smtp/param_bits.h"
#include "agent/smtp/smtp_words.h"
#include "agent/smtp/text_lexers.h"

// Characters that end a local part or a domain. With '@' and '>' among them, each word stops right
// before the delimiter the parser takes next.
static const char kAddressDelimiters[] = "\n\r\t ><:,@";

// SIZE value: an unsigned decimal number below 2^31; no digits gives 0.
static int parse_size(const char** cursor, int32_t* size) {
    const char* p = emq_skip_blanks(*cursor);
    char* end = NULL;
    errno = 0;
    unsigned long value = strtoul(p, &end, 10);
    // strtoul leaves `end` at the start when it finds no digits; "SIZE=" without a number thus
    // counts as 0 and is no error.
    if (!end || end == p) {
        *size = 0;
        *cursor = p;
        return 0;
    }
    // 2147483647 is the largest value taken, 2147483648 is refused. ERANGE catches numbers too big
    // for unsigned long itself.
    if (errno == ERANGE || value >= 0x80000000ul) return -1;
    *size = (int32_t)value;
    *cursor = end;
    return 0;
}

// Reads the value of one MAIL parameter, after its '=' was taken, and sets its bit. The bits also
// serve to refuse a parameter given twice. Returns 0, or -1 for a repeated, unknown or malformed
// one.
static int parse_mail_param(int keyword, const char** cursor, uint32_t* bits, EnvelopeParams* params,
                            AddressBuilder* builder) {
    int length = 0;
    const char* word;
    switch (keyword) {
    case KW_AUTH:
        if (*bits & PARAM_AUTH) return -1;
        word = emq_lex_word(cursor, NULL, &length);
        if (!word) return -1;
        // Points into the command line without a copy, so the line must stay unchanged until
        // emq_address_new has copied the text.
        builder->extra = word;
        builder->extraLength = length;
        *bits |= PARAM_AUTH;
        return 0;
    case KW_SIZE:
        if ((*bits & PARAM_SIZE) || !params) return -1;
        if (parse_size(cursor, &params->size) < 0) return -1;
        *bits |= PARAM_SIZE;
        return 0;
    case KW_BODY:
        if (*bits & PARAM_8BITMIME) return -1;
        switch (emq_smtp_keyword(cursor)) {
        case KW_7BIT: *bits |= PARAM_BODY_7BIT; return 0;
        case KW_8BIT: *bits |= PARAM_BODY_8BIT; return 0;
        case KW_8BITMIME: *bits |= PARAM_BODY_8BITMIME; return 0;
        default: return -1;
        }
    case KW_RET:
        if (*bits & PARAM_RET_ANY) return -1;
        switch (emq_smtp_keyword(cursor)) {
        case KW_FULL: *bits |= PARAM_RET_FULL; return 0;
        case KW_HDRS: *bits |= PARAM_RET_HDRS; return 0;
        default: return -1;
        }
    case KW_ENVID:
        // A text already present would be leaked by the assignment, so it is refused like a
        // repeated parameter.
        if ((*bits & PARAM_ENVID) || !params || params->envid) return -1;
        params->envid = emq_lex_word_dup(cursor, NULL);
        if (!params->envid) return -1;
        *bits |= PARAM_ENVID;
        return 0;
    case KW_TRANSID:
        if ((*bits & PARAM_TRANSID) || !params || params->transid) return -1;
        word = emq_lex_word(cursor, NULL, &length);
        // The shortest value taken is "<a>" with length 3; "<>" is refused. The copy starts behind
        // '<' and is length - 2 long, here 1.
        if (!word || length < 3 || word[0] != '<' || word[length - 1] != '>') return -1;
        params->transid = emq_strndup(word + 1, length - 2);
        if (!params->transid) return -1;
        *bits |= PARAM_TRANSID;
        return 0;
    default:
        return -1;
    }
}

// The counterpart for RCPT: just NOTIFY and ORCPT are known, so a MAIL parameter such as SIZE
// fails here.
static int parse_rcpt_param(int keyword, const char** cursor, uint32_t* bits, AddressBuilder* builder) {
    int length = 0;
    const char* word;
    switch (keyword) {
    case KW_NOTIFY: {
        if (*bits & PARAM_NOTIFY_ANY) return -1;
        int notify = emq_smtp_keyword_list(cursor, NULL, PARAM_NOTIFY_ANY, NotifyKeywords);
        // An error and an empty list are both refused.
        if (notify <= 0) return -1;
        // NEVER excludes the other words: "NEVER,DELAY" fails, NEVER alone passes.
        if ((notify & PARAM_NOTIFY_NEVER) && notify != PARAM_NOTIFY_NEVER) return -1;
        *bits |= (uint32_t)notify;
        return 0;
    }
    case KW_ORCPT:
        if (*bits & PARAM_ORCPT) return -1;
        word = emq_lex_word(cursor, NULL, &length);
        if (!word) return -1;
        builder->extra = word;
        builder->extraLength = length;
        *bits |= PARAM_ORCPT;
        return 0;
    default:
        return -1;
    }
}

// Reads keyword=value pairs until no keyword follows. *errorPosition moves on after each good
// pair, so on failure it marks the end of the last good one, or the caller's own position if the
// first pair failed.
int emq_smtp_parse_params(const char** cursor, const char** errorPosition, int kind,
                          EnvelopeParams* params, AddressBuilder* builder) {
    const char* ignored = NULL;
    if (!errorPosition) errorPosition = &ignored;
    // Stands in when the caller wants no builder, so the parameter functions can store without a
    // check.
    AddressBuilder scratch;
    memset(&scratch, 0, sizeof scratch);
    if (!builder) builder = &scratch;
    uint32_t bits = 0;
    for (;;) {
        int keyword = emq_smtp_keyword(cursor);
        if (keyword == 0) return (int)bits;
        if (!emq_lex_take(cursor, '=')) return -1;
        int result = kind == ADDRESS_MAIL ? parse_mail_param(keyword, cursor, &bits, params, builder)
                                          : parse_rcpt_param(keyword, cursor, &bits, builder);
        if (result < 0) return -1;
        builder->flags |= bits;
        *errorPosition = *cursor;
    }
}

// Takes the keyword, the path in angle brackets and then the parameters, moving *errorPosition
// forward as parts succeed. A failure after ENVID or TRANSID leaves those texts in `params`; the
// caller clears them, as the next MAIL parse would.
AddressNode* emq_smtp_parse_address(const char** cursor, const char** errorPosition, int kind,
                                    EnvelopeParams* params) {
    const char* ignored = NULL;
    if (!errorPosition) errorPosition = &ignored;
    if (params) emq_params_clear(params);
    if (!cursor) return NULL;
    if (!*cursor) *cursor = "";
    *errorPosition = *cursor;

    int keyword = emq_smtp_keyword(cursor);
    if (keyword != (kind == ADDRESS_MAIL ? KW_FROM : KW_TO)) return NULL;
    if (!emq_lex_take(cursor, ':') || !emq_lex_take(cursor, '<')) return NULL;
    if (emq_lex_peek(cursor) == 0) return NULL;

    AddressBuilder builder;
    memset(&builder, 0, sizeof builder);
    if (emq_lex_peek(cursor) == '>') {
        // An empty path is valid for a sender, which may be null, but not for a recipient.
        if (kind != ADDRESS_MAIL) return NULL;
        emq_lex_take(cursor, '>');   // the null sender
    } else {
        *errorPosition = *cursor;
        // Limits the search for ':' to the path, so a colon in a later parameter is not mistaken
        // for the end of a route.
        const char* close = strchr(*cursor, '>');
        if (!close) return NULL;
        // A source route: only what follows the last ':' before the '>' counts.
        for (const char* colon; (colon = (const char*)memchr(*cursor, ':', (size_t)(close - *cursor)));)
            *cursor = emq_skip_blanks(colon + 1);
        // For "<@a,@b:joe@c>" the loop above has moved the cursor to "joe@c>": the local part is
        // "joe", the domain "c". Both still point into the input.
        builder.local = emq_lex_word(cursor, kAddressDelimiters, &builder.localLength);
        if (!builder.local || !emq_lex_take(cursor, '@')) return NULL;
        *errorPosition = *cursor;
        builder.domain = emq_lex_word(cursor, kAddressDelimiters, &builder.domainLength);
        if (!builder.domain || !emq_lex_take(cursor, '>')) return NULL;
    }
    *errorPosition = *cursor;
    int bits = emq_smtp_parse_params(cursor, errorPosition, kind, params, &builder);
    if (bits < 0) return NULL;
    builder.flags = (uint32_t)bits;
    // Copies the texts out of the command line, so the node outlives it.
    AddressNode* node = emq_address_new(&builder);
    if (!node) return NULL;
    *errorPosition = *cursor;
    return node;
}
