// One poll of the configured POP3 mailbox.
#include <stdlib.h>
#include <string.h>

#include "agent/auth/auth_mechanisms.h"
#include "agent/conn/transports.h"
#include "agent/pop3/pop3_receive.h"
#include "agent/pop3/pop3_session.h"
#include "agent/pop3/pop3_text.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/smtp/credentials.h"
#include "agent/smtp/text_lexers.h"

namespace {

const char kDefaultPort[] = "110";

// A reply quoted in a log line ends at its first CR or LF: whatever the server sent after it
// must not start a line of its own in the log.
const char* quoted(char* text)
{
    text[strcspn(text, "\r\n")] = '\0';
    return text;
}

const char* reply_or_io_error(char* text)
{
    return text ? quoted(text) : "I/O error";
}

const char* reply_or_comm_error(int result, char* text)
{
    return result > 0 && text ? quoted(text) : "comm error";
}

// APOP with the greeting's time stamp. 0 logged on, 1 refused (USER and PASS come next),
// -1 the reply could not be read (logged).
int logon_apop(Connection* server, const char* timestamp)
{
    SmtpCredentials credentials;
    emq_credentials_init(&credentials);
    credentials.user = emq_config.pop3User;
    credentials.pass = emq_config.pop3Pass;
    emq_conn_puts(server, "APOP ");
    // When no digest can be made the line goes out as "APOP " alone and the server refuses it.
    emq_apop_digest(timestamp, server, &credentials);
    char* text;
    int result = emq_pop3_command(server, &text, "\r\n");
    if (result < 0)
        emq_log(nullptr, nullptr, EMQ_LOG_RETRY, "SYSTEM: POP3 logon APOP to %s as %s (%s)",
                emq_config.pop3Host, emq_config.pop3User, reply_or_io_error(text));
    return result;
}

// USER and PASS: 0 logged on, -1 refused or unreadable (logged).
int logon_user_pass(Connection* server)
{
    char* text;
    int result = emq_pop3_command(server, &text, "USER %s\r\n", emq_config.pop3User);
    if (result == 0) result = emq_pop3_command(server, &text, "PASS %s\r\n", emq_config.pop3Pass);
    if (result == 0) return 0;
    emq_log(nullptr, nullptr, EMQ_LOG_RETRY, "SYSTEM: POP3 logon to %s as %s (%s)",
            emq_config.pop3Host, emq_config.pop3User, reply_or_io_error(text));
    return -1;
}

// Greeting and logon: 0 logged on, else the poll's result (logged).
int open_mailbox(Connection* server)
{
    char* text;
    int result = emq_pop3_command(server, &text, nullptr);
    if (result != 0) {
        emq_log(nullptr, nullptr, EMQ_LOG_RETRY, "SYSTEM: POP3 connect to %s:%s (%s)",
                emq_config.pop3Host, emq_config.pop3Port, reply_or_io_error(text));
        return result;
    }
    char* timestamp = emq_pop3_apop_timestamp(text);
    result = 1;
    if (timestamp && !emq_config.disableApop) result = logon_apop(server, timestamp);
    free(timestamp);
    if (result < 0) return -1;
    if (result > 0) return logon_user_pass(server);
    return 0;
}

// Retrieves, stores and deletes message `number`: the step's result (1 go on, -1 stop).
int fetch_message(Connection* server, int number)
{
    char* text;
    int result = emq_pop3_command(server, &text, "RETR %d\r\n", number);
    if (result != 0) {
        emq_log(nullptr, nullptr, EMQ_LOG_RETRY, "SYSTEM: POP3 retreive msg %d (%s)", number,
                reply_or_io_error(text));
        return result;
    }
    char path[EMQ_PATH_SIZE];
    if (emq_pop3_receive(server, number, path) < 0) return -1;
    result = emq_pop3_command(server, &text, "DELE %d\r\n", number);
    if (result != 0)
        emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "SYSTEM: Can't Delete received message %d %s [%s]",
                number, path, reply_or_comm_error(result, text));
    return result;
}

}  // namespace

int emq_pop3_poll(int* outcome)
{
    Connection server;
    int step;
    bool hadMessages = false;
    if (emq_tcp_connect(&server, emq_config.pop3Host,
                        emq_config.pop3Port[0] ? emq_config.pop3Port : kDefaultPort) < 0) {
        emq_log(nullptr, nullptr, EMQ_LOG_WARNING, "SYSTEM: POP3 connect to %s:%s",
                emq_config.pop3Host, emq_config.pop3Port);
        step = -1;
    } else {
        step = open_mailbox(&server);
        char* text = nullptr;
        if (step == 0) {
            step = emq_pop3_command(&server, &text, "STAT\r\n");
            if (step != 0)
                emq_log(nullptr, nullptr, EMQ_LOG_RETRY, "SYSTEM: POP3 STAT on %s (%s)",
                        emq_config.pop3Host, reply_or_io_error(text));
        }
        if (step == 0) {
            // After STAT the session always ends with QUIT, which commits the deletions.
            int count = emq_pop3_message_count(text);
            hadMessages = count != 0;
            for (int number = count; number >= 1 && step >= 0; --number)
                step = fetch_message(&server, number);
            int quit = emq_pop3_command(&server, &text, "QUIT\r\n");
            if (quit != 0 && hadMessages)
                emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "SYSTEM: Can't Delete received messages [%s]",
                        reply_or_comm_error(quit, text));
        }
        emq_conn_close(&server);
    }
    if (outcome) *outcome = step;
    if (step != 0) return step;
    return hadMessages ? 1 : 2;
}
