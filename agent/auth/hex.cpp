/*
 * Turns a 16-byte digest into hex text, two digits per byte, so 0x3f becomes "3f".
 */
#include "agent/auth/hex.h"

void emq_hex_digest(char text[33], const unsigned char digest[16]) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
    text[32] = '\0';
}
