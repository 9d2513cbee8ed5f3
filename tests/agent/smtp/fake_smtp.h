// A scripted SMTP server for what no real server does: CHECKPOINT, a drop in the middle of
// DATA, slow, malformed or missing replies. It answers each command by its first word from
// queues of canned replies, with plain defaults, and records everything it received.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../conn/loopback_server.h"

struct FakeSmtp {
    // Replies by the first word of the command ("EHLO", "MAIL", ...); "*" for lines that are no
    // command (an authentication exchange), "END" for the end of the message data. Special
    // replies: "!close" drops the connection, "!silent" never answers, "!sleep=<ms>" followed by
    // a reply waits first.
    std::map<std::string, std::deque<std::string>> replies;
    std::string greeting = "220 fake.example ESMTP ready\r\n";
    long dropAfterDataBytes = -1;   // close after this many message bytes

    // When set, answers every RCPT instead of the queue: the address between the angle
    // brackets and how many RCPTs came before it since the last MAIL.
    std::function<std::string(const std::string& address, int index)> rcptAnswer;

    std::vector<std::string> lines;   // every line received (message data excluded)
    std::string data;                 // the message data received, terminator included
    // For each message taken (its end of data answered with 2xx): the recipients whose RCPT
    // was answered with 2xx, in the order they came.
    std::vector<std::vector<std::string>> delivered;

    void on(const std::string& word, const std::string& reply) { replies[word].push_back(reply); }
    void start();
    std::string spec() const { return server->spec(); }
    void join() { server->join(); }
    std::string commands() const;     // the lines received, each followed by CR LF

private:
    std::unique_ptr<LoopbackServer> server;
    std::string reply_for(const std::string& word);
    void session(SOCKET s);
};
