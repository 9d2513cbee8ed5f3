// A scripted POP3 peer on 127.0.0.1 for the cases no real server plays: it sends a greeting,
// then answers each line the client sends with the next reply of its script, and records the
// lines. A reply may end the connection; a line beyond the script ends it too.
#pragma once

#include <winsock2.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptedReply {
    std::string text;          // sent as it is (CR LF included)
    bool closeAfter = false;   // close the connection once it is sent
};

class ScriptedPop3Server {
public:
    // `onLine`, when given, is called on the server's thread with each line received, before
    // it is answered.
    ScriptedPop3Server(std::string greeting, std::vector<ScriptedReply> replies,
                       std::function<void(const std::string&)> onLine = nullptr);
    ~ScriptedPop3Server();
    ScriptedPop3Server(const ScriptedPop3Server&) = delete;
    ScriptedPop3Server& operator=(const ScriptedPop3Server&) = delete;

    std::string port() const { return std::to_string(port_); }
    // Waits for the session to end (bounded), then gives the lines the client sent.
    std::vector<std::string> received();

private:
    void serve();

    SOCKET listener_ = INVALID_SOCKET;
    unsigned short port_ = 0;
    std::string greeting_;
    std::vector<ScriptedReply> replies_;
    std::vector<std::string> lines_;
    std::function<void(const std::string&)> hook_;
    std::mutex lock_;
    std::thread thread_;
};

// The body of a RETR reply: the message in the wire form, dot-stuffed and terminated.
std::string wire_form(const std::string& message);
