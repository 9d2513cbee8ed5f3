// Text work of the POP3 poll that touches no platform: the APOP time stamp of a greeting and
// the tap chain that finds the recipient a returned message speaks of.
#pragma once

#include "agent/conn/header_tap.h"

#ifdef __cplusplus
extern "C" {
#endif

// The greeting's time stamp: from its first '<' through the first '>' after it, or to the end
// when none follows. An allocated copy (free() it), or none without '<' or without memory.
char* emq_pop3_apop_timestamp(const char* greeting);

// The number of messages from the text of a STAT reply after "+OK"; 0 for anything but a
// number in range.
int emq_pop3_message_count(const char* text);

// The taps hung on a Received file's output while a message is copied into it: the header
// zone from the first byte, the body zone from the first empty line, and in the body the
// first Final-Recipient or Original-Recipient field and the first To: line.
typedef struct Pop3ReceiptTaps {
    HeaderTap header;
    HeaderTap body;
    HeaderTap finalRecipient;
    HeaderTap to;
} Pop3ReceiptTaps;

// Sets up the four taps and chains them; `&taps->header` is the chain to hang on a connection.
void emq_pop3_taps_init(Pop3ReceiptTaps* taps);

// The recipient for the " Original-Recipient=" suffix of a receipt's log line, or none when
// the line gets no suffix. The text lives in the taps' buffers (which it may change).
const char* emq_pop3_original_recipient(Pop3ReceiptTaps* taps);

#ifdef __cplusplus
}
#endif
