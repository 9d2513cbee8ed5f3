// ParamBits: one bit set for the parameters of an address and for the extensions a server
// announces or is offered, so that masking a node's flags with a server's capabilities keeps
// exactly the parameters that server understands.
#pragma once

#include <stdint.h>

enum {
    PARAM_NOTIFY_NEVER = 0x1,
    PARAM_NOTIFY_FAILURE = 0x2,
    PARAM_NOTIFY_SUCCESS = 0x4,
    PARAM_NOTIFY_DELAY = 0x8,
    PARAM_ORCPT = 0x10,
    PARAM_ENVID = 0x20,
    PARAM_RET_FULL = 0x40,
    PARAM_RET_HDRS = 0x80,
    PARAM_AUTH = 0x100,
    PARAM_BODY_7BIT = 0x200,
    PARAM_BODY_8BIT = 0x400,
    PARAM_BODY_8BITMIME = 0x800,
    PARAM_SIZE = 0x1000,
    PARAM_TRANSID = 0x8000,
    PARAM_ETRN = 0x10000,

    PARAM_NOTIFY_ANY = 0xf,
    PARAM_RET_ANY = 0xc0,
    PARAM_DSN = 0xff,          // the delivery status notification extension as a whole
    PARAM_8BITMIME = 0xe00,    // the 8BITMIME extension: all three BODY values
};

// Every capability: what the interpreter offers a queue file, and what a file peer accepts.
#define PARAM_ALL 0xffffffffu
