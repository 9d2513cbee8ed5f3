// The queue folder: file states told by extension and folder, the scan that recovers and
// claims files and starts sessions, the naming rule of every rename and exclusive create, and
// the move of a file to its next state when its session has ended.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SessionSlot;
struct SmtpTransaction;

// QueueFileState, by extension (compared without regard to case) and folder.
#define EMQ_EXT_NEW ".pqf-new"     // queue folder; Sent and Failed keep it too
#define EMQ_EXT_BUSY ".pqf-busy"
#define EMQ_EXT_NEXT ".pqf-next"
#define EMQ_EXT_RECEIVED ".pqf-rcv"
// A split file while it is written: no scan takes it, and a leftover of a crash is removed.
#define EMQ_EXT_WRITING ".pqf-part"
// A delivered file that could be neither deleted nor filed in Sent: no scan takes it.
#define EMQ_EXT_DELIVERED ".pqf-done"

typedef enum QueueFileState {
    EMQ_FILE_NEW,
    EMQ_FILE_BUSY,
    EMQ_FILE_NEXT,
    EMQ_FILE_SENT,
    EMQ_FILE_FAILED,
    EMQ_FILE_RECEIVED,
} QueueFileState;

// A POP3 session is under way: set by the scan, cleared by the POP3 session when it ends.
extern volatile LONG pop3Running;
// Tick count at the last start of a POP3 session; 0 at process start.
extern DWORD lastPop3Start;

// One operation of emq_unique_name on (source, new name): its result (0 or a descriptor) on
// success, -1 on failure with errno set (EEXIST when the new name exists). Names are the file
// system's own (UTF-16); the operations use their long-path form where they need it.
typedef intptr_t (*EmqNameOp)(const wchar_t* source, const wchar_t* name);

// Renames the source to the new name.
intptr_t emq_rename_op(const wchar_t* source, const wchar_t* name);
// Creates the new name for writing, binary, failing when it exists, not inherited, denying
// other openers reading and writing; returns the descriptor. The source is not used.
intptr_t emq_create_op(const wchar_t* source, const wchar_t* name);

// Applies `op` to folder + baseName + extension (when a base name is given), then to
// folder + "%08x%x" + extension (a tick count read once and a counter from 1) while names
// exist, at most 1000 generated names. The folder is a settings text (ANSI); the name used is
// left in `out` (EMQ_PATH_SIZE characters), empty after a failure; returns the operation's
// result, or -1 with errno set.
intptr_t emq_unique_name(const wchar_t* source, wchar_t* out, const char* folder,
                         const wchar_t* baseName, const char* extension, EmqNameOp op);

// Opens an existing queue file with CreateFileW's access and sharing (long-path form where
// needed); INVALID_HANDLE_VALUE with the last error set when it cannot.
HANDLE emq_open_queue_file(const wchar_t* path, DWORD access, DWORD share);

// Deletes a queue file (long-path form where needed): 0, or -1 with errno set.
int emq_remove_file(const wchar_t* path);

// Scans the queue folder for "*" + pattern (".pqf-busy" or ".pqf-n*"), then starts the POP3
// poll when it is due. The busy-file recovery (no session runs then) first removes the split
// files a crash left unfinished. 0, or -1 when the names are too long or the search failed.
int emq_check_spool(const char* pattern);

// Moves the slot's file to its next state after a session (or a recovery) with `result`:
// > 0 Next (or Failed once CancelDelay has passed), 0 deleted or Sent, < 0 Failed.
// Stores the final result in the slot.
void emq_finish_file(struct SessionSlot* slot, const struct SmtpTransaction* transaction,
                     int result);

// True when the file (to be tried again) has run out of delivery time: CancelDelay has passed
// since its first claim. `claimStamp`, when not 0, is the creation time that claim has not yet
// set.
int emq_delivery_time_exceeded(const wchar_t* path, uint64_t claimStamp);

// The system's text for a Win32 error code, without its line end.
const char* emq_system_error_text(DWORD code, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif
