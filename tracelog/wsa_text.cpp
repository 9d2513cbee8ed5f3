// Texts of the Winsock error codes: four ranges indexed by code, then six single codes.
#include "tracelog/zembra.h"

namespace {

// A run of consecutive codes. The text of a code sits at index code - first, so the codes
// themselves are not stored beside the texts.
struct WsaRange {
    int first;
    // Number of texts, which makes the last covered code first + count - 1.
    int count;
    const char* const* texts;
};

// A code with no listed neighbours, stored with its own number because no index can be derived for
// it.
struct WsaSingle {
    int code;
    const char* text;
};

// Covers 10035 to 10071 with 37 texts. Position alone ties a text to its code, so inserting or
// removing a line in the middle shifts the text of each later code by one.
const char* const kRange10035[] = {
    "WSAEWOULDBLOCK Resource temporarily unavailable.",
    "WSAEINPROGRESS Operation now in progress.",
    "WSAEALREADY Operation already in progress.",
    "WSAENOTSOCK Socket operation on nonsocket.",
    "WSAEDESTADDRREQ Destination address required.",
    "WSAEMSGSIZE Message too long.",
    "WSAEPROTOTYPE Protocol wrong type for socket.",
    "WSAENOPROTOOPT Bad protocol option.",
    "WSAEPROTONOSUPPORT Protocol not supported.",
    "WSAESOCKTNOSUPPORT Socket type not supported.",
    "WSAEOPNOTSUPP Operation not supported.",
    "WSAEPFNOSUPPORT Protocol family not supported.",
    "WSAEAFNOSUPPORT Address family not supported by protocol family.",
    "WSAEADDRINUSE Address already in use.",
    "WSAEADDRNOTAVAIL Cannot assign requested address.",
    "WSAENETDOWN Network is down.",
    "WSAENETUNREACH Network is unreachable.",
    "WSAENETRESET Network dropped connection on reset.",
    "WSAECONNABORTED Software caused connection abort.",
    "WSAECONNRESET Connection reset by peer.",
    "WSAENOBUFS No buffer space available.",
    "WSAEISCONN Socket is already connected.",
    "WSAENOTCONN Socket is not connected.",
    "WSAESHUTDOWN Cannot send after socket shutdown.",
    "WSAETOOMANYREFS Too many references.",
    "WSAETIMEDOUT Connection timed out.",
    "WSAECONNREFUSED Connection refused.",
    "WSAELOOP Cannot translate name.",
    "WSAENAMETOOLONG Name too long.",
    "WSAEHOSTDOWN Host is down.",
    "WSAEHOSTUNREACH No route to host.",
    "WSAENOTEMPTY Directory not empty.",
    "WSAEPROCLIM Too many processes.",
    "WSAEUSERS Ran out of quota.",
    "WSAEDQUOT Disk quota exceeded.",
    "WSAESTALE Stale file handle reference.",
    "WSAEREMOTE Item is remote.",
};

// Covers 10091 to 10093.
const char* const kRange10091[] = {
    "WSASYSNOTREADY Network subsystem is unavailable.",
    "WSAVERNOTSUPPORTED WINSOCK.DLL version out of range.",
    "WSANOTINITIALISED Successful WSAStartup not yet performed.",
};

// Covers 10101 to 10112, again by position.
const char* const kRange10101[] = {
    "WSAEDISCON Graceful shutdown in progress.",
    "WSAENOMORE No more results can be returned by WSALookupServiceNext",
    "WSAECANCELLED Call has been canceled.",
    "WSAEINVALIDPROCTABLE Procedure call table is invalid.",
    "WSAEINVALIDPROVIDER Service provider is invalid.",
    "WSAEPROVIDERFAILEDINIT Service provider failed to initialize.",
    "WSASYSCALLFAILURE System call failure.",
    "WSASERVICE_NOT_FOUND Service not found.",
    "WSATYPE_NOT_FOUND Class type not found.",
    "WSA_E_NO_MORE No more results.",
    "WSA_E_CANCELLED Call was canceled.",
    "WSAEREFUSED Database query was refused.",
};

// Covers 11001 to 11015; a further consecutive code can be appended at the end without touching
// the range table.
const char* const kRange11001[] = {
    "WSAHOST_NOT_FOUND Host not found.",
    "WSATRY_AGAIN Nonauthoritative host not found.",
    "WSANO_RECOVERY This is a nonrecoverable error.",
    "WSANO_DATA Valid name, no data record of requested type.",
    "WSA_QOS_RECEIVERS At least one reservation message has arrived",
    "WSA_QOS_SENDERS At least one path message has arrived",
    "WSA_QOS_NO_SENDERS There are no senders",
    "WSA_QOS_NO_RECEIVERS There are no receivers",
    "WSA_QOS_REQUEST_CONFIRMED The reservation has been confirmed",
    "WSA_QOS_ADMISSION_FAILURE Error due to lack of resources",
    "WSA_QOS_POLICY_FAILURE Rejected for administrative reasons",
    "WSA_QOS_BAD_STYLE Unknown or conflicting style",
    "WSA_QOS_BAD_OBJECT Invalid filter specification or provider-specific buffer",
    "WSA_QOS_TRAFFIC_CTRL_ERROR Invalid flow specification",
    "WSA_QOS_GENERIC_ERROR General error",
};

// Takes the count from the array itself, so the two cannot drift apart. The argument must be a
// real array: with a pointer, sizeof would no longer give the number of texts.
#define ZEMBRA_RANGE(first, texts) {first, static_cast<int>(sizeof(texts) / sizeof(texts[0])), texts}
// The ranges do not overlap, so at most one row matches a code. The gaps between them, such as
// 10072 to 10090, belong to no row.
const WsaRange kRanges[] = {
    ZEMBRA_RANGE(10035, kRange10035),
    ZEMBRA_RANGE(10091, kRange10091),
    ZEMBRA_RANGE(10101, kRange10101),
    ZEMBRA_RANGE(11001, kRange11001),
};
#undef ZEMBRA_RANGE

// These codes all lie below the first range, so no code is listed in both tables.
const WsaSingle kSingles[] = {
    {10004, "WSAEINTR Interrupted function call."},
    {10009, "WSAEBADF The file handle supplied is not valid."},
    {10013, "WSAEACCES Permission denied."},
    {10014, "WSAEFAULT Bad address."},
    {10022, "WSAEINVAL Invalid argument."},
    {10024, "WSAEMFILE Too many open files."},
};

} // namespace

// Returns static text, never NULL, which the caller must not free.
const char* zembraWsaText(int code)
{
    // For 10054 the first range matches, and 10054 - 10035 = 19 selects the WSAECONNRESET text.
    // The upper bound is exclusive: 10072 equals 10035 + 37 and is rejected, which keeps the index
    // inside the array.
    for (const WsaRange& range : kRanges)
        if (code >= range.first && code < range.first + range.count)
            return range.texts[code - range.first];
    for (const WsaSingle& single : kSingles)
        if (single.code == code)
            return single.text;
    // Zero ends up here as well, as there is no success row, unlike in the security-package table.
    return "<Unknown WSA error>";
}
