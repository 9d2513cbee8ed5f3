// Texts of the security-package status codes, searched in order.
#include "tracelog/zembra.h"

namespace {

// One row of the lookup table: a status value and the literal that explains it. The literals have
// static storage, so a row owns nothing and needs no cleanup.
struct SspText {
    // Unsigned, because the error codes have the top bit set: 0x80090300 does not fit a signed
    // 32-bit integer. A caller holding the same status as a signed value, here -2146893056, gets
    // the same bits after conversion.
    uint32_t status;
    const char* text;
};

// Rows are not sorted by value (0x00090312 follows 0x80090311), so the lookup cannot become a
// binary search without reordering them. Each status appears once, which means the order does not
// affect the result. Where a text is split over two literals, the space before the closing quote
// keeps the words apart once they are joined.
const SspText kSspTexts[] = {
    {0x00000000, "Ok (SEC_E_OK)"},
    {0x80090300, "Not enough memory is available to complete this request (SEC_E_INSUFFICIENT_MEMORY)"},
    {0x80090301, "The handle specified is invalid (SEC_E_INVALID_HANDLE)"},
    {0x80090302, "The function requested is not supported (SEC_E_UNSUPPORTED_FUNCTION)"},
    {0x80090303, "The specified target is unknown or unreachable (SEC_E_TARGET_UNKNOWN)"},
    {0x80090304, "The Local Security Authority cannot be contacted (SEC_E_INTERNAL_ERROR)"},
    {0x80090305, "The requested security package does not exist (SEC_E_SECPKG_NOT_FOUND)"},
    {0x80090306, "The caller is not the owner of the desired credentials (SEC_E_NOT_OWNER)"},
    {0x80090307, "The security package failed to initialize, and cannot be installed (SEC_E_CANNOT_INSTALL)"},
    {0x80090308, "The token supplied to the function is invalid (SEC_E_INVALID_TOKEN)"},
    {0x80090309, "The security package is not able to marshall the logon buffer, so the logon attempt has "
                 "failed (SEC_E_CANNOT_PACK)"},
    {0x8009030A, "The per-message Quality of Protection is not supported by the security package "
                 "(SEC_E_QOP_NOT_SUPPORTED)"},
    {0x8009030B, "The security context does not allow impersonation of the client (SEC_E_NO_IMPERSONATION)"},
    {0x8009030C, "The logon attempt failed (SEC_E_LOGON_DENIED)"},
    {0x8009030D, "The credentials supplied to the package were not recognized (SEC_E_UNKNOWN_CREDENTIALS)"},
    {0x8009030E, "No credentials are available in the security package (SEC_E_NO_CREDENTIALS)"},
    {0x8009030F, "The message supplied for verification has been altered (SEC_E_MESSAGE_ALTERED)"},
    {0x80090310, "The message supplied for verification is out of sequence (SEC_E_OUT_OF_SEQUENCE)"},
    {0x80090311, "No authority could be contacted for authentication. (SEC_E_NO_AUTHENTICATING_AUTHORITY)"},
    {0x00090312, "The function completed successfully, but must be called again to complete the context "
                 "(SEC_I_CONTINUE_NEEDED)"},
    {0x00090313, "The function completed successfully, but CompleteToken must be called (SEC_I_COMPLETE_NEEDED)"},
    {0x00090314, "The function completed successfully, but both CompleteToken and this function must be "
                 "called to complete the context (SEC_I_COMPLETE_AND_CONTINUE)"},
    {0x00090315, "The logon was completed, but no network authority was available. The logon was made using "
                 "locally known information available. (SEC_I_LOCAL_LOGON)"},
    {0x80090316, "The requested security package does not exist (SEC_E_BAD_PKGID)"},
    {0x80090317, "The context has expired and can no longer be used. (SEC_E_CONTEXT_EXPIRED)"},
    {0x80090318, "The supplied message is incomplete. The signature was not verified. (SEC_E_INCOMPLETE_MESSAGE)"},
    {0x80090320, "The credentials supplied were not complete, and could not be verified. The context could not "
                 "be initialized. (SEC_E_INCOMPLETE_CREDENTIALS)"},
    {0x80090321, "The buffers supplied to a function was too small. (SEC_E_BUFFER_TOO_SMALL)"},
    {0x00090320, "The credentials supplied were not complete, and could not be verified. "
                 "(SEC_I_INCOMPLETE_CREDENTIALS)"},
    {0x00090321, "The context data must be renegotiated with the peer. (SEC_I_RENEGOTIATE)"},
    {0x80090322, "The target principal name is incorrect. (SEC_E_WRONG_PRINCIPAL)"},
};

} // namespace

// Returns a pointer to static text that the caller must neither modify nor free. The result is
// never NULL, so it can go straight into a format argument.
const char* zembraSspText(uint32_t status)
{
    // Compares all 32 bits, since the severity bits matter: 0x80090320 finds the SEC_E_ text and
    // 0x00090320 the SEC_I_ one. Masking the high bits off would merge the two.
    for (const SspText& entry : kSspTexts)
        if (entry.status == status)
            return entry.text;
    // Reached for gaps in the table too: 0x80090319 lies between two listed codes but has no row.
    return "<Unknown SSP error>";
}
