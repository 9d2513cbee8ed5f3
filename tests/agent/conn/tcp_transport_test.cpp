/*
 * Tests the TCP transport over real loopback sockets, with a LoopbackServer session scripted as
 * the other end. The connect tests check how the host text is split into address and port and
 * which error is left behind; the read and wait tests check how a closed peer, silence, slow data
 * and the stop flag end a read. Timing is measured on the steady clock with wide margins. Sessions
 * that wait for a line end only when the client closes, so the connection has to be closed before
 * the server object joins its thread.
 */
#include <gtest/gtest.h>

#include <winsock2.h>

#include <chrono>
#include <string>
#include <thread>

#include "agent/conn/transports.h"
#include "agent/service/engine.h"
#include "loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(TcpConnect, KeepsTheWholeHostTextAsName) {
    LoopbackServer server([](SOCKET s) {
        LoopbackServer::send_text(s, "220 hello\r\n");
        std::string line;
        LoopbackServer::read_line(s, &line);
        LoopbackServer::send_text(s, "echo " + line + "\r\n");
    });
    Connection conn;
    ASSERT_EQ(emq_tcp_connect(&conn, server.spec().c_str(), "25"), 0);
    EXPECT_STREQ(conn.name, server.spec().c_str());
    EXPECT_EQ(conn.mode, CONN_SOCKET);
    EXPECT_TRUE(emq_conn_is_network(&conn));
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "220 hello");
    emq_conn_puts(&conn, "ping\r\n");
    // The text must be flushed before the next read; otherwise the server would wait for the line
    // while the client waits for the echo.
    ASSERT_GE(emq_conn_flush(&conn, -1), 0);
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "echo ping");
    EXPECT_EQ(emq_conn_close(&conn), 0);
    EXPECT_EQ(conn.mode, CONN_CLOSED);
    EXPECT_EQ(emq_conn_close(&conn), 0);
}

// SMTP and POP3 both connect here: whole commands go out at once, never held back by Nagle.
TEST(TcpConnect, SendsWithoutDelay) {
    LoopbackServer server([](SOCKET s) { LoopbackServer::send_text(s, "220 x\r\n"); });
    Connection conn;
    ASSERT_EQ(emq_tcp_connect(&conn, server.spec().c_str(), "25"), 0);
    BOOL noDelay = FALSE;
    int size = sizeof noDelay;
    ASSERT_EQ(getsockopt((SOCKET)conn.handle, IPPROTO_TCP, TCP_NODELAY, (char*)&noDelay, &size), 0);
    EXPECT_TRUE(noDelay);
    emq_conn_close(&conn);
}

TEST(TcpConnect, DefaultPortWithoutColon) {
    LoopbackServer server([](SOCKET s) { LoopbackServer::send_text(s, "220 x\r\n"); });
    Connection conn;
    // Without a colon in the host text, the port comes from the third argument.
    ASSERT_EQ(emq_tcp_connect(&conn, "127.0.0.1", std::to_string(server.port()).c_str()), 0);
    EXPECT_STREQ(conn.name, "127.0.0.1");
    emq_conn_close(&conn);
}

// A colon separates a port only when there is text on both sides of it. Otherwise the whole text,
// colon included, is taken as a host name, and the lookup fails.
TEST(TcpConnect, ColonFirstOrLastMakesItAHostName) {
    Connection conn;
    EXPECT_EQ(emq_tcp_connect(&conn, ":25", "25"), -1);
    EXPECT_EQ(emq_tcp_connect(&conn, "127.0.0.1:", "25"), -1);
}

TEST(TcpConnect, PortTextsThatAreNoNumberInRangeAreServiceNames) {
    Connection conn;
    // Port numbers run from 1 to 65535, so 0 and 65536 fall just outside, and "25x" is not a
    // number. All four are looked up as services and not found.
    for (const char* port : {"0", "65536", "25x", "no-such-service"}) {
        std::string spec = std::string("127.0.0.1:") + port;
        EXPECT_EQ(emq_tcp_connect(&conn, spec.c_str(), "25"), -1) << spec;
    }
}

// A listener on port 25 of a loopback address (127.0.0.200 and up) that nothing else holds;
// INVALID_SOCKET when none can be had (port 25 needs privileges on some systems).
SOCKET listen_on_port_25(std::string* host, int* error) {
    for (int last = 200; last <= 250; ++last) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        if (s == INVALID_SOCKET) break;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(25);
        // The address is put together in host order and then converted: 127 in the top byte and
        // 200 in the lowest give 127.0.0.200.
        address.sin_addr.s_addr = htonl((127u << 24) | static_cast<unsigned>(last));
        if (bind(s, (sockaddr*)&address, sizeof address) == 0 && listen(s, 4) == 0) {
            *host = "127.0.0." + std::to_string(last);
            return s;
        }
        *error = WSAGetLastError();
        // The error has been fetched already, because closesocket may replace it.
        closesocket(s);
        if (*error == WSAEACCES) break;
    }
    return INVALID_SOCKET;
}

TEST(TcpConnect, ServiceNameIsLookedUpForTcp) {
    struct servent* smtp = getservbyname("smtp", "tcp");
    if (!smtp) GTEST_SKIP() << "no services table";
    ASSERT_EQ(ntohs((unsigned short)smtp->s_port), 25);
    std::string host;
    int error = 0;
    SOCKET listener = listen_on_port_25(&host, &error);
    if (listener == INVALID_SOCKET) GTEST_SKIP() << "no loopback port 25 to listen on (error " << error << ")";
    // "smtp" reaches the port this test listens on, and is refused there once it is closed.
    std::string spec = host + ":smtp";
    Connection conn;
    // The listener never accepts: the system completes the connection from its queue. The default
    // port is "9", so reaching port 25 shows that "smtp" was looked up.
    EXPECT_EQ(emq_tcp_connect(&conn, spec.c_str(), "9"), 0) << spec;
    emq_conn_close(&conn);
    closesocket(listener);
    // The old error is cleared so that the code checked below can only come from the second
    // connect.
    WSASetLastError(0);
    EXPECT_EQ(emq_tcp_connect(&conn, spec.c_str(), "9"), -1) << spec;
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

TEST(TcpConnect, RefusedLeavesTheConnectError) {
    ClosedPort closed;
    // Port 0 would mean that ClosedPort could not bind, and the refusal would then prove nothing.
    ASSERT_NE(closed.port(), 0);
    Connection conn;
    WSASetLastError(0);
    EXPECT_EQ(emq_tcp_connect(&conn, ("127.0.0.1:" + closed.text()).c_str(), "25"), -1);
    // The connect error must survive the clean-up inside emq_tcp_connect, so that the caller can
    // still read it.
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    EXPECT_EQ(conn.mode, CONN_CLOSED);
}

TEST(TcpRead, PeerCloseIsEndOfInput) {
    LoopbackServer server([](SOCKET s) { LoopbackServer::send_text(s, "221 bye\r\n"); });
    Connection conn;
    ASSERT_EQ(emq_tcp_connect(&conn, server.spec().c_str(), "25"), 0);
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    EXPECT_TRUE(conn.status & CONN_EOF);
    // An orderly close by the peer is reported as the end of input alone, which lets a caller tell
    // it from silence or a broken connection.
    EXPECT_FALSE(conn.status & (CONN_TIMEOUT | CONN_READ_ERROR));
    emq_conn_close(&conn);
}

TEST(TcpWait, OldConnectionGivesUpAtTheFirstSilence) {
    LoopbackServer server([](SOCKET s) {
        std::string line;
        LoopbackServer::read_line(s, &line);   // until the client closes
    });
    Connection conn;
    ASSERT_EQ(emq_tcp_connect(&conn, server.spec().c_str(), "25"), 0);
    // Moving the creation time back by 31 minutes, 1,860,000 milliseconds, makes the connection
    // old without waiting.
    conn.created -= 31u * 60u * 1000u;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    EXPECT_TRUE(conn.status & CONN_TIMEOUT);
    EXPECT_LT(seconds_since(start), 10.0);
    // One 3-second select has to pass before the read gives up. The bounds leave room for timer
    // error below and stay far from the 63 seconds that a young connection waits.
    EXPECT_GE(seconds_since(start), 2.5);
    emq_conn_close(&conn);
}

TEST(TcpWait, OldConnectionReadsDataThatKeepsArriving) {
    LoopbackServer server([](SOCKET s) {
        for (int i = 0; i < 4; i++) {
            // Each pause of one second is shorter than a single select, so even an old connection
            // is never silent long enough to be given up.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            LoopbackServer::send_text(s, "250-line " + std::to_string(i) + "\r\n");
        }
    });
    Connection conn;
    ASSERT_EQ(emq_tcp_connect(&conn, server.spec().c_str(), "25"), 0);
    conn.created -= 31u * 60u * 1000u;
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(emq_conn_read_line(&conn), 0) << i;
        EXPECT_EQ(std::string(conn.line), "250-line " + std::to_string(i));
    }
    emq_conn_close(&conn);
}

TEST(TcpWait, StopFlagEndsAPendingWait) {
    LoopbackServer server([](SOCKET s) {
        std::string line;
        LoopbackServer::read_line(s, &line);
    });
    Connection conn;
    ASSERT_EQ(emq_tcp_connect(&conn, server.spec().c_str(), "25"), 0);
    std::thread stopper([] {
        // The delay lets the read below begin waiting first, so the flag has to end a wait already
        // in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        InterlockedExchange(&stopRequested, 1);
    });
    Clock::time_point start = Clock::now();
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    double elapsed = seconds_since(start);
    // The join must come before the reset, or the thread could set the flag again afterwards. Left
    // at 1, the flag would cut short the waits of later tests.
    stopper.join();
    InterlockedExchange(&stopRequested, 0);
    EXPECT_TRUE(conn.status & CONN_TIMEOUT);
    // Half a second until the flag is set and at most one 3-second select after it stay below this
    // bound.
    EXPECT_LT(elapsed, 5.0);
    // A time-out stays for the life of the connection.
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    EXPECT_TRUE(conn.status & CONN_TIMEOUT);
    emq_conn_close(&conn);
}

TEST(TcpWait, SlowReplyWithinTheLimitArrives) {
    LoopbackServer server([](SOCKET s) {
        // Four seconds are longer than one select, so a young connection must survive at least one
        // empty wait before the reply comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(4000));
        LoopbackServer::send_text(s, "220 late but fine\r\n");
    });
    Connection conn;
    ASSERT_EQ(emq_tcp_connect(&conn, server.spec().c_str(), "25"), 0);
    ASSERT_EQ(emq_conn_read_line(&conn), 0);
    EXPECT_STREQ(conn.line, "220 late but fine");
    emq_conn_close(&conn);
}

TEST(TcpWait, UnknownDirectionIsATimeout) {
    Connection conn;
    emq_conn_init(&conn);
    // The connection has no socket here. A direction that the wait does not know must return 0 and
    // flag a time-out, the same signs as for a wait that ran out.
    EXPECT_EQ(emq_tcp_wait(&conn, 3), 0);
    EXPECT_TRUE(conn.status & CONN_TIMEOUT);
}

// The silence limit: 21 selects of 3 seconds. Slow by nature (about 63 seconds).
TEST(TcpWaitSlow, SilentServerGivesUpAfter63Seconds) {
    LoopbackServer server([](SOCKET s) {
        std::string line;
        LoopbackServer::read_line(s, &line);
    });
    Connection conn;
    ASSERT_EQ(emq_tcp_connect(&conn, server.spec().c_str(), "25"), 0);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(emq_conn_read_line(&conn), -1);
    double elapsed = seconds_since(start);
    EXPECT_TRUE(conn.status & CONN_TIMEOUT);
    // The bounds surround 21 × 3 = 63 seconds, with some slack for early timers and a busy
    // machine.
    EXPECT_GE(elapsed, 60.0);
    EXPECT_LT(elapsed, 75.0);
    emq_conn_close(&conn);
}

}  // namespace
