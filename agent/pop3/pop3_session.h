// The POP3 poll session. Implemented by the POP3 area; the queue scan starts it on a thread of
// its own once per poll period (emq_start_session).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct SessionSlot;
struct Connection;

// Thread body: polls the mailbox, clears pop3Running, then calls emq_finish_file and
// emq_end_session.
void emq_pop3_session(struct SessionSlot* slot);

// One poll of the configured mailbox (Pop3Host, Pop3Port, Pop3User, Pop3Pass): every message
// from the highest number down is stored as a Received file in the Incoming folder and then
// deleted on the server. Returns the poll's result: 1 messages fetched, 2 mailbox empty, 1 a
// temporary refusal (greeting, STAT, the last RETR or DELE), -1 a failure. `outcome`, when
// given, receives the outcome in the session table's terms: 0 the poll went through (with or
// without messages), 1 refused for now, -1 failed.
int emq_pop3_poll(int* outcome);

// Sends the command formatted from `format` (none: only reads, as for the greeting), flushing
// everything, then reads one reply line. 0 for "+OK" (any case), `*text` receiving what follows
// it after blanks and tabs; 1 for any other line, `*text` receiving the line after its leading
// blanks and tabs; -1 when sending or reading failed (`*text` none). The text lives in the
// connection's input buffer until its next read.
int emq_pop3_command(struct Connection* conn, char** text, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(gnu_printf, 3, 4)))
#endif
    ;

#ifdef __cplusplus
}
#endif
