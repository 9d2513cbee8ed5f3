// libFuzzer target, built natively: base64 decoding of any text into buffers of every size, in
// place, and the round trip of any bytes through the encoder.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "agent/auth/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192) return 0;
    int capacity = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<char> out(capacity ? (size_t)capacity : 1);
    int n = emq_base64_decode(out.data(), capacity, text.c_str());
    if (n > capacity || (n >= 0 && n >= capacity)) __builtin_trap();
    if (n >= 0 && out[(size_t)n] != '\0') __builtin_trap();

    // In place: the text's own buffer, exactly as large as the text and its NUL.
    std::vector<char> inPlace(text.c_str(), text.c_str() + strlen(text.c_str()) + 1);
    int m = emq_base64_decode(inPlace.data(), (int)inPlace.size(), inPlace.data());
    if (m >= (int)inPlace.size()) __builtin_trap();

    // Any bytes encode and decode back unchanged.
    std::vector<char> encoded((size - 1 + 2) / 3 * 4 + 1);
    int e = emq_base64_encode(encoded.data(), (int)encoded.size(), data + 1, (int)size - 1);
    if (e != (int)encoded.size() - 1) __builtin_trap();
    std::vector<char> decoded(size);
    int d = emq_base64_decode(decoded.data(), (int)decoded.size(), encoded.data());
    if (d != (int)size - 1 || memcmp(decoded.data(), data + 1, size - 1) != 0) __builtin_trap();
    // One byte too few is refused, never overrun.
    if (encoded.size() > 1 && emq_base64_encode(encoded.data(), (int)encoded.size() - 1, data + 1, (int)size - 1) != -1)
        __builtin_trap();
    return 0;
}
