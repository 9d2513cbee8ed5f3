/*
 * Parses decimal text in one pass and writes the result only once the whole text is accepted.
 */
#include "dlglayer/number_text.h"

namespace dlg {

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
}  // namespace

bool ParseUnsigned(const char* text, DWORD& value)
{
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    unsigned long long number = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        number = number * 10 + static_cast<unsigned>(*p - '0');
        // Checked after every digit, so the 64-bit sum cannot wrap: 4294967296 is refused at its
        // last digit.
        if (number > 0xFFFFFFFFull)
            return false;
    }
    while (IsBlank(*p))
        ++p;
    if (digits == 0 || *p != '\0')
        return false;
    value = static_cast<DWORD>(number);
    return true;
}

}  // namespace dlg
