// A log held in memory, read in pieces of a chosen size, for the record cursor's tests.
#pragma once

#include <string.h>

#include <string>

#include "logreader/log_record_cursor.h"

class MemorySource : public LogByteSource {
public:
    explicit MemorySource(std::string bytes = std::string(), size_t piece = 1 << 20) : bytes(std::move(bytes)), piece(piece) {}

    int64_t ReadAt(uint64_t offset, char* buffer, size_t size) override
    {
        if (failing)
            return -1;
        if (offset >= bytes.size())
            return 0;
        size_t n = bytes.size() - (size_t)offset;
        if (n > size)
            n = size;
        if (n > piece)
            n = piece;
        memcpy(buffer, bytes.data() + offset, n);
        return (int64_t)n;
    }
    uint32_t Generation() const override { return generation; }

    std::string bytes;
    size_t piece;
    bool failing = false;
    uint32_t generation = 0;
};
