/*
 * Turns the reader's failures into COM errors with a text, reported under the reader's class; a
 * failed open gets its text built from the name and error number.
 */
#include "logreader/reader_errors.h"

#include <string.h>

#include <string>

#include "comlayer/com_error.h"
#include "logreader/tallybook_idl.h"

const char kIndexOutOfRange[] = "Index out of range.";
const char kNoSettingsKey[] = "No default path found in the registry.";
const char kNoPathValue[] = "Default path not found in the registry.";
const char kNotAString[] = "Filename must be a string.";
const char kOpenFirst[] = "You must call Open first.";

HRESULT readerError(HRESULT hr, const char* text)
{
    return comReportError(CLSID_Tallybook, text, hr);
}

HRESULT readerCantOpen(const wchar_t* name, int error)
{
    std::string ansi = "(null)";
    if (name != nullptr) {
        // The first call only measures. The size includes the NUL: "a.log" gives 6, and the resize
        // below leaves 5.
        int size = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
        if (size > 0) {
            ansi.assign((size_t)size, '\0');
            WideCharToMultiByte(CP_ACP, 0, name, -1, &ansi[0], size, nullptr, nullptr);
            ansi.resize((size_t)size - 1);
        } else {
            // A name that can't be converted shows as empty, since "(null)" means no name was
            // given.
            ansi.clear();
        }
    }
    // Built at its full length: a long name is neither cut nor overflowed.
    std::string text = "Can't open log file: \"" + ansi + "\" (" + strerror(error) + ")";
    return readerError(READER_E_CANT_OPEN, text.c_str());
}
