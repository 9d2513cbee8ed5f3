/*
 * Encodes dotted text as length-prefixed labels closed by a zero byte, and joins byte runs into
 * whole messages.
 */
#include "tests/dnsname/wire_bytes.h"

Bytes wire(const std::string& dotted) {
    Bytes out;
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        out.push_back(static_cast<unsigned char>(dot - start));
        out.insert(out.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
        // Steps over the dot; after a trailing dot this equals the size, so no empty label is
        // added.
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
