// The command-line dispatcher: keywords after '/' or '-', run deferred to the end.
#include "agent/service/command_line.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "agent/commands/service_commands.h"
#include "agent/service/console.h"
#include "agent/service/engine.h"

namespace {

// Used as a printf format with one %s for the service name, so a literal percent sign added here
// must be doubled.
const char kUsage[] =
    "Service %s\nUsage: \n/95   - modifier, forces Win95 mode;\n/install /remove /view\n"
    "/run  - start [in Win95 mode] or connect [on NT] to SCM;\n"
    "/start /stop /pause /continue [service_name]";

enum Keyword { KW_RUN, KW_95, KW_REMOVE, KW_INSTALL, KW_START, KW_STOP, KW_PAUSE, KW_CONTINUE,
               KW_VIEW, KW_HELP, KW_QUESTION, KW_NONE };

// Matching is by prefix and the first hit wins, so no word may be the beginning of a later one: a
// word "re" before "remove" would hide it.
const struct {
    const char* word;
    Keyword id;
} kKeywords[] = {
    {"run", KW_RUN},     {"95", KW_95},         {"remove", KW_REMOVE}, {"install", KW_INSTALL},
    {"start", KW_START}, {"stop", KW_STOP},     {"pause", KW_PAUSE},   {"continue", KW_CONTINUE},
    {"view", KW_VIEW},   {"help", KW_HELP},     {"?", KW_QUESTION},
};

struct ParseState {
    svktContext* context = NULL;  // the library's default context until "95"
    const char* installSuffix = "/run";
    bool run = false;
    int result = 0;
};

void print_usage()
{
    printf(kUsage, emq_service_name);
    fflush(stdout);
}

// On a hit *text moves past the word only, so one argument can hold several keywords: "95run"
// gives KW_95 and leaves "run" for the next call. Without a hit *text stays where it was.
Keyword match_keyword(const char** text)
{
    for (const auto& k : kKeywords) {
        size_t length = strlen(k.word);
        if (_strnicmp(*text, k.word, length) == 0) {
            *text += length;
            return k.id;
        }
    }
    return KW_NONE;
}

const char* skip_separators(const char* text)
{
    // The cast keeps characters above 127 from reaching isspace as negative values, which it does
    // not allow.
    while (*text == '/' || *text == '-' || isspace((unsigned char)*text))
        ++text;
    return text;
}

// True when the service main never ran or has reported its end: nothing but this thread can
// take the block's lock or set its event any more.
bool service_main_done(EmqStatusBlock* block)
{
    EnterCriticalSection(&block->lock);
    DWORD state = block->status.dwCurrentState;
    // run_service stores this state and checkpoint before it starts the host, so finding both
    // unchanged means the service main has reported nothing.
    bool neverRan = state == SERVICE_START_PENDING && block->status.dwCheckPoint == 0;
    LeaveCriticalSection(&block->lock);
    return state == SERVICE_STOPPED || neverRan;
}

int run_service(ParseState& state)
{
    EmqStatusBlock* block = &emq_status_block;
    block->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    block->status.dwCurrentState = SERVICE_START_PENDING;
    block->status.dwControlsAccepted = EMQ_ACCEPTED_RUNNING;
    block->status.dwWin32ExitCode = 0;
    block->status.dwServiceSpecificExitCode = 0;
    block->status.dwCheckPoint = 0;
    block->status.dwWaitHint = EMQ_WAIT_HINT_MS;
    block->pendingControl = 0;
    block->wakeFlag = 0;

    svktServiceEntry table[1] = {
        {emq_service_name, svktMain, svktHandler, &block->status, &block->record},
    };

    printf("Service %s Running...\n", emq_service_name);
    // Flushed now because the host call below can last as long as the service does, and redirected
    // output would sit in the buffer until then.
    fflush(stdout);

    block->wakeEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (block->wakeEvent == NULL) {
        DWORD error = GetLastError();
        emq_console_error(error, "CreateEvent() failed");
        block->status.dwCurrentState = SERVICE_STOPPED;
        // The exit code must not read as success even when GetLastError gave 0.
        block->status.dwWin32ExitCode = error != 0 ? error : (DWORD)-1;
    }

    // Needed even when the event could not be created, because service_main_done enters the lock
    // whenever the host returns.
    InitializeCriticalSection(&block->lock);
    int exitCode = 0;
    int result = svktRunServiceNoInit(state.context, table, 1);
    if (result != 0) {
        emq_console_error((DWORD)result, "Can't run service %s", emq_service_name);
        exitCode = 2;
    }
    // The host may return while the service thread still runs (a host that ended without its
    // service stopped): the lock and the event are then left to the end of the process.
    if (!service_main_done(block))
        return exitCode;
    DeleteCriticalSection(&block->lock);
    if (block->wakeEvent != NULL) {
        CloseHandle(block->wakeEvent);
        block->wakeEvent = NULL;
    }
    return exitCode;
}

// Takes the optional service name that follows the current argument.
const char* take_service_name(int argc, char** argv, int* index)
{
    if (*index + 1 < argc) {
        // Moving the caller's index keeps the outer loop from parsing the name as keywords. In
        // "/stop/start a b" stop takes a and start takes b.
        ++*index;
        return argv[*index];
    }
    return emq_service_name;
}

}  // namespace

int emq_command_line(int argc, char** argv)
{
    if (argc <= 1) {
        print_usage();
        return 1;
    }

    ParseState state;
    for (int i = 1; i < argc; ++i) {
        const char* text = argv[i];
        for (;;) {
            text = skip_separators(text);
            if (*text == '\0')
                break;
            Keyword keyword = match_keyword(&text);
            switch (keyword) {
            case KW_RUN:
                state.run = true;
                break;
            case KW_95:
                printf("Force win95 mode...\n");
                fflush(stdout);
                // Only commands that come later see this: "/95 /install" passes "/95run" to
                // emq_cmd_install, a text this parser reads as 95 and then run, while "/install
                // /95" passes "/run".
                state.context = svktForce95;
                state.installSuffix = "/95run";
                break;
            case KW_REMOVE:
                state.result = emq_cmd_remove(state.context);
                break;
            case KW_INSTALL:
                state.result = emq_cmd_install(state.context, state.installSuffix);
                break;
            case KW_START:
                state.result = emq_cmd_control(state.context, take_service_name(argc, argv, &i), -2);
                break;
            case KW_STOP:
                state.result = emq_cmd_control(state.context, take_service_name(argc, argv, &i), -3);
                break;
            case KW_PAUSE:
                state.result = emq_cmd_control(state.context, take_service_name(argc, argv, &i), -4);
                break;
            case KW_CONTINUE:
                state.result = emq_cmd_control(state.context, take_service_name(argc, argv, &i), -5);
                break;
            case KW_VIEW:
                state.result = emq_cmd_view(state.context, take_service_name(argc, argv, &i));
                break;
            case KW_HELP:
            case KW_QUESTION:
                print_usage();
                break;
            case KW_NONE:
                printf("Unknown option '%s'\n", text);
                print_usage();
                return 1;
            }
            // The first command that fails ends the whole line: later keywords are not carried
            // out, and a /run seen earlier does not start the service.
            if (state.result != 0)
                return state.result;
        }
    }

    // Waiting until here lets "/run /95" start with the Win95 context, and an unknown option after
    // /run keeps the service from starting, since KW_NONE returns first.
    if (state.result == 0 && state.run)
        state.result = run_service(state);
    return state.result;
}
