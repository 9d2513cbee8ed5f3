#include <gtest/gtest.h>

#include <string>

#include "agent/smtp/param_bits.h"
#include "agent/smtp/smtp_words.h"
#include "agent/smtp/text_lexers.h"

namespace {

TEST(LexNumber, Cases) {
    struct Case {
        const char* text;
        int value;
        int consumed;   // characters the cursor moved over
    } cases[] = {
        {"  250-text", 250, 5},
        {"abc", 0, 0},
        {"", -2, 0},
        {"   ", -2, 3},
        {"0", 0, 1},
        {"+7 x", 7, 2},
        {"2147483647", 2147483647, 10},
        {"2147483648", -1, 0},
        {"-1", -1, 0},
        {"99999999999999999999", -2, 0},
        {"99999999999999999999 and more", -1, 0},
        {"12ab", 12, 2},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        EXPECT_EQ(emq_lex_number(&cursor), c.value) << '"' << c.text << '"';
        EXPECT_EQ(cursor - c.text, c.consumed) << '"' << c.text << '"';
    }
    const char* none = nullptr;
    EXPECT_EQ(emq_lex_number(&none), -2);
    EXPECT_EQ(emq_lex_number(nullptr), -2);
}

TEST(LexTakePeek, SkipBlanksOnly) {
    const char* text = " \t<x";
    const char* cursor = text;
    EXPECT_EQ(emq_lex_peek(&cursor), '<');
    EXPECT_EQ(emq_lex_take(&cursor, ':'), 0);
    EXPECT_EQ(*cursor, '<') << "a different character stays";
    EXPECT_EQ(emq_lex_take(&cursor, '<'), '<');
    EXPECT_EQ(emq_lex_take(&cursor, 0), 'x');
    EXPECT_EQ(emq_lex_take(&cursor, 0), 0);
    const char* newline = "\r\n";
    EXPECT_EQ(emq_lex_peek(&newline), '\r') << "only space and tab are blanks";
}

TEST(LexWord, Delimiters) {
    const char* cursor = "  local@domain> rest";
    int length = 0;
    const char* word = emq_lex_word(&cursor, "@>", &length);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(std::string(word, (size_t)length), "local");
    EXPECT_EQ(*cursor, '@');
    EXPECT_EQ(emq_lex_word(&cursor, "@>", &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(*cursor, '@');
    const char* control = "ab\x7f" "cd";
    word = emq_lex_word(&control, nullptr, &length);
    EXPECT_EQ(length, 2) << "DEL ends a word";
    char* copy = emq_lex_word_dup(&cursor, "@>");
    EXPECT_EQ(copy, nullptr) << "an empty word gives no copy";
    cursor++;
    copy = emq_lex_word_dup(&cursor, ">");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "domain");
    free(copy);
}

TEST(LexWord4, PacksUpperCase) {
    const char* cursor = " ehlo host";
    EXPECT_EQ(emq_lex_word4(&cursor), EMQ_WORD4('E', 'H', 'L', 'O'));
    EXPECT_STREQ(cursor, " host");
    const char* shortWord = "to x";
    EXPECT_EQ(emq_lex_word4(&shortWord), EMQ_WORD4('T', 'O', 0, 0));
    EXPECT_STREQ(shortWord, "x") << "the stopping blank is taken too";
    const char* atEnd = "ab";
    EXPECT_EQ(emq_lex_word4(&atEnd), EMQ_WORD4('A', 'B', 0, 0));
    EXPECT_EQ(*atEnd, 0) << "the end of the text is not stepped over";
}

TEST(Strdup, MissingTextGivesEmpty) {
    char* empty = emq_strdup(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    free(empty);
}

TEST(SmtpKeyword, Cases) {
    struct Case {
        const char* text;
        int id;
        const char* rest;
    } cases[] = {
        {"cram-md5", 5, ""},
        {"x.y", -1, ".y"},
        {".x", 0, ".x"},
        {"  AUTH LOGIN", 6, " LOGIN"},
        {"8bitmime", 13, ""},
        {"mqs", 38, ""},
        {"", 0, ""},
        {"NOTIFY=FAILURE", 15, "=FAILURE"},
        {"ABCDEFGHIJABCDEFGHIJABCDEFGHIJAB", -1, "B"},   // 31 characters at most
        {"to\xc3\xa9", 1, "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        EXPECT_EQ(emq_smtp_keyword(&cursor), c.id) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
}

TEST(SmtpCommand, Cases) {
    struct Case {
        const char* text;
        uint32_t bit;
        const char* rest;
    } cases[] = {
        {"mailx from", CMD_MAIL, "x from"},
        {"RSE", 0, "RSE"},
        {"top 1", CMD_TOP, "1"},
        {"TOP", CMD_TOP, ""},
        {"  QUIT", CMD_QUIT, ""},
        {"vrfy x", CMD_OTHER, " x"},
        {"turn", CMD_OTHER, ""},
        {"HOST a", CMD_HOST, " a"},
        {"port 25", CMD_PORT, " 25"},
        {"tout 5", CMD_TOUT, " 5"},
        {"user bob", CMD_USER, " bob"},
        {"", 0, ""},
        {"HEL O", 0, "HEL O"},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        EXPECT_EQ(emq_smtp_command(&cursor), c.bit) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
}

TEST(KeywordList, Notify) {
    struct Case {
        const char* text;
        int bits;
    } cases[] = {
        {"SUCCESS,DELAY", 0xc},
        {"failure", 0x2},
        {"NEVER", 0x1},
        {"SUCCESS,", -1},
        {"SUCCESS,SUCCESS", -1},
        {"BOGUS", -1},
        {"FULL", -1},
        {"", 0},
        {"DELAY , FAILURE rest", 0xa},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        const char* saved = nullptr;
        EXPECT_EQ(emq_smtp_keyword_list(&cursor, &saved, 0xf, NotifyKeywords), c.bits) << c.text;
    }
    const char* cursor = "SUCCESS";
    EXPECT_EQ(emq_smtp_keyword_list(&cursor, nullptr, 0x2, NotifyKeywords), -1) << "bit not allowed";
}

TEST(Tables, Sizes) {
    EXPECT_EQ(sizeof SmtpKeywords / sizeof SmtpKeywords[0], 38u);
    EXPECT_EQ(sizeof SmtpCommandWords / sizeof SmtpCommandWords[0], 29u);
    for (int i = 0; i < 38; i++) EXPECT_EQ(SmtpKeywords[i].id, i + 1);
}

}  // namespace
