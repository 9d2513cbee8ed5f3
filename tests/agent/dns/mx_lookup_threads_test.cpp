// Lookups from many session threads at once, while one thread holds Winsock and a socket as the
// service does for its sessions' connections. Each lookup starts and cleans up Winsock itself;
// none of that may close or reuse the socket the other thread holds.
#include <winsock2.h>

#include "agent/dns/mx_lookup.h"
#include "agent/net/winsock_start.h"
#include "agent/service/engine.h"
#include "tests/agent/dns/dns_peers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

enum {
    LOOKUP_THREADS = 16,
    LOOKUPS_PER_THREAD = 250,
};

// A UDP socket bound to a loopback port of its own; valid() tells whether the handle still names
// that very socket (not closed, not handed to another socket meanwhile).
class HeldSocket {
public:
    HeldSocket() {
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (socket_ != INVALID_SOCKET && bind(socket_, (sockaddr*)&address, sizeof address) == 0 &&
            getsockname(socket_, (sockaddr*)&address, &length) == 0)
            port_ = address.sin_port;
    }
    ~HeldSocket() {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
    }
    bool bound() const { return port_ != 0; }

    // 0 while valid, else the Winsock error that the socket's query gave (-1: another port).
    int error() const {
        int type = 0;
        int typeLength = sizeof type;
        if (getsockopt(socket_, SOL_SOCKET, SO_TYPE, (char*)&type, &typeLength) != 0)
            return WSAGetLastError();
        sockaddr_in address = {};
        int length = sizeof address;
        if (getsockname(socket_, (sockaddr*)&address, &length) != 0)
            return WSAGetLastError();
        return type == SOCK_DGRAM && address.sin_port == port_ ? 0 : -1;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    u_short port_ = 0;
};

// Starts the lookups of every thread together, round after round, so that their start-ups and
// clean-ups meet as often as those of sessions that a busy scan started at once.
class RoundStart {
public:
    // Returns once every thread has arrived at round `round` (0, 1, 2, ...).
    void arrive_and_wait(int round) {
        if (arrived_.fetch_add(1) + 1 == LOOKUP_THREADS * (round + 1))
            started_.store(round + 1);
        while (started_.load() <= round)
            SwitchToThread();
    }

private:
    std::atomic<int> arrived_{0};
    std::atomic<int> started_{0};
};

TEST(MxLookupThreads, HeldSocketOutlivesManyLookupsFromManyThreads) {
    stopRequested = 0;
    const std::string server = dns_peer_address("fake");
    ASSERT_FALSE(server.empty()) << "the fake name server is not running";
    const std::string domain = "good." + unique_tag() + ".fake.test";

    WSADATA wsa;
    ASSERT_EQ(0, emq_winsock_start(MAKEWORD(2, 0), &wsa));  // as the service starts it
    {
        HeldSocket held;
        ASSERT_TRUE(held.bound()) << WSAGetLastError();

        std::atomic<int> answered{0};
        std::atomic<int> running{LOOKUP_THREADS};
        RoundStart rounds;
        std::vector<std::thread> threads;
        for (int t = 0; t < LOOKUP_THREADS; ++t)
            threads.emplace_back([&] {
                MxHost rows[4];
                for (int i = 0; i < LOOKUPS_PER_THREAD; ++i) {
                    rounds.arrive_and_wait(i);
                    int found = emq_mx_lookup_paced(server.c_str(), domain.c_str(), rows, 4, 1000,
                                                    30000);
                    if (found == 2)
                        ++answered;
                }
                --running;
            });
        // The holder looks at its socket all the while, as a session uses its connection.
        int firstError = 0;
        int checks = 0;
        while (running > 0 && firstError == 0) {
            firstError = held.error();
            ++checks;
            Sleep(1);
        }
        for (std::thread& thread : threads)
            thread.join();
        if (firstError == 0)
            firstError = held.error();

        EXPECT_EQ(0, firstError) << "the held socket failed at check " << checks;
        EXPECT_EQ(LOOKUP_THREADS * LOOKUPS_PER_THREAD, answered.load());
    }
    EXPECT_EQ(0, emq_winsock_stop());  // the start-up above still counted
}

} // namespace
