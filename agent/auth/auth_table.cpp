/*
 * Binds each mechanism's bits and name to the handler that runs it.
 */
#include "agent/auth/auth_mechanisms.h"

const AuthMechanism emq_auth_mechanisms[] = {
    {0x40, 5, "CRAM-MD5", emq_auth_cram_md5},
    {0x30, 4, "NTLM", emq_auth_ntlm},
    {0x08, 3, "LOGIN", emq_auth_login},
    {0, 0, "", nullptr},
};
