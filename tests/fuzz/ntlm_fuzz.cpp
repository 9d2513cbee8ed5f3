// libFuzzer target, built natively: the server's NTLM challenge (type 2) message as the client
// reads it to build its authenticate message, into buffers of every size.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "agent/auth/ntlm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096) return 0;
    // The first two bytes choose the output size; the rest is the challenge.
    size_t capacity = (size_t)(data[0] << 8 | data[1]) % 1200;
    std::vector<unsigned char> challenge(data + 2, data + size);
    std::vector<unsigned char> message(capacity ? capacity : 1);
    int length = emq_ntlm_authenticate(message.data(), (int)capacity, challenge.data(),
                                       (int)challenge.size(), "Alice\xc3\xa9", "pass word");
    if (length > (int)capacity) __builtin_trap();
    if (length >= 0 && length < NTLM_AUTHENTICATE_HEADER) __builtin_trap();
    emq_ntlm_authenticate(message.data(), (int)capacity, challenge.data(), (int)challenge.size(), "", "");
    unsigned char negotiate[64];
    emq_ntlm_negotiate(negotiate, (int)(capacity % sizeof negotiate), "WS", "DOMAIN");
    return 0;
}
