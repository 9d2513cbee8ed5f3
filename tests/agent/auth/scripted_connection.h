// A Connection whose driver plays back canned server lines and records what the client sends.
#pragma once

#include <string>

#include "agent/conn/connection.h"

struct ScriptedConnection {
    Connection conn;  // first member: the driver finds the script from the connection
    std::string serverSays;
    size_t readAt = 0;
    std::string clientSent;
    bool failWrites = false;

    explicit ScriptedConnection(const std::string& lines);
    // The client's command so far, as the SMTP client leaves it before calling a handler.
    void pend(const char* text);
};
