/*
 * Zeroes a credentials record before use and later releases its three owned texts; zeroing it
 * again at the end makes a second release harmless, since free accepts null.
 */
#include "agent/smtp/credentials.h"

#include <stdlib.h>
#include <string.h>

void emq_credentials_init(SmtpCredentials* credentials) {
    if (credentials) memset(credentials, 0, sizeof *credentials);
}

void emq_credentials_free(SmtpCredentials* credentials) {
    if (!credentials) return;
    free(credentials->user);
    if (credentials->pass) {
        // The password does not linger in freed memory.
        volatile char* p = credentials->pass;
        while (*p) *p++ = 0;
    }
    free(credentials->pass);
    free(credentials->identity);
    memset(credentials, 0, sizeof *credentials);
}
