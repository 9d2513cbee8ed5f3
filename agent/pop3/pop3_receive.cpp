#include "agent/pop3/pop3_receive.h"

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "agent/conn/data_copy.h"
#include "agent/conn/transports.h"
#include "agent/pop3/pop3_text.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/queue_names.h"
#include "agent/queue/spool.h"

namespace {

// The message could not be given a file: log it, and read it past so that the next reply
// read is the server's answer to the next command and not a line of this message.
void not_created(Connection* server, int number, int error)
{
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "SYSTEM: Receive message %d (%s)", number,
            strerror(error));
    emq_copy_message(nullptr, server, 0, COPY_UNSTUFF);
}

}  // namespace

int emq_pop3_receive(Connection* server, int number, char* path)
{
    path[0] = '\0';
    wchar_t received[EMQ_PATH_SIZE];
    intptr_t created = emq_unique_name(nullptr, received, emq_config.incomingDir, nullptr,
                                       EMQ_EXT_RECEIVED, emq_create_op);
    if (created == -1) {
        not_created(server, number, errno);
        return -1;
    }
    emq_log_name(received, path, EMQ_PATH_SIZE);
    int fd = static_cast<int>(created);
    Connection file;
    if (emq_file_attach(&file, fd, CONN_FILE_WRITE, path) < 0) {
        int error = errno;
        _close(fd);
        emq_remove_file(received);
        not_created(server, number, error);
        return -1;
    }

    Pop3ReceiptTaps taps;
    emq_pop3_taps_init(&taps);
    file.outputTaps = &taps.header;
    long copied = emq_copy_message(&file, server, 0, COPY_UNSTUFF);
    file.outputTaps = nullptr;
    // The message counts as stored only once its file is complete and closed: only then may
    // it be deleted on the server.
    if (emq_conn_close(&file) != 0 && copied >= 0) copied = COPY_WRITE_FAILED;
    if (copied < 0) {
        emq_remove_file(received);
        emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "SYSTEM: Receive message %d transfer failed (%ld)",
                number, copied);
        return -1;
    }

    const char* recipient = emq_pop3_original_recipient(&taps);
    emq_log(nullptr, nullptr, emq_config.logPop3Retrievals ? EMQ_LOG_RETRY : EMQ_LOG_SUCCESS,
            "SUCCESS: Received message #%d %s (%ld bytes)%s%s", number, path, copied,
            recipient ? " Original-Recipient=" : "", recipient ? recipient : "");
    return 0;
}
