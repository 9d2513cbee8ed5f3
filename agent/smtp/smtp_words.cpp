/*
 * Turns SMTP and POP3 words into numbers by linear search of constant tables. Keywords are read
 * whole and yield an id, while commands are recognised by their first four characters and yield a
 * bit. The list reader builds on the keyword reader and maps each id through a table the caller
 * passes. Blanks before a word are skipped through the shared lexers, and the tables are read
 * without being changed, so no state is kept between calls.
 */
#include "agent/smtp/smtp_words.h"

#include <string.h>

#include "agent/smtp/text_lexers.h"

// The ids repeat the values of SmtpKeywordId and have to change together with them. The texts must
// be upper case, because the reader upper-cases the input before an exact comparison.
const SmtpKeyword SmtpKeywords[SMTP_KEYWORD_COUNT] = {
    {"TO", 1},        {"FROM", 2},        {"LOGIN", 3},    {"NTLM", 4},      {"CRAM-MD5", 5},
    {"AUTH", 6},      {"ETRN", 7},        {"DSN", 8},      {"SIZE", 9},      {"BODY", 10},
    {"7BIT", 11},     {"8BIT", 12},       {"8BITMIME", 13}, {"RET", 14},     {"NOTIFY", 15},
    {"ORCPT", 16},    {"FULL", 17},       {"HDRS", 18},    {"ENVID", 19},    {"FAILURE", 20},
    {"SUCCESS", 21},  {"DELAY", 22},      {"NEVER", 23},   {"TRANSID", 24},  {"CHECKPOINT", 25},
    {"NTLM-MD4", 26}, {"NTLM-DES", 27},   {"USERPASS", 28}, {"APOP", 29},    {"FREE", 30},
    {"NET", 31},      {"MBOX", 32},       {"LOCK", 33},    {"TOUPPER", 34},  {"TOLOWER", 35},
    {"PASSWD", 36},   {"SYSTEM", 37},     {"MQS", 38},
};

// A three-letter command is padded with 0, matching how emq_lex_word4 packs "TOP 1": the blank
// ends the word and adds no bits.
const SmtpCommandWord SmtpCommandWords[SMTP_COMMAND_COUNT] = {
    {CMD_NOOP, {'N', 'O', 'O', 'P'}}, {CMD_RSET, {'R', 'S', 'E', 'T'}}, {CMD_QUIT, {'Q', 'U', 'I', 'T'}},
    {CMD_AUTH, {'A', 'U', 'T', 'H'}}, {CMD_HELO, {'H', 'E', 'L', 'O'}}, {CMD_EHLO, {'E', 'H', 'L', 'O'}},
    {CMD_MAIL, {'M', 'A', 'I', 'L'}}, {CMD_RCPT, {'R', 'C', 'P', 'T'}}, {CMD_DATA, {'D', 'A', 'T', 'A'}},
    {CMD_ETRN, {'E', 'T', 'R', 'N'}}, {CMD_OTHER, {'S', 'O', 'M', 'L'}}, {CMD_OTHER, {'S', 'A', 'M', 'L'}},
    {CMD_OTHER, {'V', 'R', 'F', 'Y'}}, {CMD_OTHER, {'E', 'X', 'P', 'N'}}, {CMD_OTHER, {'H', 'E', 'L', 'P'}},
    {CMD_OTHER, {'T', 'U', 'R', 'N'}}, {CMD_STAT, {'S', 'T', 'A', 'T'}}, {CMD_LIST, {'L', 'I', 'S', 'T'}},
    {CMD_RETR, {'R', 'E', 'T', 'R'}}, {CMD_DELE, {'D', 'E', 'L', 'E'}}, {CMD_UIDL, {'U', 'I', 'D', 'L'}},
    {CMD_USER, {'U', 'S', 'E', 'R'}}, {CMD_PASS, {'P', 'A', 'S', 'S'}}, {CMD_APOP, {'A', 'P', 'O', 'P'}},
    {CMD_CAPA, {'C', 'A', 'P', 'A'}}, {CMD_TOP, {'T', 'O', 'P', 0}},    {CMD_HOST, {'H', 'O', 'S', 'T'}},
    {CMD_PORT, {'P', 'O', 'R', 'T'}}, {CMD_TOUT, {'T', 'O', 'U', 'T'}},
};

const KeywordBit NotifyKeywords[] = {
    {KW_FAILURE, 0x2}, {KW_NEVER, 0x1}, {KW_SUCCESS, 0x4}, {KW_DELAY, 0x8}, {-1, 0},
};

static int upper(int c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

static int is_keyword_char(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

int emq_smtp_keyword(const char** cursor) {
    // Peeking also moves the cursor past blanks and returns 0 for a null cursor, so the
    // dereference below is reached just with text to read.
    if (emq_lex_peek(cursor) == 0) return 0;
    const char* p = *cursor;
    char word[SMTP_KEYWORD_MAX + 1];
    int length = 0;
    // A word of more than 31 characters is cut here; its first 31 match no table entry, so the
    // result is -1 and the cursor stands inside the word.
    while (length < SMTP_KEYWORD_MAX && is_keyword_char((unsigned char)p[length])) {
        word[length] = (char)upper((unsigned char)p[length]);
        length++;
    }
    if (length == 0) return 0;
    word[length] = 0;
    *cursor = p + length;
    for (int i = 0; i < SMTP_KEYWORD_COUNT; i++)
        if (strcmp(word, SmtpKeywords[i].text) == 0) return SmtpKeywords[i].id;
    // The cursor has already passed the unknown word, so a caller can go on with the next one.
    return -1;
}

static uint32_t pack(const char word[4]) {
    return EMQ_WORD4(word[0], word[1], word[2], word[3]);
}

uint32_t emq_smtp_command(const char** cursor) {
    if (emq_lex_peek(cursor) == 0) return 0;
    const char* p = *cursor;
    // Packing moves a local copy; the caller's cursor passes the word on a match and otherwise
    // stays at its start.
    uint32_t packed = emq_lex_word4(&p);
    if (packed == 0) return 0;
    for (int i = 0; i < SMTP_COMMAND_COUNT; i++) {
        if (pack(SmtpCommandWords[i].word) == packed) {
            *cursor = p;
            return SmtpCommandWords[i].bit;
        }
    }
    return 0;
}

int emq_smtp_keyword_list(const char** cursor, const char** saved, uint32_t allowed,
                          const KeywordBit* table) {
    const char* dummy = NULL;
    if (!saved) saved = &dummy;
    emq_lex_peek(cursor);
    *saved = cursor ? *cursor : NULL;
    int id = emq_smtp_keyword(cursor);
    if (id == 0) return 0;
    // With NotifyKeywords and allowed 0xE, "SUCCESS,FAILURE" gives 0x4 | 0x2 = 0x6.
    // "SUCCESS,SUCCESS" fails on the repeated bit, and "NEVER" fails because 0x1 is not allowed.
    uint32_t bits = 0;
    for (;;) {
        const KeywordBit* row = table;
        while (row && row->id != -1 && !(row->id == id && (row->bit & allowed))) row++;
        // An unknown word has id -1 like the end row, but the scan stops at that row before
        // comparing, so it ends here as an error. So does id 0 after a trailing comma.
        if (!row || row->id == -1) return -1;
        if (bits & row->bit) return -1;
        bits |= row->bit;
        *saved = *cursor;
        // Peeking skips blanks after the keyword, so the cursor can end up beyond *saved, which
        // stays directly behind the word.
        if (emq_lex_peek(cursor) != ',') return (int)bits;
        emq_lex_take(cursor, ',');
        id = emq_smtp_keyword(cursor);
    }
}
