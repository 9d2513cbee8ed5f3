/*
 * Reads the letters that follow "%!" and turns them into columns and error codes for a record. The
 * caller initialises one zembraDirectives and may pass it through both the prefix and the format
 * reader; their settings add up, and a later letter overrides an earlier one. In the format, small
 * letters each take an int from the argument list, while capitals leave it alone.
 */
#include "tracelog/directives.h"

#include <string.h>

void zembraInitDirectives(zembraDirectives* directives)
{
    memset(directives, 0, sizeof(*directives));
    directives->levelColumn = 1;
}

static bool hasDirectives(const char* text)
{
    // The second character is read only after the first has matched, so an empty text is not read
    // past its end.
    return text[0] == '%' && text[1] == '!';
}

// The character that ended the directives: a blank is dropped, anything else stays.
static const char* afterDirectives(const char* at)
{
    return *at == ' ' ? at + 1 : at;
}

// The letters the prefix and the format share. Returns false for any other character.
static bool applyColumnLetter(char letter, const zembraDirectiveInput* input, zembraDirectives* directives)
{
    switch (letter) {
    case 'P':
        directives->processColumn = 1;
        directives->processId = input->processId;
        return true;
    case 'T':
        directives->threadColumn = 1;
        directives->threadId = input->threadId;
        return true;
    case 'U':
        directives->userColumn = 1;
        return true;
    case 'V':
        directives->levelColumn = 1;
        return true;
    case 'Y':
        directives->levelColumn = 0;
        return true;
    default:
        return false;
    }
}

const char* zembraPrefixDirectives(const char* prefix, const zembraDirectiveInput* input,
                                   zembraDirectives* directives)
{
    if (!hasDirectives(prefix))
        return prefix;
    const char* at = prefix + 2;
    for (;; ++at) {
        // Capital Y does the same through the shared letters; a letter not known here ends the
        // prefix directives, so "%!PTabc" leaves "abc".
        if (*at == 'v')
            directives->levelColumn = 0;
        else if (!applyColumnLetter(*at, input, directives))
            return afterDirectives(at);
    }
}

const char* zembraFormatDirectives(const char* format, const zembraDirectiveInput* input,
                                   zembraDirectives* directives, va_list* args)
{
    if (!hasDirectives(format))
        return format;
    // With "%!sE n=%d" and the arguments 10054 and 3, 's' takes 10054, 'E' takes nothing, the
    // blank ends the directives, and "n=%d" is returned with `args` standing at 3.
    const char* at = format + 2;
    for (;; ++at) {
        const char letter = *at;
        if (applyColumnLetter(letter, input, directives))
            continue;
        switch (letter) {
        case 'E':
            directives->hasErrno = 1;
            directives->errnoValue = input->entryErrno;
            break;
        case 'L':
            directives->hasWin32 = 1;
            directives->win32Code = input->entryLastError;
            break;
        case 'S':
            directives->hasWinsock = 1;
            // No code is stored yet: winsockCode has to be filled in before the explanation lines
            // are built.
            directives->winsockNow = 1;
            break;
        case 'e':
            directives->hasErrno = 1;
            directives->errnoValue = va_arg(*args, int);
            break;
        case 'l':
            directives->hasWin32 = 1;
            directives->win32Code = static_cast<uint32_t>(va_arg(*args, int));
            break;
        case 's':
            directives->hasWinsock = 1;
            directives->winsockNow = 0;
            directives->winsockCode = va_arg(*args, int);
            break;
        case 'y':
            directives->hasSsp = 1;
            directives->sspStatus = static_cast<uint32_t>(va_arg(*args, int));
            break;
        case 'r':
            directives->hasRas = 1;
            directives->rasCode = static_cast<uint32_t>(va_arg(*args, int));
            break;
        case 'p':
            directives->processColumn = 1;
            directives->processId = static_cast<uint32_t>(va_arg(*args, int));
            break;
        case 't':
            directives->threadColumn = 1;
            directives->threadId = static_cast<uint32_t>(va_arg(*args, int));
            break;
        default:
            // Skipping the argument keeps the later ones aligned with the message. 'v' lands here
            // too, since only the prefix reader gives it a meaning.
            if (letter >= 'a' && letter <= 'z')
                (void)va_arg(*args, int); // an unknown value letter still owns its argument
            else if (!(letter >= 'A' && letter <= 'Z'))
                return afterDirectives(at);
            break;
        }
    }
}
