// A Connection driver over memory, for tests: reads come from a string (in chunks of a chosen
// size), writes are recorded, failures can be switched on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "agent/conn/connection.h"

struct MemoryPeer {
    std::string input;
    size_t readAt = 0;
    size_t chunk = (size_t)-1;     // at most this many bytes per read
    std::string written;
    bool socketStyleEnd = false;   // end of input: -1 (a closed socket) instead of 0 (a file)
    bool failReads = false;
    bool failWrites = false;
    size_t writeLimit = (size_t)-1;  // writes fail once this many bytes were written
    bool seekable = true;
    int readCalls = 0;
    int writeCalls = 0;
    int closeCalls = 0;

    MemoryPeer() = default;
    explicit MemoryPeer(std::string in, size_t chunkSize = (size_t)-1) : input(std::move(in)), chunk(chunkSize) {}

    // Initialises `conn` and puts it over this peer (mode CONN_FILE_READ unless given).
    void attach(Connection* conn, int mode = CONN_FILE_READ);
    std::string unread() const { return input.substr(readAt); }
};

extern const ConnDriver memory_driver[1];
