/*
 * Reads numbers, words and single characters from text through a cursor that the caller owns. The
 * cursor readers start in one helper that skips blanks and replaces missing text with a static
 * empty string, so they need no null checks of their own. Words are returned as pointers into the
 * text, while the dup functions return malloc memory that the caller frees.
 */
#include "agent/smtp/text_lexers.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char kEmpty[] = "";

int emq_is_blank(int c) {
    return c == ' ' || c == '\t';
}

const char* emq_skip_blanks(const char* text) {
    if (!text) return kEmpty;
    while (emq_is_blank(*text)) text++;
    return text;
}

// A cursor that points nowhere reads as an empty text.
static const char* start_of(const char** cursor) {
    if (!cursor) return kEmpty;
    // The caller's pointer now refers to static storage and must not be freed.
    if (!*cursor) *cursor = kEmpty;
    *cursor = emq_skip_blanks(*cursor);
    return *cursor;
}

int emq_lex_peek(const char** cursor) {
    return (unsigned char)*start_of(cursor);
}

int emq_lex_take(const char** cursor, int wanted) {
    const char* p = start_of(cursor);
    int c = (unsigned char)*p;
    if (c == 0) return 0;
    if (wanted != 0 && c != wanted) return 0;
    *cursor = p + 1;
    return c;
}

int emq_lex_number(const char** cursor) {
    const char* p = start_of(cursor);
    if (*p == 0) return -2;
    char* end = NULL;
    // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // misread.
    errno = 0;
    unsigned long value = strtoul(p, &end, 10);
    if (!end || end == p) return 0;
    if (errno == ERANGE) return *end ? -1 : -2;
    // The largest value returned is 2147483647. A text such as "-5", which strtoul wraps to a huge
    // value, ends here as -1 too.
    if (value >= 0x80000000ul) return -1;
    *cursor = end;
    return (int)value;
}

const char* emq_lex_word(const char** cursor, const char* delimiters, int* length) {
    const char* p = start_of(cursor);
    // The unsigned casts below let bytes above 127 count as word characters where char is signed.
    const char* q = p;
    while ((unsigned char)*q > ' ' && (unsigned char)*q != 127 && !(delimiters && strchr(delimiters, *q))) q++;
    if (length) *length = (int)(q - p);
    if (q == p) return NULL;
    if (cursor) *cursor = q;
    return p;
}

char* emq_strndup(const char* text, int length) {
    if (length < 0) return NULL;
    char* copy = (char*)malloc((size_t)length + 1);
    if (!copy) return NULL;
    if (length) memcpy(copy, text, (size_t)length);
    copy[length] = 0;
    return copy;
}

char* emq_lex_word_dup(const char** cursor, const char* delimiters) {
    int length = 0;
    const char* word = emq_lex_word(cursor, delimiters, &length);
    return word ? emq_strndup(word, length) : NULL;
}

char* emq_strdup(const char* text) {
    if (!text) text = kEmpty;
    return emq_strndup(text, (int)strlen(text));
}

static int upper(int c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

uint32_t emq_lex_word4(const char** cursor) {
    const char* p = start_of(cursor);
    uint32_t packed = 0;
    for (int i = 0; i < 4; i++) {
        int c = upper((unsigned char)*p);
        if (c == 0) break;
        // The step comes before the blank test, so "TOP 1" leaves the cursor on "1", while the
        // terminating NUL is not passed.
        p++;
        if (c <= ' ') break;
        packed |= (uint32_t)c << (8 * i);
    }
    if (cursor) *cursor = p;
    return packed;
}
