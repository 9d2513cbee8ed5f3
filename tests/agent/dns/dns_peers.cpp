/*
 * Reads a test server's address from its file, and makes labels from the process, the time and a
 * call count.
 */
#include "tests/agent/dns/dns_peers.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

std::string dns_peer_address(const char* which) {
    const char* folder = std::getenv("POSTRIDER_DNS_PEERS");
    if (folder == nullptr)
        return "";
    std::ifstream in(std::string(folder) + "/" + which + ".address");
    std::string address;
    in >> address;
    return address;
}

std::string unique_tag() {
    // Atomic, so that calls from several threads get different numbers.
    static std::atomic<unsigned> counter{0};
    return "t" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount()) + "n" +
           std::to_string(counter++);
}
