/*
 * Builds a record in one fixed buffer and later turns it into a single stamped line.
 * zembraBuildRecord keeps the first 24 bytes free and appends columns, prefix, message and
 * explanation lines, each moving `length` forward by what was written. zembraStampRecord may run
 * only on a built record, since it fills those bytes and relies on the closing CR LF.
 */
#include "tracelog/record.h"
#include "tracelog/format.h"

#include <string.h>

static int spaceLeft(const zembraRecord* record)
{
    return ZEMBRA_RECORD_LIMIT - record->length;
}

static void appendLevelAndIds(zembraRecord* record, const zembraRecordParts* parts)
{
    const zembraDirectives* directives = parts->directives;
    bool levelWritten = false;
    if (directives->levelColumn) {
        const zembraLevel& row = zembraLevels[parts->level];
        int length = zembraFormat(record->text + record->length, spaceLeft(record), "%c%-2d", row.letter,
                                  static_cast<int>(row.threshold));
        record->length += length;
        levelWritten = length > 0;
    }
    if (!directives->processColumn && !directives->threadColumn)
        return;

    // The id column brings its own leading blank, so the level column's trailing one goes.
    int start = levelWritten ? record->length - 1 : record->length;
    // A format that does not fit may still overwrite this byte, which belongs to the finished
    // level column, so it is kept for putting back.
    char replaced = record->text[start];
    char* at = record->text + start;
    int size = ZEMBRA_RECORD_LIMIT - start;
    int processId = static_cast<int>(directives->processId);
    int threadId = static_cast<int>(directives->threadId);
    int length;
    if (directives->processColumn && directives->threadColumn)
        length = zembraFormat(at, size, "% 03d% 04d ", processId, threadId);
    else if (directives->processColumn)
        length = zembraFormat(at, size, "% 03d ", processId);
    else
        length = zembraFormat(at, size, "% 04d ", threadId);
    if (length > 0)
        record->length = start + length;
    else
        record->text[start] = replaced;
}

static void appendUserColumn(zembraRecord* record)
{
    int left = spaceLeft(record);
    if (left < 4)
        return;
    char* at = record->text + record->length;
    DWORD size = static_cast<DWORD>(left / 2); // the name may take at most half of the space left
    int nameLength = 0;
    if (GetUserNameA(at + 1, &size))
        nameLength = static_cast<int>(strnlen(at + 1, static_cast<size_t>(left / 2)));
    // With 4 bytes left a one-character name fits (1 + 3); a longer one leaves "[] ", as does a
    // failed lookup.
    if (nameLength + 3 > left)
        nameLength = 0;
    at[0] = '[';
    at[nameLength + 1] = ']';
    at[nameLength + 2] = ' ';
    record->length += nameLength + 3;
}

void zembraBuildRecord(zembraRecord* record, const zembraRecordParts* parts, va_list args)
{
    memset(record->text, ' ', ZEMBRA_STAMP_WIDTH);
    record->length = ZEMBRA_STAMP_WIDTH;

    appendLevelAndIds(record, parts);
    if (parts->directives->userColumn && parts->userColumnAsText)
        appendUserColumn(record);
    // The prefix goes through %s, so percent signs in it stay text; the message is itself the
    // format, and `args` must already stand behind the values its directives took.
    if (parts->prefix[0] != '\0')
        record->length += zembraFormat(record->text + record->length, spaceLeft(record), "%s ", parts->prefix);
    if (parts->message[0] != '\0')
        record->length += zembraFormatV(record->text + record->length, spaceLeft(record), parts->message, args);
    // These two bytes need no check: the text ends at 4072 at most and the buffer holds 4096.
    record->text[record->length++] = '\r';
    record->text[record->length++] = '\n';
    zembraAppendExplanations(record, parts->directives, parts->context);
    record->text[record->length] = '\0';
}

void zembraStampRecord(zembraRecord* record)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[ZEMBRA_STAMP_WIDTH + 16];
    int length = zembraFormat(stamp, sizeof(stamp), "%04u/%02u/%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth,
                              now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    if (length > ZEMBRA_STAMP_WIDTH)
        length = ZEMBRA_STAMP_WIDTH;
    memcpy(record->text, stamp, static_cast<size_t>(length));
    memset(record->text + length, ' ', static_cast<size_t>(ZEMBRA_STAMP_WIDTH - length));
    // Line ends inside the record become blanks too, which joins the explanation lines to the
    // message.
    zembraBlankControls(record->text, record->length - 2); // all but the final CR LF
}
