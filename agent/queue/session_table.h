// The session table: one slot per session that may run at the same time, each session on a
// thread of its own, and the session-table lock that also orders the activity-log lines.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { EMQ_SESSION_SLOTS = 64, EMQ_BASE_NAME_SIZE = 48, EMQ_SENDER_TEXT_SIZE = 128 };

typedef enum SessionKind { EMQ_SESSION_DELIVERY = 0, EMQ_SESSION_POP3 = 1 } SessionKind;

typedef enum SessionState {
    EMQ_STATE_DISABLED = 0,
    EMQ_STATE_IDLE = 1,
    EMQ_STATE_ACTIVE = 2,
    EMQ_STATE_FAILED = 3,     // ended less than 4 s ago, to be tried again
    EMQ_STATE_COMPLETE = 4,   // ended less than 4 s ago, done
    EMQ_STATE_ERROR = 5,      // ended less than 4 s ago, failed for good
} SessionState;

// Bits 0-7: SessionState; bits 8-31 (Active): tenths of a second since the session started.
typedef uint32_t SessionStatusWord;

typedef struct SessionSlot SessionSlot;
typedef void (*EmqSessionMain)(SessionSlot* slot);

// While busy the fields below `busy` belong to the session thread; while free, to the service
// thread. `busy` and the ticks are read by status requests under the session-table lock.
struct SessionSlot {
    volatile LONG busy;
    int32_t kind;                       // SessionKind
    int32_t result;                     // 0 done, > 0 try again, < 0 failed for good
    volatile DWORD startTick;           // 0: none
    volatile DWORD endTick;             // 0: none
    // Queue file names as the file system holds them (UTF-16).
    wchar_t baseName[EMQ_BASE_NAME_SIZE];  // queue file name up to its last '.'
    wchar_t path[300];                  // the file the session works on
    wchar_t scratchPath[300];           // the name of the last rename or exclusive create
    char senderText[EMQ_SENDER_TEXT_SIZE];  // captured From: header value
    EmqSessionMain sessionMain;         // set by emq_start_session for the new thread
    // The scan's start time (FILETIME units) of a first claim, until it has been made the
    // file's creation time through the session's own open (spared an open of its own); 0 none.
    uint64_t claimStamp;
};

extern SessionSlot emq_sessions[EMQ_SESSION_SLOTS];
extern CRITICAL_SECTION emq_session_lock;

// The lock's life: main initialises it before anything runs and deletes it at the end.
void emq_session_table_init(void);
void emq_session_table_term(void);

// A free slot among the first NumSession, preferring never used or already shown ones; NULL
// when every slot is busy. Service thread only.
SessionSlot* emq_free_slot(void);

// Starts `sessionMain` on a thread of its own for the slot the caller filled (kind, base name,
// path). Returns the thread handle (not to be kept), or (uintptr_t)-1 when no thread could be
// started; the file is then put back as one to be tried again.
uintptr_t emq_start_session(SessionSlot* slot, EmqSessionMain sessionMain);

// The last step of every session thread: frees the slot and wakes the service loop, both under
// the session-table lock (the busy count sees the slot free only once the wake-up is done).
void emq_end_session(SessionSlot* slot);

// Fills `words` with one status word per slot (the back end of SessionStats).
void emq_session_stats(SessionStatusWord* words, size_t count);

// Asks for a re-read of the settings once no session runs (the back end of Reconfigure).
void emq_reconfigure(void);

// Busy slots among the first NumSession (clamped to 64 and stored back).
int emq_sessions_busy(void);

#ifdef __cplusplus
}
#endif
