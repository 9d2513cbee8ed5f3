#include <gtest/gtest.h>

#include <string>

#include "agent/auth/des.h"
#include "test_bytes.h"

namespace {

struct DesCase {
    const char* key7;   // 7-byte form; its expansion is the published 8-byte key
    const char* plain;
    const char* cipher;
};

const DesCase kCases[] = {
    // FIPS 81, appendix B (ECB), key 0123456789abcdef: "Now is t", "he time ", "for all ".
    {"00451338957377", "4e6f772069732074", "3fa40e8a984d4815"},
    {"00451338957377", "68652074696d6520", "6a271787ab8883f9"},
    {"00451338957377", "666f7220616c6c20", "893d51ec4b563b53"},
    // The worked example with key 133457799bbcdff1.
    {"12695bc9b7b7f8", "0123456789abcdef", "85e813540f0ab405"},
};

TEST(Des, EncryptsThePublishedExamples) {
    for (const DesCase& c : kCases) {
        std::vector<unsigned char> key = from_hex(c.key7), plain = from_hex(c.plain);
        unsigned char out[8];
        emq_des_block(out, plain.data(), key.data(), DES_ENCRYPT);
        EXPECT_EQ(to_hex(out, 8), c.cipher) << c.plain;
    }
}

TEST(Des, DecryptionUndoesEncryption) {
    for (const DesCase& c : kCases) {
        std::vector<unsigned char> key = from_hex(c.key7), cipher = from_hex(c.cipher);
        unsigned char out[8];
        emq_des_block(out, cipher.data(), key.data(), DES_DECRYPT);
        EXPECT_EQ(to_hex(out, 8), c.plain) << c.cipher;
    }
}

TEST(Des, OutputMayBeTheInputBlock) {
    std::vector<unsigned char> key = from_hex(kCases[0].key7), block = from_hex(kCases[0].plain);
    emq_des_block(block.data(), block.data(), key.data(), DES_ENCRYPT);
    EXPECT_EQ(to_hex(block), kCases[0].cipher);
}

}  // namespace
