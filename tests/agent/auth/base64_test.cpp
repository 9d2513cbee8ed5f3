/*
 * Checks the Base64 encoder and decoder against published vectors and at the limits of their
 * buffers. Both return the number of characters or bytes written, without the terminating NUL, or
 * -1 when result and terminator do not fit. The two helpers wrap the calls in std::string for
 * tests that care about content, while the capacity tests call the functions directly with exact
 * sizes. The decoder is expected to be lenient: it skips foreign characters and accepts missing
 * padding.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "agent/auth/base64.h"

namespace {

// The buffer takes inputs of up to 189 bytes: 63 groups make 252 characters plus the terminator,
// while 190 bytes would need 257.
std::string encode(const std::string& bytes) {
    char out[256];
    int n = emq_base64_encode(out, sizeof out, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_GE(n, 0);
    return n < 0 ? std::string() : std::string(out, static_cast<size_t>(n));
}

std::string decode(const std::string& text) {
    char out[256];
    int n = emq_base64_decode(out, sizeof out, text.c_str());
    EXPECT_GE(n, 0);
    // EXPECT_GE does not stop the helper, so a failure has to leave here before n is used as an
    // index and a length.
    if (n < 0) return std::string();
    EXPECT_EQ(out[n], '\0');
    return std::string(out, static_cast<size_t>(n));
}

struct Rfc4648Case {
    const char* bytes;
    const char* text;
};

// RFC 4648, section 10.
const Rfc4648Case kRfc4648[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    for (const Rfc4648Case& c : kRfc4648) {
        EXPECT_EQ(encode(c.bytes), c.text) << c.bytes;
        char out[64];
        EXPECT_EQ(emq_base64_encode_str(out, sizeof out, c.bytes), static_cast<int>(strlen(c.text)));
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    char text[400];
    int n = emq_base64_encode(text, sizeof text, all.data(), 256);
    // 256 bytes are 85 full groups and one byte over, so 86 groups of four characters: 344.
    ASSERT_EQ(n, 344);
    char back[300];
    ASSERT_EQ(emq_base64_decode(back, sizeof back, text), 256);
    EXPECT_EQ(std::string(back, 256), all);
}

TEST(Base64, DecodeNeedsRoomForTheTerminator) {
    char out[8];
    // The filler makes a missing terminator visible, since the comparison below covers four bytes
    // including the NUL.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(emq_base64_decode(out, 3, "Zm9v"), -1);
    EXPECT_EQ(emq_base64_decode(out, 4, "Zm9v"), 3);
    EXPECT_EQ(std::string(out, 4), std::string("foo\0", 4));
    EXPECT_EQ(emq_base64_decode(out, 2, "Zm9v"), -1);
    // Pending digits at the end need their own room too.
    EXPECT_EQ(emq_base64_decode(out, 1, "Zg"), -1);
    EXPECT_EQ(emq_base64_decode(out, 2, "Zg"), 1);
    EXPECT_EQ(emq_base64_decode(out, 2, "Zm8"), -1);
    EXPECT_EQ(emq_base64_decode(out, 3, "Zm8"), 2);
}

TEST(Base64, DecodeSkipsJunkAnywhere) {
    // "=" counts as junk like the blanks and "!", not as an end mark: digits after it still belong
    // to the data.
    const char* variants[] = {"Zm9vYmFy", "Zm9v\r\nYmFy", " Z m9v=Ym\tFy ", "Z=m9vYm==F!y", "Zm9vYmFy===="};
    for (const char* text : variants) EXPECT_EQ(decode(text), "foobar") << text;
}

TEST(Base64, DecodePendingDigitsAtTheEnd) {
    EXPECT_EQ(decode("Zg"), "f");      // two digits: one byte
    EXPECT_EQ(decode("Zm8"), "fo");    // three digits: two bytes
    EXPECT_EQ(decode("Z"), "");        // one digit: dropped
    // The first four digits give "foo"; the fifth carries six bits, too few for a byte, and is
    // dropped.
    EXPECT_EQ(decode("Zm9vY"), "foo");
}

TEST(Base64, DecodeEmptyText) {
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(emq_base64_decode(out, 1, ""), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(emq_base64_decode(out, 0, ""), -1);
}

// Four digits become three bytes, so writing can stay behind reading in a shared buffer. The 48
// characters here shrink to 36 bytes.
TEST(Base64, DecodesInPlace) {
    char buffer[] = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw";
    int n = emq_base64_decode(buffer, sizeof buffer, buffer);
    ASSERT_EQ(n, 36);
    EXPECT_STREQ(buffer, "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(Base64, EncodeCapacityCountsFourCharactersAndTheTerminator) {
    char out[8];
    EXPECT_EQ(emq_base64_encode(out, 4, "foo", 3), -1);
    EXPECT_EQ(emq_base64_encode(out, 5, "foo", 3), 4);
    EXPECT_STREQ(out, "Zm9v");
    // One byte is padded to a full group, so it needs five characters of room just as "foo" does.
    // "foob" takes two groups, 8 + 1 = 9, one more than the buffer has.
    EXPECT_EQ(emq_base64_encode(out, 4, "f", 1), -1);
    EXPECT_EQ(emq_base64_encode(out, 8, "foob", 4), -1);
    EXPECT_EQ(emq_base64_encode(out, 0, "", 0), -1);
    EXPECT_EQ(emq_base64_encode(out, 1, "", 0), 0);
    EXPECT_STREQ(out, "");
}

TEST(Base64, CountedFormKeepsNulBytesStringFormStopsAtThem) {
    char out[16];
    // Both calls return 4, so the text has to tell them apart: three bytes fill a group, while the
    // string form sees just "a" and pads.
    EXPECT_EQ(emq_base64_encode(out, sizeof out, "a\0b", 3), 4);
    EXPECT_STREQ(out, "YQBi");
    EXPECT_EQ(emq_base64_encode_str(out, sizeof out, "a\0b"), 4);
    EXPECT_STREQ(out, "YQ==");
}

}  // namespace
