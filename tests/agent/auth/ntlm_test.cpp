/*
 * Checks the NTLM message builders and their helpers against fixed bytes. The fixture passes a
 * stored challenge to emq_ntlm_authenticate, which fills one shared message buffer, and the
 * response and header checks then read that buffer at fixed offsets. A build therefore has to come
 * before those reads, and since the next build overwrites the buffer, tests that compare two
 * builds copy the first result out as hex text. The negotiate, string-writing and widening tests
 * use buffers of their own.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "agent/auth/ntlm.h"
#include "test_bytes.h"

namespace {

// The NTLMv1 example of the NTLM protocol documentation: user "User", password "Password",
// server challenge 0123456789abcdef, and the challenge message the server sends there.
const char kChallengeMessage[] =
    "4e544c4d53535000 02000000 0c000c0038000000 338202e2 0123456789abcdef 0000000000000000"
    "0000000000000000 060070170000000f 530065007200760065007200";
// The hash of PASSWORD in capitals, padded with zeros to 14 bytes.
const char kLmOwf[] = "e52cac67419a9a224a3b108f3fa6cb6d";
const char kLmResponse[] = "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13";
const char kNtResponse[] = "67c43011f30298a2ad35ece64f16331c44bdbed927841f94";

// Little-endian: the bytes 38 00 give 0x38, or 56. Returning uint32_t keeps the 16-bit shift in
// get32 unsigned, so a high top bit cannot overflow an int.
uint32_t get16(const unsigned char* p) { return p[0] | p[1] << 8; }
uint32_t get32(const unsigned char* p) { return get16(p) | get16(p + 2) << 16; }

struct Buffer {
    uint32_t length, allocated, offset;
};
// Decodes an eight-byte descriptor: two bytes of length, two of allocated size, four of offset
// from the start of the message. The bytes 08 00 08 00 68 00 00 00 read as 8, 8 and 104.
Buffer buffer_at(const unsigned char* message, int position) {
    return {get16(message + position), get16(message + position + 2), get32(message + position + 4)};
}

class NtlmAuthenticate : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so a test may damage or shorten this copy
    // without touching the others.
    std::vector<unsigned char> challenge = from_hex(kChallengeMessage);
    unsigned char message[1024];

    // The default capacity equals the size of message; a larger value would allow writes past the
    // array.
    int build(const std::string& user, const std::string& password, int capacity = 1024) {
        return emq_ntlm_authenticate(message, capacity, challenge.data(), static_cast<int>(challenge.size()),
                                     user.c_str(), password.c_str());
    }
    // The LM response directly follows the 56-byte header and the NT response follows it at 56 +
    // 24 = 80. Both are meaningful only after a build that succeeded.
    std::string lm() const { return to_hex(message + 56, 24); }
    std::string nt() const { return to_hex(message + 80, 24); }
};

TEST(NtlmNegotiate, GravloxWithoutDomainIs39Bytes) {
    unsigned char message[1024];
    // 32 bytes of header plus seven letters make 39. The absent domain takes no room, so both
    // descriptors carry offset 0x20.
    ASSERT_EQ(emq_ntlm_negotiate(message, sizeof message, "gravlox", nullptr), 39);
    EXPECT_EQ(to_hex(message, 39),
              "4e544c4d53535000" "01000000" "07b20000" "0000000020000000" "0700070020000000"
              "677261766c6f78");
}

TEST(NtlmNegotiate, DomainComesBeforeTheWorkstation) {
    unsigned char message[64];
    ASSERT_EQ(emq_ntlm_negotiate(message, sizeof message, "WS", "DOM"), 37);
    // The domain is three bytes at 0x20; the workstation is two bytes at 0x23, which is 32 + 3.
    EXPECT_EQ(to_hex(message + 16, 16), "0300030020000000" "0200020023000000");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(message + 32), 5), "DOMWS");
}

TEST(NtlmNegotiate, CapacityLimits) {
    unsigned char message[64];
    EXPECT_EQ(emq_ntlm_negotiate(message, 31, nullptr, nullptr), -1);
    // With no strings the message is 32 bytes long, yet a capacity of exactly 32 is refused and 33
    // is needed. A string at the end may fill the buffer completely, as 32 + 7 = 39 does below.
    EXPECT_EQ(emq_ntlm_negotiate(message, 32, nullptr, nullptr), -1);
    EXPECT_EQ(emq_ntlm_negotiate(message, 33, nullptr, nullptr), 32);
    EXPECT_EQ(emq_ntlm_negotiate(message, 38, "gravlox", nullptr), -1);
    EXPECT_EQ(emq_ntlm_negotiate(message, 39, "gravlox", nullptr), 39);
    EXPECT_EQ(emq_ntlm_negotiate(message, 34, nullptr, "DOM"), -1);
}

TEST_F(NtlmAuthenticate, ReproducesThePublishedV1Responses) {
    // 56 of header, two responses of 24, and "User" as four two-byte units: 56 + 48 + 8 = 112.
    ASSERT_EQ(build("User", "Password"), 112);
    EXPECT_EQ(lm(), kLmResponse);
    EXPECT_EQ(nt(), kNtResponse);
}

TEST_F(NtlmAuthenticate, HeaderLayout) {
    ASSERT_EQ(build("User", "Password"), 112);
    EXPECT_EQ(to_hex(message, 12), "4e544c4d5353500003000000");
    Buffer lmBuffer = buffer_at(message, 12), ntBuffer = buffer_at(message, 20);
    EXPECT_EQ(lmBuffer.length, 24u); EXPECT_EQ(lmBuffer.allocated, 24u); EXPECT_EQ(lmBuffer.offset, 56u);
    EXPECT_EQ(ntBuffer.length, 24u); EXPECT_EQ(ntBuffer.allocated, 24u); EXPECT_EQ(ntBuffer.offset, 80u);
    Buffer domain = buffer_at(message, 28), user = buffer_at(message, 36), workstation = buffer_at(message, 44);
    // The empty domain still gets the offset where its text would start, so it shares 104 with the
    // user name. The workstation descriptor is zero throughout.
    EXPECT_EQ(domain.length, 0u); EXPECT_EQ(domain.offset, 104u);
    EXPECT_EQ(user.length, 8u); EXPECT_EQ(user.allocated, 8u); EXPECT_EQ(user.offset, 104u);
    EXPECT_EQ(workstation.length, 0u); EXPECT_EQ(workstation.allocated, 0u); EXPECT_EQ(workstation.offset, 0u);
    // The last header field holds the total length, the same number that build returns.
    EXPECT_EQ(get32(message + 52), 112u);
    EXPECT_EQ(to_hex(message + 104, 8), "5500730065007200");
}

TEST_F(NtlmAuthenticate, LmHashOfThePasswordBlock) {
    unsigned char hash[16];
    // The initializer leaves the remaining six bytes zero, which is the padding the hash expects.
    const unsigned char upper[14] = {'P', 'A', 'S', 'S', 'W', 'O', 'R', 'D'};
    emq_lm_hash(upper, hash);
    EXPECT_EQ(to_hex(hash, 16), kLmOwf);
    const unsigned char empty[14] = {0};
    emq_lm_hash(empty, hash);
    // The two seven-byte halves are hashed separately, so equal halves give the same eight bytes
    // twice.
    EXPECT_EQ(to_hex(hash, 16), "aad3b435b51404eeaad3b435b51404ee");
}

TEST_F(NtlmAuthenticate, LmIgnoresAsciiCaseNtDoesNot) {
    build("User", "Password");
    std::string lm1 = lm(), nt1 = nt();
    build("User", "pASSWORd");
    EXPECT_EQ(lm(), lm1);
    EXPECT_NE(nt(), nt1);
}

TEST_F(NtlmAuthenticate, UpperCasingLeavesBytesAbove127Alone) {
    build("User", "\xe9t\xe9");
    std::string lower = lm();
    build("User", "\xe9T\xe9");
    EXPECT_EQ(lm(), lower);
    // 0xE9 and 0xC9 are the two cases of one letter in Latin-1. Only the ASCII t is folded, so
    // this password must give another LM response.
    build("User", "\xc9T\xc9");
    EXPECT_NE(lm(), lower);
}

TEST_F(NtlmAuthenticate, LmCountsFourteenBytesNtCounts128) {
    // X and Y are the fifteenth byte, beyond what LM reads but still within NT's limit.
    build("User", "abcdefghijklmnX");
    std::string lm1 = lm(), nt1 = nt();
    build("User", "abcdefghijklmnY");
    EXPECT_EQ(lm(), lm1);
    EXPECT_NE(nt(), nt1);

    std::string longPassword = alphabet_cycle(128);
    build("User", longPassword + "X");
    nt1 = nt();
    build("User", longPassword + "Y");
    EXPECT_EQ(nt(), nt1);
    // Byte 128 of the cycle is 'x' (127 % 26 = 23), so this differs from the previous password
    // only in that byte's case. It shows that the last byte inside the limit still counts.
    build("User", alphabet_cycle(127) + "X");
    EXPECT_NE(nt(), nt1);
}

TEST_F(NtlmAuthenticate, EmptyPasswordUsesTheHashesOfNothing) {
    build("User", "");
    std::string lmEmpty = lm(), ntEmpty = nt();
    // Same hash, same response: DESL of the LM hash of fourteen zero bytes, of MD4 of no bytes.
    unsigned char key[21] = {0}, response[24];
    const std::vector<unsigned char> lmHash = from_hex("aad3b435b51404eeaad3b435b51404ee");
    // Only 16 of the 21 key bytes are replaced. The last five stay zero, so the key splits into
    // three DES keys of seven bytes each.
    memcpy(key, lmHash.data(), 16);
    emq_ntlm_response(key, challenge.data() + 24, response);
    EXPECT_EQ(to_hex(response, 24), lmEmpty);
    const std::vector<unsigned char> ntHash = from_hex("31d6cfe0d16ae931b73c59d7e0c089c0");
    memcpy(key, ntHash.data(), 16);
    emq_ntlm_response(key, challenge.data() + 24, response);
    EXPECT_EQ(to_hex(response, 24), ntEmpty);
}

TEST_F(NtlmAuthenticate, RefusesChallengesThatAreNotType2OrTooShort) {
    std::vector<unsigned char> good = challenge;
    // Byte 8 is the low byte of the little-endian message type, which is 2 in a challenge.
    challenge[8] = 1;
    EXPECT_EQ(build("User", "Password"), -1);
    challenge[8] = 3;
    EXPECT_EQ(build("User", "Password"), -1);
    challenge = good;
    challenge[3] = 'X';
    EXPECT_EQ(build("User", "Password"), -1);
    challenge = good;
    // Byte 7 is the zero that ends the signature, so all eight bytes have to match, not just the
    // seven letters.
    challenge[7] = ' ';
    EXPECT_EQ(build("User", "Password"), -1);

    // The server challenge lies at bytes 24 to 31: nothing shorter is read.
    challenge = good;
    for (size_t length : {0u, 11u, 12u, 24u, 31u}) {
        challenge.resize(length);
        EXPECT_EQ(build("User", "Password"), -1) << length;
    }
    challenge = good;
    // Cuts the message right after the server challenge; the target name behind it is not needed
    // for the responses.
    challenge.resize(32);
    EXPECT_EQ(build("User", "Password"), 112);
    EXPECT_EQ(nt(), kNtResponse);
}

TEST_F(NtlmAuthenticate, CapacityLimits) {
    // Header and responses alone take 56 + 48 = 104 bytes.
    EXPECT_EQ(build("", "Password", 103), -1);
    EXPECT_EQ(build("", "Password", 104), 104);
    EXPECT_EQ(build("User", "Password", 111), -1);
    // 104 + 2 * 460 = 1024 fills the buffer exactly; one more letter would need 1026.
    EXPECT_EQ(build(std::string(460, 'u'), "Password"), 1024);
    EXPECT_EQ(get32(message + 52), 1024u);
    EXPECT_EQ(build(std::string(461, 'u'), "Password"), -1);
}

TEST(NtlmPutString, ChecksOffsetsAgainstTheBufferAndCapacity) {
    unsigned char message[64] = {0};
    // Arguments after the capacity are the payload position, the descriptor position and the text.
    // The result is the next free position: 16 + 2 * 2 = 20.
    EXPECT_EQ(emq_ntlm_put_string(message, 64, 16, 0, "ab"), 20);
    EXPECT_EQ(to_hex(message, 8), "0400040010000000");
    EXPECT_EQ(to_hex(message + 16, 4), "61006200");
    // A null string writes a descriptor of length zero that still records the position, and the
    // position comes back unchanged.
    EXPECT_EQ(emq_ntlm_put_string(message, 64, 20, 8, nullptr), 20);
    EXPECT_EQ(to_hex(message + 8, 8), "0000000014000000");
    EXPECT_EQ(emq_ntlm_put_string(message, 64, 10, 8, nullptr), -1);   // payload inside the buffer
    EXPECT_EQ(emq_ntlm_put_string(message, 64, 62, 56, nullptr), -1);  // buffer reaches the end
    EXPECT_EQ(emq_ntlm_put_string(message, 64, 60, 0, "abc"), -1);     // string does not fit
    EXPECT_EQ(emq_ntlm_put_string(message, 64, 58, 0, "abc"), 64);
}

TEST(NtlmWiden, OneUnitPerByteStoppingAtNulOrLimit) {
    unsigned char out[16];
    memset(out, 0xee, sizeof out);
    // The result counts units, not bytes. 0xE9 must widen to e9 00; sign extension would give e9
    // ff.
    EXPECT_EQ(emq_widen(out, "A\xe9z", 8), 3);
    EXPECT_EQ(to_hex(out, 6), "4100e9007a00");
    // No terminator is written after the last unit.
    EXPECT_EQ(out[6], 0xee);
    EXPECT_EQ(emq_widen(out, "abcdef", 2), 2);
}

}  // namespace
