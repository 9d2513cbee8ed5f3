/*
 * Checks MD5, MD4, HMAC-MD5 and the hex formatter against published vectors and reference values.
 * The tables pair an input with its expected lower-case hex digest, and small helpers run the
 * functions and convert the binary result for comparison. MD5 is exercised both in one call and
 * through its init, update, final sequence; MD4 is called in one step with a length. HMAC works in
 * two stages, preparing a key and then digesting data with it. The string forms stop at a NUL
 * byte, so messages and keys passed that way must not contain one.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "agent/auth/hex.h"
#include "agent/auth/hmac_md5.h"
#include "agent/auth/md4.h"
#include "agent/auth/md5.h"
#include "test_bytes.h"

namespace {

// The message is a std::string so that its length is at hand for the calls that take a count, and
// so that generated inputs can be stored next to literals.
struct DigestCase {
    std::string message;
    const char* digest;
};

// These two strings must stay above the tables that copy them, because objects in one source file
// are initialised from top to bottom. At 80 bytes this one also spans two 64-byte blocks.
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// RFC 1321, appendix A.5.
const DigestCase kMd5Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {kDigits80, "57edf4a22be3c955ac49da2e2107b67a"},
};

// RFC 1320, appendix A.5.
const DigestCase kMd4Suite[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"message digest", "d9130a8164549fe818874806e1c7014b"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {kAlnum, "043f8582f241db351ce627e153e7f0e4"},
    {kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
};

// Lengths around the padding boundaries, reference values from OpenSSL.
const DigestCase kMd4Boundaries[] = {
    {alphabet_cycle(55), "dd3d4546abbd95d12059090017f36605"},
    {alphabet_cycle(56), "e72e93b48028e33f5cf0fa49017436c5"},
    {alphabet_cycle(63), "4f58683635e5c54a102b623ac768a8d0"},
    {alphabet_cycle(64), "0e15e9469255749a626ab50d260ca5de"},
    {alphabet_cycle(65), "8e4bed68550b86c596869bc952bebfba"},
    {alphabet_cycle(119), "1ac68952bb71cb863e7fab2ba18e0298"},
    {alphabet_cycle(120), "e787de409d1ad1c3094d67f980811c53"},
    {alphabet_cycle(128), "54d61a9826b1f5f0356ab6dc9165fcb8"},
    {alphabet_cycle(256), "254d3ef43aa46b1ebea29f3e8efe0d9d"},
};

// Padding adds at least one byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block, while
// 56 spills into a second. 119 and 120 repeat this one block later, and 63 to 65 surround the
// block size itself.
const DigestCase kMd5Boundaries[] = {
    {alphabet_cycle(55), "0d7ae056b2f015cd7dc67494efd658f1"},
    {alphabet_cycle(56), "31fcfb5165169eb55898e7e4cf34d19a"},
    {alphabet_cycle(63), "1b30c0670c15e7da3c2ba7bce77ebe99"},
    {alphabet_cycle(64), "a2eaf6295c32adc403865fd96a2f182b"},
    {alphabet_cycle(65), "eba2cce0ca8df47e62414a736b3105a2"},
    {alphabet_cycle(119), "b05187e08da41fa3ef16bd56afaafd99"},
    {alphabet_cycle(120), "62af9b597a9f55e16ab2b897387fc052"},
};

std::string md5_hex(const std::string& message) {
    unsigned char digest[16];
    // Takes a NUL-terminated string, so this helper suits just those messages that have no zero
    // byte inside.
    emq_md5_string(digest, message.c_str());
    // 32 hex digits and the terminator.
    char text[33];
    emq_hex_digest(text, digest);
    return text;
}

TEST(Md5, MatchesTheRfc1321Suite) {
    for (const DigestCase& c : kMd5Suite) EXPECT_EQ(md5_hex(c.message), c.digest) << c.message;
    for (const DigestCase& c : kMd5Boundaries) EXPECT_EQ(md5_hex(c.message), c.digest) << c.message.size();
}

TEST(Md5, PiecewiseUpdatesGiveTheSameDigest) {
    for (const DigestCase& c : kMd5Boundaries) {
        // The sizes reach different paths through block buffering: 1 and 3 fill a block slowly, 63
        // and 65 make updates straddle a block edge, and 64 matches it.
        for (size_t piece : {1u, 3u, 63u, 64u, 65u}) {
            Md5Context context;
            emq_md5_init(&context);
            for (size_t at = 0; at < c.message.size(); at += piece) {
                // The last piece may be shorter: 119 bytes in pieces of 63 are fed as 63 and 56.
                size_t n = std::min(piece, c.message.size() - at);
                emq_md5_update(&context, c.message.data() + at, static_cast<uint32_t>(n));
            }
            unsigned char digest[16];
            emq_md5_final(digest, &context);
            EXPECT_EQ(to_hex(digest, 16), c.digest) << c.message.size() << " in pieces of " << piece;
        }
    }
}

// The context holds state derived from the message, possibly a password, so the whole structure
// must read as zero after the final step. A caller has to initialise it again before another
// digest.
TEST(Md5, FinalClearsTheContext) {
    Md5Context context;
    emq_md5_init(&context);
    emq_md5_update(&context, "secret", 6);
    unsigned char digest[16];
    emq_md5_final(digest, &context);
    Md5Context zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&context, &zero, sizeof zero), 0);
}

TEST(Md5, HexDigestIsLowerCaseHighNibbleFirst) {
    // Bytes such as 0x0f and 0xa0 show swapped nibbles, and 0x00 and 0x01 show a dropped leading
    // zero.
    const unsigned char digest[16] = {0x0f, 0xa0, 0xff, 0x00, 0x12, 0x34, 0x56, 0x78,
                                      0x9a, 0xbc, 0xde, 0xf0, 0x01, 0x10, 0xab, 0xcd};
    char text[33];
    emq_hex_digest(text, digest);
    EXPECT_STREQ(text, "0fa0ff00123456789abcdef00110abcd");
}

TEST(Md4, MatchesTheRfc1320Suite) {
    for (const DigestCase& c : kMd4Suite) {
        unsigned char digest[16];
        emq_md4(digest, c.message.data(), static_cast<int>(c.message.size()));
        EXPECT_EQ(to_hex(digest, 16), c.digest) << c.message;
    }
}

TEST(Md4, MatchesAroundThePaddingBoundaries) {
    for (const DigestCase& c : kMd4Boundaries) {
        unsigned char digest[16];
        emq_md4(digest, c.message.data(), static_cast<int>(c.message.size()));
        EXPECT_EQ(to_hex(digest, 16), c.digest) << c.message.size();
    }
}

// Key and data are separate strings because the code under test treats them differently: the key
// goes in NUL-terminated, the data with a length.
struct HmacCase {
    std::string key;
    std::string data;
    const char* digest;
};

// Builds a binary key from hex. The result passes through hmac_hex() as a C string, so the hex
// must not contain a 00 byte.
std::string bytes_of(const char* hex) {
    std::vector<unsigned char> b = from_hex(hex);
    return std::string(b.begin(), b.end());
}

// RFC 2202, section 2; the 64- and 65-byte keys and the empty key checked against Python's hmac.
const HmacCase kHmacCases[] = {
    {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
    {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
    {bytes_of("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
     "697eaf0aca3a3aea3a75164746ffaa79"},
    {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
    {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
     "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
     "6f630fad67cda0ee1fb1f562db3aa53e"},
    {"", "Hi There", "72c33c78cac0b7a581ac263a344ed01d"},
};

std::string hmac_hex(const std::string& key, const std::string& data) {
    // The prepared key is a separate object from the digest, so the key work is done before any
    // data is seen.
    HmacMd5Key prepared;
    emq_hmac_md5_key(&prepared, key.c_str());
    unsigned char digest[16];
    emq_hmac_md5(digest, &prepared, data.data(), static_cast<int>(data.size()));
    return to_hex(digest, 16);
}

TEST(HmacMd5, MatchesTheRfc2202Suite) {
    for (const HmacCase& c : kHmacCases) EXPECT_EQ(hmac_hex(c.key, c.data), c.digest) << c.data;
}

// Cycles through the capital letters, so a key of any length is free of NUL bytes and is not cut
// short by c_str().
std::string letter_key(size_t length) {
    std::string key;
    for (size_t i = 0; i < length; ++i) key += static_cast<char>('A' + i % 26);
    return key;
}

// The MD5 block is 64 bytes, and HMAC replaces a longer key with its digest. The two lengths sit
// on either side of that limit, so a comparison that is off by one changes one of the results.
TEST(HmacMd5, KeyOf64BytesIsUsedAsItIsAndOf65IsHashedFirst) {
    EXPECT_EQ(hmac_hex(letter_key(64), "Hi There"), "d25ab7eb8a5435ad75bb523f25b8c4ac");
    EXPECT_EQ(hmac_hex(letter_key(65), "Hi There"), "6716e75618ad827d3ab33c652bdc1e74");
    // A key over 64 bytes and its MD5 are the same key.
    unsigned char shortened[16];
    emq_md5_string(shortened, letter_key(65).c_str());
    std::string asKey(reinterpret_cast<char*>(shortened), 16);
    // The raw digest is about to be passed as a C string. A zero byte in it would shorten the key
    // and make the comparison below meaningless, so the test stops here in that case.
    ASSERT_EQ(asKey.find('\0'), std::string::npos);
    EXPECT_EQ(hmac_hex(asKey, "Hi There"), "6716e75618ad827d3ab33c652bdc1e74");
}

// The same exchange appears in the mechanism tests, where this digest is sent after the user name
// and a blank, in Base64.
TEST(HmacMd5, Rfc2195CramMd5Example) {
    EXPECT_EQ(hmac_hex("tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
              "b913a602c7eda7a495b4e6e7334d3890");
}

}  // namespace
