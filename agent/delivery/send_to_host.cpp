// Delivery to one server, and to the mail exchangers of the recipients' domain.
#include "agent/delivery/platform.h"

#include "agent/conn/connection.h"
#include "agent/conn/transports.h"
#include "agent/delivery/delivery.h"
#include "agent/delivery/delivery_text.h"
#include "agent/delivery/refused_recipients.h"
#include "agent/dns/mx_lookup.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/smtp/smtp_client.h"
#include "agent/smtp/transaction.h"

namespace {

void set_socket_timeouts(Connection* conn, uint32_t milliseconds)
{
    DWORD value = milliseconds;
    SOCKET s = static_cast<SOCKET>(conn->handle);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

int emq_send_to_host(SessionSlot* slot, SmtpTransaction* transaction, Connection* file,
                     const char* item)
{
    Connection server;
    WSASetLastError(0);
    if (emq_tcp_connect(&server, item, transaction->port ? transaction->port
                                                         : EMQ_DEFAULT_SMTP_PORT) != 0) {
        unsigned long error = static_cast<unsigned long>(WSAGetLastError());
        emq_log(slot, transaction, EMQ_LOG_RETRY, "FAILURE: SMTP connect to %s:%s (0x%lx)", item,
                transaction->port ? transaction->port : "smtp", error);
        return 1;
    }
    if (transaction->timeout > 0) set_socket_timeouts(&server, transaction->timeout);

    // Where the message starts, so that a later attempt sends it whole again.
    int64_t messageStart = 0;
    bool rewind = emq_conn_tell(file, &messageStart) == 0;

    int result = emq_smtp_send(transaction, &server, file, SMTP_SEND_TO_SERVER);
    emq_conn_flush(&server, -1);

    const char* farName = transaction->far.name ? transaction->far.name : "";
    // Recipients the server refused while it answered them all go on by themselves; the line
    // of the transaction then names the accepted ones, when there are any.
    bool taken = emq_take_refused(transaction, result) != 0;
    if (transaction->recipients) {
        const char* status = result == 0 ? "SUCCESS" : result > 0 ? "FAILURE" : "ERROR";
        int level = result == 0 ? EMQ_LOG_SUCCESS : result > 0 ? EMQ_LOG_RETRY : EMQ_LOG_WARNING;
        const char* report;
        int length = emq_report_line(file, &report);
        emq_log(slot, transaction, level, "%s: Sending to %s [%s]: %.*s", status, server.name,
                farName, length, report);
    }
    if (taken) {
        emq_log_refused(slot, transaction, server.name, farName);
        result = 0;
    }
    emq_conn_close(&server);

    if (rewind) emq_conn_seek(file, &messageStart);
    return result;
}

int emq_send_by_mx(SessionSlot* slot, SmtpTransaction* transaction, Connection* file)
{
    // Credentials belong to the file's hosts or to the relay, never to a mail exchanger.
    emq_credentials_free(&transaction->credentials);

    if (!emq_config.dnsServer[0]) {
        emq_log(slot, transaction, EMQ_LOG_ERROR, "FAILURE: No DNS Server found");
        return -1;
    }
    const char* domain = transaction->recipients ? transaction->recipients->domain : "";
    MxHost hosts[EMQ_MX_HOSTS_PER_LOOKUP];
    int found = emq_mx_lookup(emq_config.dnsServer, domain, hosts, EMQ_MX_HOSTS_PER_LOOKUP);
    // An exchanger named by the root alone is no host: an empty name would reach this machine.
    if (found > 0) found = emq_drop_null_exchangers(hosts, found);
    if (found == 0) {
        emq_log(slot, transaction, EMQ_LOG_ERROR, "ERROR: No MX record for domain <%s> found at %s",
                domain, emq_config.dnsServer);
        return -1;
    }
    if (found < 0) {
        emq_log(slot, transaction, EMQ_LOG_ERROR,
                "FAILURE: DNS Lookup server <%s> for MX domain <%s>", emq_config.dnsServer, domain);
        return 1;
    }
    int result = -1;
    for (int i = 0; i < found && result != 0; ++i) {
        int hostResult = emq_send_to_host(slot, transaction, file, hosts[i].hostName);
        if (hostResult >= 0) result = hostResult;
    }
    return result;
}
