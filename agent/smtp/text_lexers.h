// Small lexers over NUL-terminated text, shared by every SMTP and POP3 reader of the agent.
// Each takes a cursor and moves it; blanks are space and tab. A missing cursor or text counts
// as an empty text.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The character after the blanks (0 at the end), not taken.
int emq_lex_peek(const char** cursor);
// Skips blanks, takes the character there when it is `wanted` (0: any). 0 at the end or on a
// different character (the cursor then stays on it).
int emq_lex_take(const char** cursor, int wanted);
// An unsigned decimal number as strtoul reads it: its value; -2 at the end of the text, or
// for an overflow that ends the text; -1 for an overflow followed by text, or a value of 2^31
// or more. No digits: 0 with the cursor not moved.
int emq_lex_number(const char** cursor);
// The longest run of characters above space, not DEL and not in `delimiters` (none when not
// given): its start and *length, or none and 0 (the cursor then stays on the stopper).
const char* emq_lex_word(const char** cursor, const char* delimiters, int* length);
// An allocated copy of the next word, or none when it is empty or memory runs out.
char* emq_lex_word_dup(const char** cursor, const char* delimiters);
// An allocated copy (empty for a missing text), or none when memory runs out.
char* emq_strdup(const char* text);
// An allocated copy of `length` bytes, NUL-terminated, or none.
char* emq_strndup(const char* text, int length);
// The first four characters of the next word, upper-cased, packed first in the lowest byte;
// a character that is space or below ends it early and is taken too (the end of text is not).
uint32_t emq_lex_word4(const char** cursor);
// Packs four characters as emq_lex_word4 does (for comparisons with constant words).
#define EMQ_WORD4(a, b, c, d) \
    ((uint32_t)(unsigned char)(a) | ((uint32_t)(unsigned char)(b) << 8) | \
     ((uint32_t)(unsigned char)(c) << 16) | ((uint32_t)(unsigned char)(d) << 24))

int emq_is_blank(int c);
const char* emq_skip_blanks(const char* text);

#ifdef __cplusplus
}
#endif
