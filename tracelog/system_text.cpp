// The system's message texts (with a fallback to the neutral language) and remote-access texts.
#include "tracelog/context_internal.h"

#include <string.h>

int zembraSystemText(zembraContext* context, DWORD flags, DWORD code, char* buffer, int size)
{
    if (buffer == NULL || size <= 0)
        return 0;
    zembraContext* language = zembraIsValid(context) ? context : zembraDefaultContext();
    // The text goes into the caller's buffer, from a message table, and no insert arguments exist
    // here: an allocated buffer, a source string or an insert read from a missing argument list
    // are never asked for.
    const DWORD refused = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_FROM_STRING;
    flags = (flags & ~refused) | FORMAT_MESSAGE_IGNORE_INSERTS;

    DWORD langId = language->langId;
    DWORD length = FormatMessageA(flags, NULL, code, langId, buffer, static_cast<DWORD>(size), NULL);
    if (length == 0 && langId != 0) {
        length = FormatMessageA(flags, NULL, code, 0, buffer, static_cast<DWORD>(size), NULL);
        if (length != 0)
            language->langId = 0; // later lookups go straight to the neutral language
    }

    int kept = length < static_cast<DWORD>(size) ? static_cast<int>(length) : size;
    while (kept > 0 && static_cast<unsigned char>(buffer[kept - 1]) <= 32)
        --kept;
    zembraBlankControls(buffer, kept);
    return kept;
}

int zembraRasText(char* buffer, int size, uint32_t code)
{
    if (buffer == NULL || size <= 0)
        return 0;
    HMODULE library = LoadLibraryA("rasapi32.dll");
    if (library == NULL)
        return 0;
    typedef DWORD(WINAPI * RasGetErrorStringFn)(UINT, LPSTR, DWORD);
    RasGetErrorStringFn getErrorString = reinterpret_cast<RasGetErrorStringFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(library, "RasGetErrorStringA")));
    int length = 0;
    if (getErrorString != NULL && getErrorString(code, buffer, static_cast<DWORD>(size)) == 0)
        length = static_cast<int>(strnlen(buffer, static_cast<size_t>(size)));
    FreeLibrary(library);
    return length;
}
