// The name servers that dns_peers.sh started for these tests, found through POSTRIDER_DNS_PEERS
// (the folder holding their address files).
#pragma once

#include <string>

// "dnsmasq" or "fake": the server's loopback address, or "" when it is not running.
std::string dns_peer_address(const char* which);

// A label no other test (in this or another process) uses, so that the fake server's per-name
// counts belong to one test alone.
std::string unique_tag();
