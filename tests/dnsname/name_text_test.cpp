// Text <-> wire form: escapes, label and name limits, the root, buffer sizes.
#include "dnsname/dns_name.h"
#include "tests/dnsname/wire_bytes.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeat(char c, size_t n) { return std::string(n, c); }

// A name whose wire form is exactly `total` bytes: labels of 63 and a shorter last one.
std::string name_of_wire_length(size_t total) {
    std::string text;
    size_t left = total - 1;  // the root byte
    while (left > 0) {
        // Each label costs one length byte, so at most left - 1 characters fit. For a total of
        // 256, left runs 255, 191, 127, 63 and the labels are 63, 63, 63 and 62 long.
        size_t label = left - 1 > 63 ? 63 : left - 1;
        if (!text.empty())
            text += '.';
        text += repeat('a', label);
        left -= label + 1;
    }
    return text;
}

// `result` is what ns_name_pton returns: 1 if the text ends in an unescaped dot, 0 if it does not.
struct PtonCase {
    const char* text;
    Bytes expected;
    int result;
};

// Test names come from these; a backslash or an empty name would not survive test discovery.
std::string readable(const char* text) {
    std::string out = "'";
    for (const char* p = text; *p; ++p)
        out += *p == '\\' ? std::string("(bs)") : std::string(1, *p);
    return out + "'";
}

// GoogleTest finds this overload through the argument's type and uses it in place of a dump of the
// struct's bytes.
void PrintTo(const PtonCase& c, std::ostream* os) { *os << readable(c.text); }

class PtonGood : public ::testing::TestWithParam<PtonCase> {};

TEST_P(PtonGood, GivesWireForm) {
    const PtonCase& c = GetParam();
    unsigned char out[DNSNAME_MAX_WIRE];
    ASSERT_EQ(c.result, ns_name_pton(c.text, out, sizeof out)) << c.text;
    // Compares as many bytes as are expected, the closing root byte included; what lies after them
    // in the buffer is not looked at.
    EXPECT_EQ(c.expected, Bytes(out, out + c.expected.size())) << c.text;
}

// A backslash takes either exactly three decimal digits as a byte value or the next character
// literally. So "\065bc" is one label of 3 bytes, with 65 giving 'A', and the dot in "a\.b.c"
// stays inside the first label, which leaves two labels. The empty text and "." both give the root
// and differ in the result alone.
INSTANTIATE_TEST_SUITE_P(
    Names, PtonGood,
    ::testing::Values(
        PtonCase{"example.test", wire("example.test"), 0},
        PtonCase{"example.test.", wire("example.test"), 1},
        PtonCase{"", Bytes{0}, 0},
        PtonCase{".", Bytes{0}, 1},
        PtonCase{"a", Bytes{1, 'a', 0}, 0},
        PtonCase{"a\\.b.c", Bytes{3, 'a', '.', 'b', 1, 'c', 0}, 0},
        PtonCase{"\\065bc", Bytes{3, 'A', 'b', 'c', 0}, 0},
        PtonCase{"\\000x", Bytes{2, 0, 'x', 0}, 0},
        PtonCase{"\\255", Bytes{1, 255, 0}, 0},
        PtonCase{"\\\\", Bytes{1, '\\', 0}, 0},
        PtonCase{"a\\.", Bytes{2, 'a', '.', 0}, 0},   // an escaped final dot is not a separator
        PtonCase{"Mixed.CASE", wire("Mixed.CASE"), 0}));

struct BadText {
    const char* what;
    std::string text;
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.what; }

class PtonBad : public ::testing::TestWithParam<BadText> {};

TEST_P(PtonBad, IsRefused) {
    unsigned char out[DNSNAME_MAX_WIRE];
    // Cleared first, so that the EMSGSIZE seen below must come from this call.
    errno = 0;
    EXPECT_EQ(-1, ns_name_pton(GetParam().text.c_str(), out, sizeof out)) << GetParam().text;
    EXPECT_EQ(EMSGSIZE, errno);
}

// Syntax errors and size errors share one errno value here. The name of 256 bytes has labels of
// 63, 63, 63 and 62, each legal by itself, so the total length alone gets it refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, PtonBad,
    ::testing::Values(BadText{"doubled dot alone", ".."},
                      BadText{"leading dot", ".a"},
                      BadText{"doubled dot inside", "a..b"},
                      BadText{"doubled dot at the end", "a.b.."},
                      BadText{"escape above 255", "\\256"},
                      BadText{"escape of two digits", "\\12"},
                      BadText{"escape with a letter", "\\1a2"},
                      BadText{"backslash at the end", "a\\"},
                      BadText{"first label of 64", repeat('x', 64) + ".test"},
                      BadText{"last label of 64", "test." + repeat('x', 64)},
                      BadText{"name of 256", name_of_wire_length(256)}));

TEST(Pton, LabelOf63AndNameOf255Fit) {
    unsigned char out[DNSNAME_MAX_WIRE];
    std::string label63 = repeat('x', 63) + ".test";
    EXPECT_EQ(0, ns_name_pton(label63.c_str(), out, sizeof out));
    EXPECT_EQ(63, out[0]);

    // Labels of 63, 63, 63 and 61: 3 * 64 + 62 + 1 for the root is exactly 255.
    std::string longest = name_of_wire_length(255);
    ASSERT_EQ(0, ns_name_pton(longest.c_str(), out, sizeof out));
    EXPECT_EQ(Bytes(out, out + 255), wire(longest));
    // A trailing dot does not make it longer.
    EXPECT_EQ(1, ns_name_pton((longest + ".").c_str(), out, sizeof out));
}

TEST(Pton, NeverWritesPastTheBuffer) {
    unsigned char out[8];
    // The fill value shows overruns: the byte just past the size passed in must still be 0xEE
    // after a failed call.
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(-1, ns_name_pton("abc.de", out, 4));  // needs 8 bytes
    EXPECT_EQ(0xEE, out[4]);
    // With 7 bytes both labels fit and just the root byte does not.
    EXPECT_EQ(-1, ns_name_pton("abc.de", out, 7));
    EXPECT_EQ(0xEE, out[7]);
    EXPECT_EQ(0, ns_name_pton("abc.de", out, 8));
    // Even the root needs one byte, so a size of 0 fails.
    EXPECT_EQ(-1, ns_name_pton(".", out, 0));
    EXPECT_EQ(1, ns_name_pton(".", out, 1));
}

TEST(Pton, MissingArguments) {
    unsigned char out[4];
    errno = 0;
    EXPECT_EQ(-1, ns_name_pton(nullptr, out, sizeof out));
    // A null argument is told apart from bad text, which sets EMSGSIZE.
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, ns_name_pton("a", nullptr, 4));
}

// `text` is the expected output, without a final dot except for the root, which prints as ".".
struct NtopCase {
    Bytes wire;
    const char* text;
};

void PrintTo(const NtopCase& c, std::ostream* os) { *os << readable(c.text); }

class NtopGood : public ::testing::TestWithParam<NtopCase> {};

TEST_P(NtopGood, GivesText) {
    const NtopCase& c = GetParam();
    char out[DNSNAME_MAX_TEXT];
    int length = ns_name_ntop(c.wire.data(), out, sizeof out);
    EXPECT_EQ(std::string(c.text), std::string(out));
    // The returned length leaves out the closing NUL.
    EXPECT_EQ(static_cast<int>(strlen(c.text)), length);
}

// Characters with a meaning in name text get one backslash, so a dot inside a label cannot be
// taken for a separator. The bytes 0, 32, 127 and 200 become three decimal digits, padded with
// zeros, while '~' (126) is printed as it is.
INSTANTIATE_TEST_SUITE_P(
    Names, NtopGood,
    ::testing::Values(
        NtopCase{Bytes{0}, "."},
        NtopCase{wire("mx1.example.test"), "mx1.example.test"},
        NtopCase{Bytes{8, '.', '"', ';', '\\', '(', ')', '@', '$', 0}, "\\.\\\"\\;\\\\\\(\\)\\@\\$"},
        NtopCase{Bytes{5, 0, ' ', 127, 200, '~', 0}, "\\000\\032\\127\\200~"},
        NtopCase{Bytes{3, 'a', '-', '_', 1, '*', 0}, "a-_.*"}));

TEST(Ntop, BufferMustHoldTextAndNul) {
    Bytes name = wire("a.b");
    char out[8];
    // Three characters and the NUL need 4 bytes, so 3 is one too few.
    EXPECT_EQ(-1, ns_name_ntop(name.data(), out, 3));
    EXPECT_EQ(3, ns_name_ntop(name.data(), out, 4));
    EXPECT_STREQ("a.b", out);

    Bytes escaped{1, 0, 0};
    EXPECT_EQ(-1, ns_name_ntop(escaped.data(), out, 4));  // "\000" needs 5
    EXPECT_EQ(4, ns_name_ntop(escaped.data(), out, 5));

    Bytes root{0};
    // The root prints as a dot, so it needs 2 bytes with the NUL.
    EXPECT_EQ(-1, ns_name_ntop(root.data(), out, 1));
    EXPECT_EQ(1, ns_name_ntop(root.data(), out, 2));
}

TEST(Ntop, RefusesPointersReservedTypesAndOverlongNames) {
    char out[DNSNAME_MAX_TEXT];
    // The text form is made from a name alone, with no message in which a pointer could be
    // resolved.
    Bytes pointer{1, 'a', 0xC0, 0x0C};
    EXPECT_EQ(-1, ns_name_ntop(pointer.data(), out, sizeof out));
    Bytes extended{0x41, 'a', 0};
    EXPECT_EQ(-1, ns_name_ntop(extended.data(), out, sizeof out));
    // No root label within 255 bytes: the read stops there.
    Bytes overlong;
    // Five labels take 320 bytes, which puts the root well past the limit.
    for (int i = 0; i < 5; ++i) {
        overlong.push_back(63);
        overlong.insert(overlong.end(), 63, 'z');
    }
    overlong.push_back(0);
    EXPECT_EQ(-1, ns_name_ntop(overlong.data(), out, sizeof out));
}

TEST(Ntop, LongestNameWithEveryByteEscapedFitsTheTextLimit) {
    Bytes name;
    for (int i = 0; i < 3; ++i) {
        name.push_back(63);
        name.insert(name.end(), 63, 0x01);
    }
    // The last label is 61 long, so that 3 * 64 + 62 + 1 comes to 255.
    name.push_back(61);
    name.insert(name.end(), 61, 0x01);
    name.push_back(0);
    ASSERT_EQ(255u, name.size());
    char out[DNSNAME_MAX_TEXT];
    // The labels hold 3 * 63 + 61 = 250 bytes, each printed as four characters such as "\001",
    // with 3 dots between the labels: 1003 characters, not counting the NUL.
    EXPECT_EQ(250 * 4 + 3, ns_name_ntop(name.data(), out, sizeof out));
}

TEST(TextRoundTrip, TextToWireAndBackIsCanonical) {
    // Each pair is the input and the text expected back. The forms differ where the input is not
    // canonical: the final dot is dropped, and "\065" comes back as a plain "A" because that byte
    // is printable.
    const char* cases[][2] = {
        {"example.test.", "example.test"},
        {"\\065\\.b", "A\\.b"},
        {"sp\\032ace", "sp\\032ace"},
        {"q\\\"uote", "q\\\"uote"},
        {"\\200\\001", "\\200\\001"},
        {".", "."},
    };
    for (auto& c : cases) {
        unsigned char name[DNSNAME_MAX_WIRE];
        char text[DNSNAME_MAX_TEXT];
        // Both 0 and 1 are successes, the latter for a final dot, so the check is for a result
        // that is not negative.
        ASSERT_GE(ns_name_pton(c[0], name, sizeof name), 0) << c[0];
        ASSERT_GE(ns_name_ntop(name, text, sizeof text), 0) << c[0];
        EXPECT_STREQ(c[1], text);
    }
}

} // namespace
