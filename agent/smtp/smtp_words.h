// The SMTP keyword table, the command-word table and their readers.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Keyword ids of SmtpKeywords.
enum SmtpKeywordId {
    KW_TO = 1, KW_FROM, KW_LOGIN, KW_NTLM, KW_CRAM_MD5, KW_AUTH, KW_ETRN, KW_DSN, KW_SIZE,
    KW_BODY, KW_7BIT, KW_8BIT, KW_8BITMIME, KW_RET, KW_NOTIFY, KW_ORCPT, KW_FULL, KW_HDRS,
    KW_ENVID, KW_FAILURE, KW_SUCCESS, KW_DELAY, KW_NEVER, KW_TRANSID, KW_CHECKPOINT,
    KW_NTLM_MD4, KW_NTLM_DES, KW_USERPASS, KW_APOP, KW_FREE, KW_NET, KW_MBOX, KW_LOCK,
    KW_TOUPPER, KW_TOLOWER, KW_PASSWD, KW_SYSTEM, KW_MQS,
};

// Command bits of SmtpCommandWords: the value emq_smtp_command returns, the unit of `allowed`.
enum SmtpCommandBit {
    CMD_NOOP = 0x1,
    CMD_RSET = 0x2,
    CMD_QUIT = 0x4,
    CMD_AUTH = 0x8,
    CMD_HELO = 0x100,
    CMD_EHLO = 0x200,
    CMD_MAIL = 0x400,
    CMD_RCPT = 0x800,
    CMD_DATA = 0x1000,
    CMD_ETRN = 0x2000,
    CMD_OTHER = 0x8000,          // SOML, SAML, VRFY, EXPN, HELP, TURN
    CMD_STAT = 0x10000,
    CMD_LIST = 0x20000,
    CMD_RETR = 0x40000,
    CMD_DELE = 0x80000,
    CMD_UIDL = 0x100000,
    CMD_USER = 0x200000,
    CMD_PASS = 0x400000,
    CMD_APOP = 0x800000,
    CMD_CAPA = 0x1000000,
    CMD_TOP = 0x2000000,
    CMD_PORT = 0x4000000,
    CMD_HOST = 0x8000000,
    CMD_TOUT = 0x10000000,
};

typedef struct SmtpKeyword {
    const char* text;
    int id;
} SmtpKeyword;

typedef struct SmtpCommandWord {
    uint32_t bit;
    char word[4];
} SmtpCommandWord;

// A keyword-to-bit table for emq_smtp_keyword_list, ended by a row with id -1.
typedef struct KeywordBit {
    int id;
    uint32_t bit;
} KeywordBit;

enum { SMTP_KEYWORD_COUNT = 38, SMTP_COMMAND_COUNT = 29, SMTP_KEYWORD_MAX = 31 };

extern const SmtpKeyword SmtpKeywords[SMTP_KEYWORD_COUNT];
extern const SmtpCommandWord SmtpCommandWords[SMTP_COMMAND_COUNT];
extern const KeywordBit NotifyKeywords[];

// The id of the next keyword (at most 31 letters, digits, '-', '_'), 0 when there is none
// (the cursor then stays on the character that stopped it), -1 for a word not in the table.
int emq_smtp_keyword(const char** cursor);
// The command bit of the next word (its first four characters), or 0.
uint32_t emq_smtp_command(const char** cursor);
// A comma list of keywords mapped through `table`, each bit within `allowed` and given once:
// the bits, 0 when there is no keyword, -1 on error. *saved: the position after the last
// keyword taken.
int emq_smtp_keyword_list(const char** cursor, const char** saved, uint32_t allowed,
                          const KeywordBit* table);

#ifdef __cplusplus
}
#endif
