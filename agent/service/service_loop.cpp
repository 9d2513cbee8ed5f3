// The engine loop: walks the service states, drives the queue scans and waits.
#include <winsock2.h>

#include "agent/service/engine.h"
#include "agent/com/com_module.h"
#include "agent/net/winsock_start.h"
#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"

namespace {

// Maps the control taken to the state the loop goes for next.
DWORD next_state(DWORD state, DWORD control)
{
    // Stopping is final: a continue that arrives while sessions drain must not bring the loop back
    // to running.
    if (state == SERVICE_STOP_PENDING)
        return state;  // every further control is ignored
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        return SERVICE_STOP_PENDING;
    case SERVICE_CONTROL_PAUSE:
        reconfigurePending = 1;
        return SERVICE_PAUSE_PENDING;
    case SERVICE_CONTROL_CONTINUE:
        reconfigurePending = 1;
        return SERVICE_CONTINUE_PENDING;
    // Covers 0 (a wake-up or an elapsed wait) and codes the loop does not act on.
    default:
        return state;
    }
}

// The running pass's work: a due reconfiguration, the busy-file recovery, the scan.
void running_pass()
{
    // The configuration is reread with no session busy. While a reread is due and sessions still
    // run, the scan below is held back too, so the sessions can drain and a later pass gets here.
    if (emq_sessions_busy() == 0) {
        if (reconfigurePending) {
            reconfigurePending = 0;
            Sleep(EMQ_SETTLE_MS);
            emq_read_config();
        }
        emq_check_spool(".pqf-busy");
    }
    if (!stopRequested && !reconfigurePending)
        emq_check_spool(".pqf-n*");
}

}  // namespace

DWORD emq_poll_wait_ms(uint32_t seconds)
{
    // Computed wide and kept below INFINITE: a huge PollDelay must neither wrap nor mean "forever".
    uint64_t ms = (uint64_t)seconds * 1000u;
    // 4294967 seconds give 4294967000 ms and pass unchanged; 4294968 would give 4294968000, above
    // INFINITE (4294967295), and become 4294967294.
    return ms >= INFINITE ? INFINITE - 1 : (DWORD)ms;
}

DWORD emq_service_loop(EmqStatusBlock* block)
{
    emq_engine_block = block;
    emq_read_config();
    reconfigurePending = 0;

    DWORD exitCode = 0;
    bool winsockStarted = false;
    bool comStarted = false;
    bool published = false;

    WSADATA wsa;
    int wsaError = emq_winsock_start(MAKEWORD(2, 0), &wsa);
    if (wsaError != 0) {
        exitCode = (DWORD)wsaError;
    } else {
        winsockStarted = true;
        comStarted = SUCCEEDED(StartCom(1));

        // A zero wait reports the state and collects a control that came in before the loop began.
        DWORD control = emq_report_and_wait(block, 0, SERVICE_START_PENDING, 0, 0);
        DWORD state = SERVICE_START_PENDING;
        for (;;) {
            DWORD next = next_state(state, control);

            if (next == SERVICE_START_PENDING || next == SERVICE_CONTINUE_PENDING) {
                // A pause that is continued before the sessions drained leaves the monitor
                // published, so it is not published a second time.
                if (!published) {
                    PublishMonitor(1);
                    published = true;
                }
                next = SERVICE_RUNNING;
            }
            if (next == SERVICE_RUNNING) {
                stopRequested = 0;
            } else if (next == SERVICE_STOP_PENDING) {
                stopRequested = 1;
                // With sessions still busy the loop goes on in the stop-pending state, looks again
                // at least once a second and leaves when the count reaches 0.
                if (emq_sessions_busy() == 0)
                    break;
            } else if (next == SERVICE_PAUSE_PENDING && emq_sessions_busy() == 0) {
                next = SERVICE_PAUSED;
                if (published) {
                    PublishMonitor(0);
                    published = false;
                }
            }

            if (next != state) {
                control = emq_report_and_wait(block, 0, next, 0, 0);
                // A control taken during the report is mapped before any work is done for the new
                // state, so a stop is not held up by a scan.
                if (control != 0) {
                    state = next;
                    continue;
                }
            }

            DWORD waitMs = EMQ_PENDING_WAIT_MS;
            if (next == SERVICE_RUNNING) {
                running_pass();
                waitMs = emq_poll_wait_ms(emq_config.pollDelay);
            } else if (next == SERVICE_PAUSED) {
                waitMs = emq_poll_wait_ms(emq_config.pollDelay);
            }
            control = emq_report_and_wait(block, waitMs, next, 0, 0);
            state = next;
        }
    }

    // Also reached when Winsock did not start; exitCode then carries its error.
    emq_report_and_wait(block, 0, SERVICE_STOPPED, exitCode, 0);

    // Undoes just the steps that succeeded, in the reverse of their starting order.
    if (published)
        PublishMonitor(0);
    if (comStarted)
        StartCom(0);
    if (winsockStarted)
        emq_winsock_stop();
    emq_close_log();
    emq_engine_block = NULL;
    return exitCode;
}
