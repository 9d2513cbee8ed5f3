// Replays a queue file through the command interpreter as the delivery session does, and
// describes what came out.
#pragma once

#include <stdint.h>

#include <string>

#include "agent/smtp/transaction.h"
#include "../conn/memory_peer.h"

struct ReplayRun {
    int result = -99;
    std::string transcript;   // every reply written, the unflushed last one included
    std::string lastReply;    // the first line of the output buffer, as the delivery log quotes it
    std::string currentLine;  // the queue-file line being read at the end, or "(none)"
    std::string envelope;     // describe() of the transaction
    std::string rest;         // bytes of the file after the read position
};

// "near=... hosts=... port=... tout=... user=... pass=... etrn=... | from ... | to ... | to ..."
std::string describe(const SmtpTransaction* tx);

// Starts the transaction as the delivery session does.
void start_transaction(SmtpTransaction* tx);

ReplayRun replay(const std::string& file, size_t chunk = (size_t)-1, uint32_t stopMask = 0x80000000u);
