// The explanation lines of a record: one line per error code the directives ask for.
#include "tracelog/format.h"
#include "tracelog/record.h"

#include <string.h>

// System texts may hold inserts such as %1; no arguments are supplied for them, so they must stay
// as they are.
static const DWORD kSystemTextFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// Texts beginning with '<' are the lookups' own "no text" answers.
static bool isMissing(const char* text)
{
    return text == NULL || text[0] == '\0' || text[0] == '<';
}

static int trimmedLength(const char* text)
{
    int length = static_cast<int>(strlen(text));
    // The unsigned cast keeps characters above 127 from counting as negative and being cut off
    // with the blanks and line ends.
    while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= 32)
        --length;
    return length;
}

static char* end(zembraRecord* record)
{
    return record->text + record->length;
}

static int spaceLeft(const zembraRecord* record)
{
    // Can be negative, because the CR LF of the message may pass the limit; zembraFormatV then
    // writes nothing.
    return ZEMBRA_RECORD_LIMIT - record->length;
}

// Adds a line made of `inPlace` bytes already written at the end and a formatted tail;
// nothing is added unless the tail fits too.
static void appendTail(zembraRecord* record, int inPlace, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The length moves only after the tail has succeeded, so a failed line leaves its in-place
    // bytes beyond the record's end, where the next line overwrites them or the terminator cuts
    // them off.
    int tail = zembraFormatV(end(record) + inPlace, spaceLeft(record) - inPlace, format, args);
    va_end(args);
    if (tail > 0)
        record->length += inPlace + tail;
}

static const char* errnoText(int value)
{
    const char* text = zembraErrnoText(value);
    // zembraErrnoText knows 0 to 42 only; a socket code such as 10060 stored in errno gets its
    // text from the Winsock lookup.
    if (isMissing(text))
        text = zembraWsaText(value);
    return isMissing(text) ? "Unknown errno" : text;
}

static void appendErrno(zembraRecord* record, int value)
{
    const char* text = errnoText(value);
    appendTail(record, 0, "%.*s (%d)\r\n", trimmedLength(text), text, value);
}

static void appendWin32(zembraRecord* record, zembraContext* context, uint32_t code)
{
    int inPlace = zembraSystemText(context, kSystemTextFlags, code, end(record), spaceLeft(record));
    // A code of 5 puts "(5=0x5)" behind its system text; without a text the line reads
    // "GetLastError() =(5=0x5)".
    appendTail(record, inPlace, "%s(%u=0x%X)\r\n", inPlace > 0 ? "" : "GetLastError() =", code, code);
}

static void appendWinsock(zembraRecord* record, zembraContext* context, int code)
{
    const char* text = zembraWsaText(code);
    // The order is the reverse of errnoText: Winsock first, then errno, and the system's text only
    // when both have none.
    if (isMissing(text))
        text = zembraErrnoText(code);
    int inPlace = 0;
    if (isMissing(text)) {
        inPlace = zembraSystemText(context, kSystemTextFlags, static_cast<DWORD>(code), end(record),
                                   spaceLeft(record));
        text = inPlace > 0 ? " /WSA" : "<unknown WSA>";
    }
    appendTail(record, inPlace, "%.*s(%d=0x%X)\r\n", trimmedLength(text), text, code, static_cast<unsigned>(code));
}

static void appendSsp(zembraRecord* record, zembraContext* context, uint32_t status)
{
    const char* text = zembraSspText(status);
    int inPlace = 0;
    if (isMissing(text)) {
        inPlace = zembraSystemText(context, kSystemTextFlags, status, end(record), spaceLeft(record));
        text = inPlace > 0 ? " /SSP" : "<unknown SSP>";
    }
    appendTail(record, inPlace, "%s(%u=0x%X)\r\n", text, status, status);
}

static void appendRas(zembraRecord* record, zembraContext* context, uint32_t code)
{
    int inPlace = zembraRasText(end(record), spaceLeft(record), code);
    // Both lookups write at the same place, so the second runs only when the first wrote nothing;
    // the tag follows the text of either.
    if (inPlace == 0)
        inPlace = zembraSystemText(context, kSystemTextFlags, code, end(record), spaceLeft(record));
    appendTail(record, inPlace, "%s(%u=0x%X)\r\n", inPlace > 0 ? " /RAS" : "<unknown RAS>", code, code);
}

// One line that does not fit is left out, while a shorter later one may still be added. When
// winsockNow is set, winsockCode must hold its value by now.
void zembraAppendExplanations(zembraRecord* record, const zembraDirectives* directives, zembraContext* context)
{
    if (directives->hasErrno)
        appendErrno(record, directives->errnoValue);
    if (directives->hasWin32)
        appendWin32(record, context, directives->win32Code);
    if (directives->hasWinsock)
        appendWinsock(record, context, directives->winsockCode);
    if (directives->hasSsp)
        appendSsp(record, context, directives->sspStatus);
    if (directives->hasRas)
        appendRas(record, context, directives->rasCode);
}
