// delivery_floor FOLDER COUNT THREADS SHAPE: the least a Windows program must do to deliver
// COUNT queue files FOLDER\m<i>.pqf-new to the server named by their HOST line, as a yardstick
// for the agent. Per message: rename to .pqf-busy, open and read the file, one connection with
// the SMTP dialogue of the file (each command waits for its reply), delete. SHAPE "thread": a
// thread per message, at most THREADS at a time, each send and receive preceded by a select;
// SHAPE "loop": THREADS threads that each take the next message in a plain loop, blocking calls.
// Two more shapes tell the costs apart: "threadnowait" (a thread per message, no select) and
// "loopwait" (plain loops with a select before each send and receive).
// Prints one line: "delivered=D seconds=S perSecond=R".
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kPathSize = 300;
const int kFileMax = 16 * 1024;
const int kReplyMax = 4096;

char folder[kPathSize];
long messageCount = 0;
bool waitFirst = false;
volatile LONG nextMessage = 0;
volatile LONG deliveredCount = 0;
HANDLE slotsFree = nullptr;   // thread shape: a count of the threads that may still start

bool wait_for(SOCKET s, bool readable)
{
    if (!waitFirst) return true;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval limit = {60, 0};
    return select(0, readable ? &set : nullptr, readable ? nullptr : &set, nullptr, &limit) == 1;
}

bool send_all(SOCKET s, const char* data, int length)
{
    while (length > 0) {
        if (!wait_for(s, false)) return false;
        int n = send(s, data, length, 0);
        if (n <= 0) return false;
        data += n;
        length -= n;
    }
    return true;
}

// Reads one whole reply (the last line has a blank after the code); its code, or -1.
int read_reply(SOCKET s, char* buffer, int* held)
{
    for (;;) {
        for (char* line = buffer; line < buffer + *held;) {
            char* end = static_cast<char*>(memchr(line, '\n', buffer + *held - line));
            if (!end) break;
            if (end - line >= 4 && line[3] == ' ') {
                int code = atoi(line);
                int rest = static_cast<int>(buffer + *held - (end + 1));
                memmove(buffer, end + 1, rest);
                *held = rest;
                return code;
            }
            line = end + 1;
        }
        if (*held >= kReplyMax - 1) return -1;
        if (!wait_for(s, true)) return -1;
        int n = recv(s, buffer + *held, kReplyMax - 1 - *held, 0);
        if (n <= 0) return -1;
        *held += n;
    }
}

int command(SOCKET s, const char* text, int length, char* reply, int* held)
{
    if (!send_all(s, text, length)) return -1;
    return read_reply(s, reply, held);
}

// The dialogue of one queue file: its command lines up to DATA, then the message.
bool deliver(char* file, int size)
{
    file[size] = 0;
    const char* host = nullptr;
    if (strncmp(file, "HOST ", 5) == 0) host = file + 5;
    char* lineEnd = strstr(file, "\r\n");
    if (!host || !lineEnd) return false;
    *lineEnd = 0;
    char hostText[128];
    snprintf(hostText, sizeof hostText, "%s", host);
    char* colon = strchr(hostText, ':');
    if (!colon) return false;
    *colon = 0;

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(atoi(colon + 1)));
    address.sin_addr.s_addr = inet_addr(hostText);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return false;
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    char reply[kReplyMax];
    int held = 0;
    ok = ok && read_reply(s, reply, &held) == 220;
    char* line = lineEnd + 2;
    while (ok) {
        char* end = strstr(line, "\r\n");
        if (!end) {
            ok = false;
            break;
        }
        int length = static_cast<int>(end + 2 - line);
        bool data = strncmp(line, "DATA\r\n", 6) == 0;
        int code = command(s, line, length, reply, &held);
        line = end + 2;
        if (data) {
            ok = code == 354;
            break;
        }
        ok = code >= 200 && code < 300;
    }
    if (ok) {
        char* stop = strstr(line, "\r\n.\r\n");
        ok = stop && command(s, line, static_cast<int>(stop + 5 - line), reply, &held) == 250;
        if (ok) command(s, "QUIT\r\n", 6, reply, &held);
    }
    closesocket(s);
    return ok;
}

void handle(long index)
{
    char fresh[kPathSize];
    char busy[kPathSize];
    snprintf(fresh, sizeof fresh, "%sm%ld.pqf-new", folder, index);
    snprintf(busy, sizeof busy, "%sm%ld.pqf-busy", folder, index);
    if (!MoveFileA(fresh, busy)) return;
    HANDLE h = CreateFileA(busy, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    char file[kFileMax + 1];
    DWORD size = 0;
    BOOL read = ReadFile(h, file, kFileMax, &size, nullptr);
    CloseHandle(h);
    if (read && deliver(file, static_cast<int>(size)) && DeleteFileA(busy))
        InterlockedIncrement(&deliveredCount);
}

unsigned __stdcall message_thread(void* argument)
{
    handle(static_cast<long>(reinterpret_cast<intptr_t>(argument)));
    ReleaseSemaphore(slotsFree, 1, nullptr);
    return 0;
}

unsigned __stdcall loop_thread(void*)
{
    for (;;) {
        long index = InterlockedIncrement(&nextMessage) - 1;
        if (index >= messageCount) return 0;
        handle(index);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: delivery_floor FOLDER COUNT THREADS thread|loop\n");
        return 2;
    }
    snprintf(folder, sizeof folder, "%s\\", argv[1]);
    messageCount = atol(argv[2]);
    int threads = atoi(argv[3]);
    waitFirst = strcmp(argv[4], "thread") == 0 || strcmp(argv[4], "loopwait") == 0;
    bool perMessage = strcmp(argv[4], "thread") == 0 || strcmp(argv[4], "threadnowait") == 0;
    if (messageCount <= 0 || threads <= 0 || threads > 64) return 2;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (perMessage) {
        slotsFree = CreateSemaphoreA(nullptr, threads, threads, nullptr);
        for (long i = 0; i < messageCount; ++i) {
            WaitForSingleObject(slotsFree, INFINITE);
            uintptr_t h = _beginthreadex(nullptr, 0, message_thread,
                                         reinterpret_cast<void*>(static_cast<intptr_t>(i)), 0,
                                         nullptr);
            if (h == 0) {
                ReleaseSemaphore(slotsFree, 1, nullptr);
                continue;
            }
            CloseHandle(reinterpret_cast<HANDLE>(h));
        }
        for (int i = 0; i < threads; ++i) WaitForSingleObject(slotsFree, INFINITE);
    } else {
        HANDLE workers[64];
        for (int i = 0; i < threads; ++i)
            workers[i] = reinterpret_cast<HANDLE>(
                _beginthreadex(nullptr, 0, loop_thread, nullptr, 0, nullptr));
        WaitForMultipleObjects(threads, workers, TRUE, INFINITE);
        for (int i = 0; i < threads; ++i) CloseHandle(workers[i]);
    }
    QueryPerformanceCounter(&end);
    double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    printf("delivered=%ld seconds=%.3f perSecond=%.1f\n", static_cast<long>(deliveredCount),
           seconds, seconds > 0 ? deliveredCount / seconds : 0.0);
    WSACleanup();
    return 0;
}
