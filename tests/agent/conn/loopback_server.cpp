/*
 * Provides the network side of the TCP tests: a server that runs one session in its own thread,
 * and a port that stays bound without listening. Both bind to port 0 on the loopback address, let
 * the system choose a port and read it back with getsockname. Winsock counts its startups, so each
 * WSAStartup here is paired with a WSACleanup, and the global environment keeps it running for all
 * tests.
 */
#include "loopback_server.h"

#include <gtest/gtest.h>
#include <ws2tcpip.h>

namespace {

class WinsockEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

::testing::Environment* const winsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

}  // namespace

LoopbackServer::LoopbackServer(std::function<void(SOCKET)> session) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);   // balanced in the destructor
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listener_, (sockaddr*)&address, sizeof address);
    // Listening starts before the constructor returns, so a client can connect at once, even if
    // the thread has not reached accept.
    listen(listener_, 4);
    int length = sizeof address;
    getsockname(listener_, (sockaddr*)&address, &length);
    port_ = ntohs(address.sin_port);
    SOCKET listener = listener_;
    thread_ = std::thread([listener, session] {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(listener, &set);
        // The thread gives up after 60 seconds without a client, so a test that never connects
        // does not hang in join().
        timeval wait = {60, 0};
        if (select(0, &set, NULL, NULL, &wait) != 1) return;
        SOCKET s = accept(listener, NULL, NULL);
        if (s == INVALID_SOCKET) return;
        session(s);
        // Closing the socket when the session returns is what the client sees as the end of input.
        closesocket(s);
    });
}

void LoopbackServer::join() {
    if (thread_.joinable()) thread_.join();
}

LoopbackServer::~LoopbackServer() {
    closesocket(listener_);
    // The join has to come before WSACleanup, as the session may still use its socket, and before
    // thread_ is destroyed, since destroying a joinable std::thread ends the program.
    join();
    WSACleanup();
}

ClosedPort::ClosedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);   // balanced in the destructor
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    BOOL exclusive = TRUE;
    // The option must be set before bind to have an effect.
    setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&exclusive, sizeof exclusive);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(socket_, (sockaddr*)&address, sizeof address) == 0 &&
        getsockname(socket_, (sockaddr*)&address, &length) == 0)
        port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    closesocket(socket_);
    WSACleanup();
}

bool LoopbackServer::read_line(SOCKET s, std::string* line) {
    line->clear();
    char c;
    for (;;) {
        // One byte per call ensures that nothing after the line is taken from the socket.
        int n = recv(s, &c, 1, 0);
        if (n <= 0) return false;
        if (c == '\n') break;
        line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

bool LoopbackServer::send_text(SOCKET s, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // send may accept only part of the text, so the loop continues from the bytes already
        // taken.
        int n = send(s, text.data() + done, (int)(text.size() - done), 0);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

std::string LoopbackServer::read_until(SOCKET s, const std::string& end) {
    std::string data;
    char buffer[512];
    // The tail is compared after each byte; an empty end returns at once without reading.
    while (data.size() < end.size() || data.compare(data.size() - end.size(), end.size(), end) != 0) {
        int n = recv(s, buffer, 1, 0);
        if (n <= 0) break;
        data.append(buffer, (size_t)n);
    }
    return data;
}
