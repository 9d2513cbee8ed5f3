// A scripted server on 127.0.0.1 for tests: accepts one connection on a free port and runs a
// session function on it in a thread of its own.
#pragma once

#include <winsock2.h>

#include <functional>
#include <string>
#include <thread>

class LoopbackServer {
public:
    explicit LoopbackServer(std::function<void(SOCKET)> session);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    unsigned short port() const { return port_; }
    std::string spec() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits for the session to end (at most a minute).
    void join();

    // Helpers for sessions. A line is returned without its CR LF; false when the peer closed.
    static bool read_line(SOCKET s, std::string* line);
    static bool send_text(SOCKET s, const std::string& text);
    // Reads until `end` has arrived (included), or the peer closed.
    static std::string read_until(SOCKET s, const std::string& end);

private:
    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::thread thread_;
};

// A port of 127.0.0.1 that refuses connections while this object lives. Its socket is bound and
// never listens: a connection finds no listener, no connection gets the port as its own, and no
// server that asks for any free port is given it. A port number closed again and used later
// would be free for anyone meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    unsigned short port() const { return port_; }
    std::string text() const { return std::to_string(port_); }

private:
    SOCKET socket_ = INVALID_SOCKET;
    unsigned short port_ = 0;
};
