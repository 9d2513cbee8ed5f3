// The explanation texts: Winsock and security-package tables, errno and system texts, formatter.
#include "trace_files.h"
#include "tracelog/zembra.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string.h>
#include <string>

namespace {

// Checks the functions that turn error codes into text, along with the bounded formatter and the
// blanking of control characters. The Winsock, security-package and errno lookups are compared
// with fixed texts or with the run-time library. System messages are looked up through an open
// context, because a lookup reads the context's language and may change it; the fixture opens a
// new context for each test. The remote access text is compared with what the system library
// itself returns.
struct WsaCase {
    int code;
    const char* text;
};

void PrintTo(const WsaCase& c, std::ostream* out)
{
    *out << c.code;
}

class WsaText : public ::testing::TestWithParam<WsaCase> {};

TEST_P(WsaText, RangesAndSingleCodes)
{
    EXPECT_STREQ(zembraWsaText(GetParam().code), GetParam().text);
}

// Many rows sit on the edges of the known ranges: 10035 and 10071 have texts, while their
// neighbours 10034 and 10072 do not. The row -10054 makes sure that the sign is not ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, WsaText,
    ::testing::Values(WsaCase{10004, "WSAEINTR Interrupted function call."},
                      WsaCase{10009, "WSAEBADF The file handle supplied is not valid."},
                      WsaCase{10013, "WSAEACCES Permission denied."}, WsaCase{10014, "WSAEFAULT Bad address."},
                      WsaCase{10022, "WSAEINVAL Invalid argument."}, WsaCase{10024, "WSAEMFILE Too many open files."},
                      WsaCase{10034, "<Unknown WSA error>"},
                      WsaCase{10035, "WSAEWOULDBLOCK Resource temporarily unavailable."},
                      WsaCase{10054, "WSAECONNRESET Connection reset by peer."},
                      WsaCase{10060, "WSAETIMEDOUT Connection timed out."},
                      WsaCase{10061, "WSAECONNREFUSED Connection refused."},
                      WsaCase{10062, "WSAELOOP Cannot translate name."}, WsaCase{10068, "WSAEUSERS Ran out of quota."},
                      WsaCase{10071, "WSAEREMOTE Item is remote."}, WsaCase{10072, "<Unknown WSA error>"},
                      WsaCase{10090, "<Unknown WSA error>"},
                      WsaCase{10092, "WSAVERNOTSUPPORTED WINSOCK.DLL version out of range."},
                      WsaCase{10093, "WSANOTINITIALISED Successful WSAStartup not yet performed."},
                      WsaCase{10094, "<Unknown WSA error>"},
                      WsaCase{10102, "WSAENOMORE No more results can be returned by WSALookupServiceNext"},
                      WsaCase{10112, "WSAEREFUSED Database query was refused."},
                      WsaCase{10113, "<Unknown WSA error>"}, WsaCase{11000, "<Unknown WSA error>"},
                      WsaCase{11001, "WSAHOST_NOT_FOUND Host not found."},
                      WsaCase{11004, "WSANO_DATA Valid name, no data record of requested type."},
                      WsaCase{11015, "WSA_QOS_GENERIC_ERROR General error"},
                      WsaCase{11016, "<Unknown WSA error>"}, WsaCase{0, "<Unknown WSA error>"},
                      WsaCase{-10054, "<Unknown WSA error>"}));

TEST(WsaText, TableHolds73TextsEachNamedBySymbol)
{
    int known = 0;
    for (int code = 0; code < 12000; ++code) {
        const char* text = zembraWsaText(code);
        // The placeholder "<Unknown WSA error>" is the text that starts with '<', so this skips
        // the codes without an entry.
        if (text[0] == '<')
            continue;
        ++known;
        EXPECT_EQ(strncmp(text, "WSA", 3), 0) << code;
        EXPECT_NE(strchr(text, ' '), nullptr) << code;
    }
    // Counting over the whole span catches an entry lost or added between the single codes tested
    // above. The number has to change together with the table.
    EXPECT_EQ(known, 73);
}

TEST(SspText, KnownAndUnknownStatuses)
{
    EXPECT_STREQ(zembraSspText(0), "Ok (SEC_E_OK)");
    EXPECT_STREQ(zembraSspText(0x8009030C), "The logon attempt failed (SEC_E_LOGON_DENIED)");
    EXPECT_STREQ(zembraSspText(0x00090312), "The function completed successfully, but must be called again to "
                                             "complete the context (SEC_I_CONTINUE_NEEDED)");
    EXPECT_STREQ(zembraSspText(0x00090321), "The context data must be renegotiated with the peer. (SEC_I_RENEGOTIATE)");
    EXPECT_STREQ(zembraSspText(0x80090322), "The target principal name is incorrect. (SEC_E_WRONG_PRINCIPAL)");
    EXPECT_STREQ(zembraSspText(0x80090319), "<Unknown SSP error>");
    // The top bit counts: 0x80090300 has a text, but the same number without that bit has none.
    EXPECT_STREQ(zembraSspText(0x00090300), "<Unknown SSP error>");
}

TEST(SspText, EveryTextEndsWithItsSymbolicName)
{
    const uint32_t statuses[] = {0x00000000, 0x80090300, 0x80090301, 0x80090302, 0x80090303, 0x80090304, 0x80090305,
                                 0x80090306, 0x80090307, 0x80090308, 0x80090309, 0x8009030A, 0x8009030B, 0x8009030C,
                                 0x8009030D, 0x8009030E, 0x8009030F, 0x80090310, 0x80090311, 0x00090312, 0x00090313,
                                 0x00090314, 0x00090315, 0x80090316, 0x80090317, 0x80090318, 0x80090320, 0x80090321,
                                 0x00090320, 0x00090321, 0x80090322};
    for (uint32_t status : statuses) {
        std::string text = zembraSspText(status);
        ASSERT_GT(text.size(), 10u);
        EXPECT_EQ(text.back(), ')') << status;
        // Statuses with the top bit set are errors and must be named SEC_E_. The others get the
        // looser check because 0 is SEC_E_OK, while the rest of them are named SEC_I_.
        EXPECT_NE(text.find(status & 0x80000000 ? " (SEC_E_" : " (SEC_"), std::string::npos) << text;
    }
}

TEST(ErrnoText, RunTimeLibraryTextsForItsTable)
{
    // The table ends at 42; 43 and negative values must give the placeholder, not whatever
    // strerror says about them.
    for (int value = 0; value <= 42; ++value)
        EXPECT_STREQ(zembraErrnoText(value), strerror(value)) << value;
    EXPECT_STREQ(zembraErrnoText(43), "<Unknown errno>");
    EXPECT_STREQ(zembraErrnoText(-1), "<Unknown errno>");
}

TEST(Format, ReturnsZeroWhenTheTerminatorDoesNotFit)
{
    char buffer[16];
    // Five characters need six bytes with the terminator. A size of 5 therefore gives 0 rather
    // than a shortened text, and 6 gives the length 5.
    EXPECT_EQ(zembraFormat(buffer, 5, "%s", "abcde"), 0);
    EXPECT_EQ(zembraFormat(buffer, 6, "%s", "abcde"), 5);
    EXPECT_STREQ(buffer, "abcde");
    // Even an empty text needs one byte for its terminator, so size 0 gives 0. That is the same
    // result as for an empty text that fits.
    EXPECT_EQ(zembraFormat(buffer, 0, "%s", ""), 0);
    EXPECT_EQ(zembraFormat(buffer, sizeof(buffer), "%d-%X", 10, 255), 5);
    EXPECT_STREQ(buffer, "10-FF");
}

TEST(BlankControls, ReplacesEveryByteBelow32)
{
    char text[] = "a\tb\r\nc\x1f\x7f";
    // The size covers all nine bytes, terminator included, and the terminator turns into a blank
    // as well. The array is no C string afterwards, so the comparison goes by length. The byte
    // 0x7f is above the limit and stays.
    zembraBlankControls(text, static_cast<int>(sizeof(text)));
    EXPECT_EQ(std::string(text, sizeof(text)), std::string("a b  c \x7f ", sizeof(text)));
}

class SystemText : public ::testing::Test {
protected:
    void SetUp() override
    {
        zembraOpen(NULL, NULL, -2, -1);
        // Nothing stands before the '?', so these tests need no scratch file.
        context_ = zembraOpen("?texts", NULL, -1, -1);
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override
    {
        zembraClose(context_);
        zembraCloseDefault();
    }

    // The size passed must not exceed the 512 bytes of the local buffer; a smaller one tests the
    // limit. The result is built from the returned length alone, and the '#' filling makes a
    // length that is too long show up as stray characters.
    std::string lookup(DWORD flags, DWORD code, int size = 512)
    {
        char buffer[512];
        memset(buffer, '#', sizeof(buffer));
        int length = zembraSystemText(context_, flags, code, buffer, size);
        EXPECT_GE(length, 0);
        EXPECT_LE(length, size);
        return std::string(buffer, static_cast<size_t>(length));
    }

    static const DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    zembraContext* context_ = nullptr;
};

TEST_F(SystemText, TrimsTheLineEndOfTheSystemsText)
{
    std::string text = lookup(kSystem, ERROR_ACCESS_DENIED);
    EXPECT_EQ(text, tracetest::systemText(ERROR_ACCESS_DENIED));
    ASSERT_FALSE(text.empty());
    // The cast keeps a byte above 127 from counting as negative, which would fail the check for an
    // accented last letter.
    EXPECT_GT(static_cast<unsigned char>(text.back()), 32);
    // 1033 is U.S. English, the language the context starts with; a lookup that succeeds in it
    // must not change it.
    EXPECT_EQ(context_->langId, 1033u);
}

TEST_F(SystemText, UnknownCodeAndTooSmallBufferGiveZero)
{
    // An unknown code, a buffer of 3 bytes and a null buffer all give length 0, and none of them
    // may switch the language.
    EXPECT_EQ(lookup(kSystem, 0x2345678), "");
    EXPECT_EQ(lookup(kSystem, ERROR_ACCESS_DENIED, 3), "");
    EXPECT_EQ(zembraSystemText(context_, kSystem, ERROR_ACCESS_DENIED, NULL, 100), 0);
    EXPECT_EQ(context_->langId, 1033u);
}

TEST_F(SystemText, TextOnlyInTheNeutralLanguageSwitchesTheContextToIt)
{
    // A language the system has no texts in stands for a text missing in the context's language.
    context_->langId = 0x0435;
    std::string text = lookup(kSystem, ERROR_FILE_NOT_FOUND);
    // The lookup finds nothing in 0x0435, falls back to language 0 and stores that in the context,
    // so the second lookup below already starts from 0.
    EXPECT_EQ(text, tracetest::systemText(ERROR_FILE_NOT_FOUND, 0));
    EXPECT_EQ(context_->langId, 0u);
    EXPECT_EQ(lookup(kSystem, ERROR_ACCESS_DENIED), tracetest::systemText(ERROR_ACCESS_DENIED, 0));
    EXPECT_EQ(context_->langId, 0u);
}

// The language may change only once a text was found. Otherwise a single unknown code would switch
// all later texts to the neutral language.
TEST_F(SystemText, NoTextInEitherLanguageKeepsTheLanguage)
{
    context_->langId = 0x0435;
    EXPECT_EQ(lookup(kSystem, 0x2345678), "");
    EXPECT_EQ(context_->langId, 0x0435u);
}

TEST_F(SystemText, LineBreaksInsideTheTextBecomeBlanks)
{
    // This program's own message table holds a text of two lines with trailing blanks.
    std::string text = lookup(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, 0x100);
    EXPECT_EQ(text.substr(0, 10), "First line");
    size_t second = text.find("second line");
    ASSERT_NE(second, std::string::npos);
    // Comparing everything from "second line" to the end also proves that the blanks behind it
    // were trimmed.
    EXPECT_EQ(text.substr(second), "second line");
    // "First line" has 10 characters, so the gap starts at index 10. Any carriage return or line
    // feed left in it fails here.
    for (size_t i = 10; i < second; ++i)
        EXPECT_EQ(text[i], ' ');
}

TEST_F(SystemText, InsertsAreNeverReadFromMissingArguments)
{
    // Without FORMAT_MESSAGE_IGNORE_INSERTS the system would read arguments nobody passed.
    std::string text = lookup(FORMAT_MESSAGE_FROM_HMODULE, 0x101);
    // The flag is left out of the call on purpose. "%1" must still come back as plain text, with
    // no insert read for it.
    EXPECT_EQ(text, "Queue %1 is full");
}

TEST(RasText, GivesTheRemoteAccessLibrarysTextOrZero)
{
    char expected[256] = {};
    int expectedLength = 0;
    HMODULE library = LoadLibraryA("rasapi32.dll");
    ASSERT_NE(library, nullptr);
    typedef DWORD(WINAPI * RasGetErrorStringFn)(UINT, LPSTR, DWORD);
    RasGetErrorStringFn getErrorString = reinterpret_cast<RasGetErrorStringFn>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(library, "RasGetErrorStringA")));
    // If the function is missing or fails, the expected length stays 0, and zembraRasText must
    // then return 0 too. The test thus holds on systems without a text for 600.
    if (getErrorString != NULL && getErrorString(600, expected, sizeof(expected)) == 0)
        expectedLength = static_cast<int>(strlen(expected));
    // The text was copied into the local array, so the library can go before the comparison.
    FreeLibrary(library);

    char buffer[256];
    EXPECT_EQ(zembraRasText(buffer, sizeof(buffer), 600), expectedLength);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(expectedLength)), std::string(expected));
    // A buffer of size 0 and a null buffer must both give 0, even for a code that has a text.
    EXPECT_EQ(zembraRasText(buffer, 0, 600), 0);
    EXPECT_EQ(zembraRasText(NULL, 10, 600), 0);
}

} // namespace
