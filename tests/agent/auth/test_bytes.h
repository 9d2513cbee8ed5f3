// Hex helpers for comparing digests and messages with published values.
#pragma once

#include <string>
#include <vector>

#include "agent/auth/hex.h"

// Spaces are dropped first, so digits may be grouped freely. Other characters that are not hex
// digits can make std::stoi throw.
inline std::vector<unsigned char> from_hex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    // An odd last digit is ignored: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// High digit first and in lower case, so expected strings have to be lower case too.
inline std::string to_hex(const unsigned char* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

inline std::string to_hex(const std::vector<unsigned char>& bytes) { return to_hex(bytes.data(), bytes.size()); }

// "abcdefghijklmnopqrstuvwxyzabc..." of the given length.
inline std::string alphabet_cycle(size_t length) {
    // Index 25 gives 'z' and index 26 wraps to 'a'.
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}
