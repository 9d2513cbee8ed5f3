// The user name and password a client mechanism sends, and the identity a server-side
// mechanism authenticated.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SmtpCredentials {
    char* user;       // owned, or none
    char* pass;       // owned, or none
    char* identity;   // owned, or none
} SmtpCredentials;

// Zeroes the record (nothing freed).
void emq_credentials_init(SmtpCredentials* credentials);
// Frees the three texts and zeroes the record.
void emq_credentials_free(SmtpCredentials* credentials);

#ifdef __cplusplus
}
#endif
