// The agent's settings: the values under the settings key and the copy in force.
#pragma once

#include <windows.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    EMQ_PATH_SIZE = 300,           // every path and file name of the queue
    EMQ_QUEUE_PATH_MAX = 231,      // characters of Path used for the queue folders
    EMQ_HOST_LIST_SIZE = 256,
    EMQ_RELAY_PORT_SIZE = 32,
    EMQ_CREDENTIAL_SIZE = 256,
    EMQ_DNS_SERVER_SIZE = 256,
    EMQ_POP3_PORT_SIZE = 24,
    EMQ_MAX_SESSIONS = 64,
};

// The settings in force. Filled by emq_read_config on the service thread while no session
// runs; every other reader takes the fields without a lock.
typedef struct AgentConfig {
    char queueDir[EMQ_PATH_SIZE];       // Path + '\'; empty until the first good read
    char failedDir[EMQ_PATH_SIZE];      // Path + "\Failed\"
    char sentDir[EMQ_PATH_SIZE];        // Path + "\Sent\"
    char incomingDir[EMQ_PATH_SIZE];    // queueDir + "Incoming\" (only once POP3 was on)
    char relayHosts[EMQ_HOST_LIST_SIZE];
    char relayPort[EMQ_RELAY_PORT_SIZE];
    char relayUser[EMQ_CREDENTIAL_SIZE];
    char relayPass[EMQ_CREDENTIAL_SIZE];   // decoded
    char dnsServer[EMQ_DNS_SERVER_SIZE];
    int32_t useDns;
    uint32_t pollDelay;                 // seconds between scans
    uint64_t repeatDelay;               // seconds until a retry (RepeatDelay minutes x 60)
    uint64_t cancelDelay;               // seconds after the first claim (CancelDelay hours x 3600)
    int32_t deleteOnSuccess;
    uint32_t numSession;                // 1..65535; at most 64 are used
    int32_t logThreshold;               // 4, or 3 with LogLevel non-zero
    uint32_t logPop3Retrievals;
    int32_t disableApop;
    int32_t pop3PollPeriod;             // seconds; 0: polling off
    char pop3Host[EMQ_CREDENTIAL_SIZE];
    char pop3Port[EMQ_POP3_PORT_SIZE];
    char pop3User[EMQ_CREDENTIAL_SIZE];
    char pop3Pass[EMQ_CREDENTIAL_SIZE];    // decoded
    uint8_t oldPasswordByte;            // only used to read passwords stored in the older form
} AgentConfig;

extern AgentConfig emq_config;

extern const char emq_settings_key[];   // EMQ_SETTINGS_KEY (settings_location.h)

// Reads the settings key into emq_config, opens the activity log and makes the queue folders.
// 0 after a good read; -1 when the key cannot be opened or Path is refused (nothing changes).
// Always clears reconfigurePending.
int emq_read_config(void);

// Collects every REG_SZ value called `name` (any case) under `key` and its subkeys into `buffer`
// as a comma-separated list without repeats. Closes `key`. 0, or -1 for a bad argument.
int emq_find_reg_values(HKEY key, const char* name, char* buffer, size_t size);

// Restores the built-in settings (used at process start and by tests).
void emq_config_defaults(void);

#ifdef __cplusplus
}
#endif
