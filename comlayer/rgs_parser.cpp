// Registry-script tokenizer and recursive-descent parser.
#include "comlayer/rgs_parser.h"

#include <ctype.h>
#include <string.h>

namespace {

// Reads registry scripts in two independent steps: rgsExpand replaces %name% marks in the text,
// and rgsParse checks the grammar and reports what it finds to a visitor. The Lexer cuts the text
// into tokens; the Parser holds one token of lookahead and descends recursively from roots to keys
// to values. The visitor is called while parsing, so some calls may precede a syntax error further
// on, and a NULL visitor gives a pure check. The first error or refusal ends the parse with a
// status and a line.
bool equal_nocase(const std::string& a, const char* b)
{
    size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    }
    return true;
}

// TOKEN_BAD, an unclosed quote, is accepted by no parser rule and so ends in a syntax error.
enum TokenKind { TOKEN_END, TOKEN_OPEN, TOKEN_CLOSE, TOKEN_EQUALS, TOKEN_WORD, TOKEN_QUOTED, TOKEN_BAD };

struct Token {
    TokenKind kind = TOKEN_END;
    std::string text;
    int line = 1;
};

// Keeps a reference to the text, which must outlive the lexer.
class Lexer {
public:
    explicit Lexer(const std::string& text) : m_text(text) {}

    Token Next()
    {
        SkipBlanks();
        Token token;
        // The line where the token starts; a quoted text may run over several.
        token.line = m_line;
        if (m_pos >= m_text.size())
            return token;
        char c = m_text[m_pos];
        if (c == '{' || c == '}' || c == '=') {
            ++m_pos;
            token.kind = c == '{' ? TOKEN_OPEN : c == '}' ? TOKEN_CLOSE : TOKEN_EQUALS;
            return token;
        }
        if (c == '\'')
            return Quoted(token);
        // Backslashes and other characters belong to the word, so Software\App is a single token.
        while (m_pos < m_text.size()) {
            c = m_text[m_pos];
            if (isspace((unsigned char)c) || c == '{' || c == '}' || c == '=' || c == '\'')
                break;
            token.text += c;
            ++m_pos;
        }
        token.kind = TOKEN_WORD;
        return token;
    }

private:
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && isspace((unsigned char)m_text[m_pos])) {
            if (m_text[m_pos] == '\n')
                ++m_line;
            ++m_pos;
        }
    }

    Token Quoted(Token& token)
    {
        ++m_pos;
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '\'') {
                // A doubled apostrophe stands for one and does not close the text: 'it''s' yields
                // it's.
                if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
                    token.text += '\'';
                    ++m_pos;
                    continue;
                }
                token.kind = TOKEN_QUOTED;
                return token;
            }
            if (c == '\n')
                ++m_line;
            token.text += c;
        }
        token.kind = TOKEN_BAD;   // no closing apostrophe
        return token;
    }

    const std::string& m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

// Accepts decimal, or hexadecimal after 0x, up to 4294967295. 0x1F gives 1 * 16 + 15 = 31; a bare
// 0x fails, since its x is no decimal digit.
bool parse_number(const std::string& text, uint32_t* number)
{
    if (text.empty())
        return false;
    const char* p = text.c_str();
    int base = 10;
    if (text.size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    uint64_t value = 0;
    for (; *p != '\0'; ++p) {
        int digit;
        if (isdigit((unsigned char)*p))
            digit = *p - '0';
        else if (base == 16 && isxdigit((unsigned char)*p))
            digit = tolower((unsigned char)*p) - 'a' + 10;
        else
            return false;
        value = value * base + digit;
        // Checked after each digit, so value stays far below the 64-bit limit and cannot wrap.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    *number = (uint32_t)value;
    return true;
}

// Two hexadecimal digits make a byte: 0aFF gives 10 and 255. An empty text is valid and adds no
// bytes; on failure some bytes may already be appended.
bool parse_bytes(const std::string& text, std::vector<uint8_t>* bytes)
{
    if (text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        if (!isxdigit((unsigned char)text[i]) || !isxdigit((unsigned char)text[i + 1]))
            return false;
        bytes->push_back((uint8_t)strtoul(text.substr(i, 2).c_str(), NULL, 16));
    }
    return true;
}

class Parser {
public:
    Parser(const std::string& text, RgsVisitor* visitor) : m_lexer(text), m_visitor(visitor) { Advance(); }

    // A root must be an unquoted word followed by an opening brace. Several roots may follow one
    // another, and an empty script is accepted.
    RgsResult Script()
    {
        while (m_token.kind != TOKEN_END) {
            if (m_token.kind != TOKEN_WORD)
                return Syntax();
            std::string root = m_token.text;
            Advance();
            if (m_token.kind != TOKEN_OPEN)
                return Syntax();
            Advance();
            if (!Visit(m_visitor == NULL || m_visitor->EnterRoot(root)))
                return m_result;
            if (!Keys())
                return m_result;
            if (!Visit(m_visitor == NULL || m_visitor->LeaveRoot()))
                return m_result;
        }
        return m_result;
    }

private:
    void Advance() { m_token = m_lexer.Next(); }

    RgsResult Syntax()
    {
        m_result.status = RGS_SYNTAX_ERROR;
        // m_token is the unexpected token itself, so the error points at the place where the
        // grammar broke.
        m_result.line = m_token.line;
        return m_result;
    }

    bool Visit(bool ok)
    {
        if (!ok) {
            m_result.status = RGS_STOPPED;
            // The lookahead token may already be on a later line than the entry that was refused.
            m_result.line = m_token.line;
        }
        return ok;
    }

    bool IsName() const { return m_token.kind == TOKEN_WORD || m_token.kind == TOKEN_QUOTED; }

    // The entries of a block, up to and including its closing brace.
    bool Keys()
    {
        for (;;) {
            if (m_token.kind == TOKEN_CLOSE) {
                Advance();
                return true;
            }
            // Only an unquoted val starts a value; a key of that name has to be written 'val'.
            if (m_token.kind == TOKEN_WORD && equal_nocase(m_token.text, "val")) {
                Advance();
                if (!NamedValue())
                    return false;
                continue;
            }
            if (!Key())
                return false;
        }
    }

    bool NamedValue()
    {
        if (!IsName()) {
            Syntax();
            return false;
        }
        std::string name = m_token.text;
        Advance();
        if (m_token.kind != TOKEN_EQUALS) {
            Syntax();
            return false;
        }
        Advance();
        RgsValue value;
        if (!Value(&value))
            return false;
        return Visit(m_visitor == NULL || m_visitor->Value(name, value));
    }

    bool Key()
    {
        unsigned flags = 0;
        // Modifiers may be combined in any order and are recognized only unquoted, so 'Delete' in
        // apostrophes is a key name.
        while (m_token.kind == TOKEN_WORD) {
            if (equal_nocase(m_token.text, "ForceRemove"))
                flags |= RGS_FORCE_REMOVE;
            else if (equal_nocase(m_token.text, "NoRemove"))
                flags |= RGS_NO_REMOVE;
            else if (equal_nocase(m_token.text, "Delete"))
                flags |= RGS_DELETE;
            else
                break;
            Advance();
        }
        if (!IsName()) {
            Syntax();
            return false;
        }
        std::string name = m_token.text;
        Advance();
        RgsValue defaultValue;
        bool hasDefault = false;
        if (m_token.kind == TOKEN_EQUALS) {
            Advance();
            if (!Value(&defaultValue))
                return false;
            hasDefault = true;
        }
        // Sent before the block is read, so that nested keys and values arrive between EnterKey
        // and LeaveKey.
        if (!Visit(m_visitor == NULL || m_visitor->EnterKey(name, flags, hasDefault ? &defaultValue : NULL)))
            return false;
        // The block is optional; a key without one still gets its LeaveKey.
        if (m_token.kind == TOKEN_OPEN) {
            Advance();
            if (!Keys())
                return false;
        }
        return Visit(m_visitor == NULL || m_visitor->LeaveKey());
    }

    bool Value(RgsValue* value)
    {
        // The type is a one-letter word in either case: s and e take quoted text, b quoted
        // hexadecimal pairs, d a number with or without apostrophes. Other letters leave ok false.
        if (m_token.kind != TOKEN_WORD || m_token.text.size() != 1) {
            Syntax();
            return false;
        }
        char type = (char)tolower((unsigned char)m_token.text[0]);
        Advance();
        bool ok = false;
        switch (type) {
        case 's':
        case 'e':
            ok = m_token.kind == TOKEN_QUOTED;
            value->type = type == 's' ? RGS_STRING : RGS_EXPAND_STRING;
            value->text = m_token.text;
            break;
        case 'd':
            ok = IsName() && parse_number(m_token.text, &value->number);
            value->type = RGS_DWORD;
            break;
        case 'b':
            ok = m_token.kind == TOKEN_QUOTED && parse_bytes(m_token.text, &value->bytes);
            value->type = RGS_BINARY;
            break;
        default:
            break;
        }
        if (!ok) {
            Syntax();
            return false;
        }
        Advance();
        return true;
    }

    Lexer m_lexer;
    RgsVisitor* m_visitor;
    Token m_token;
    RgsResult m_result;
};

} // namespace

// Names match without regard to case, and the first match wins. %% gives one percent sign. On
// failure expanded holds the text built so far.
RgsResult rgsExpand(const std::string& script, const RgsReplacement* replacements, size_t count,
                    std::string* expanded)
{
    RgsResult result;
    expanded->clear();
    int line = 1;
    for (size_t i = 0; i < script.size(); ++i) {
        char c = script[i];
        if (c == '\n')
            ++line;
        if (c != '%') {
            *expanded += c;
            continue;
        }
        // An unpaired percent sign is an error, reported at its own line.
        size_t end = script.find('%', i + 1);
        if (end == std::string::npos) {
            result.status = RGS_UNKNOWN_REPLACEMENT;
            result.line = line;
            return result;
        }
        std::string name = script.substr(i + 1, end - i - 1);
        if (name.empty()) {
            *expanded += '%';
        } else {
            size_t k = 0;
            while (k < count && !equal_nocase(name, replacements[k].name))
                ++k;
            // Refusing a line break inside a name also keeps line correct, since the jump to end
            // skips the counting.
            if (k == count || name.find('\n') != std::string::npos) {
                result.status = RGS_UNKNOWN_REPLACEMENT;
                result.line = line;
                return result;
            }
            *expanded += replacements[k].value;
        }
        // Continues after the closing mark; inserted values are not scanned again, so a percent
        // sign in a path stays as it is.
        i = end;
    }
    return result;
}

RgsResult rgsParse(const std::string& script, RgsVisitor* visitor)
{
    Parser parser(script, visitor);
    return parser.Script();
}

// Undone by Lexer::Quoted, which turns each pair back into one apostrophe. The enclosing
// apostrophes are not added here and must be in the script.
std::string rgsQuote(const std::string& text)
{
    std::string quoted;
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted;
}
