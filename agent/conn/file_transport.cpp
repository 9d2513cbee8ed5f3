// File transports: a file opened for reading (writes go nowhere) and a file opened for
// writing (every read is answered with the reply line its opener put into `in`).
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "agent/conn/transports.h"

// Lets a plain file stand in for a network peer behind the driver table of a Connection. Opening
// checks the mode, obtains a descriptor and attaches it, which selects the driver; from then on
// reads, writes, seeks and the close go through that table. Outcomes are also recorded in the
// status bits, which reads and writes clear before they start.
static int file_close(Connection* conn);
static int file_read(Connection* conn, char* buffer, int size);
static int file_write(Connection* conn, const char* data, int size);
static int file_discard(Connection* conn, const char* data, int size);
static int file_canned_reply(Connection* conn, char* buffer, int size);
static int file_seek(Connection* conn, int64_t* positionOut, const int64_t* positionIn);

// Slot order is close, read, write, seek. The two tables differ in which direction is real: one
// discards writes, the other answers reads with stored text.
const ConnDriver emq_file_read_driver[1] = {{file_close, file_read, file_discard, file_seek}};
const ConnDriver emq_file_write_driver[1] = {{file_close, file_canned_reply, file_write, file_seek}};

static int file_read(Connection* conn, char* buffer, int size) {
    conn->status &= ~(uint32_t)(CONN_EOF | CONN_READ_ERROR);
    int count = _read((int)conn->handle, buffer, (unsigned)size);
    // A short count is normal near the end of a file and is returned as it is. A request for 0
    // bytes gets 0 without setting CONN_EOF.
    if (count != size) {
        if (count < 0) {
            conn->status |= CONN_READ_ERROR;
            return -1;
        }
        if (count == 0) conn->status |= CONN_EOF;
    }
    return count;
}

static int file_write(Connection* conn, const char* data, int size) {
    conn->status &= ~(uint32_t)CONN_WRITE_ERROR;
    int count = _write((int)conn->handle, data, (unsigned)size);
    // A partial write, as on a full disk, is reported as -1 although some bytes may have reached
    // the file.
    if (count == size) return size;
    conn->status |= CONN_WRITE_ERROR;
    return -1;
}

static int file_discard(Connection* conn, const char* data, int size) {
    (void)data;
    conn->status &= ~(uint32_t)CONN_WRITE_ERROR;
    return size;
}

// Answers with the first line of `in`, however often it is asked.
static int file_canned_reply(Connection* conn, char* buffer, int size) {
    conn->status &= ~(uint32_t)(CONN_EOF | CONN_READ_ERROR);
    if (conn->inCap <= 0) return 0;
    // CR, LF and the closing NUL need three bytes.
    if (conn->inCap < 3) return 0;
    // Bounds the search below even when the buffer holds no NUL.
    conn->in[conn->inCap - 1] = 0;
    int n = (int)strcspn(conn->in, "\r\n");
    // With a 16-byte buffer and 15 characters of text, n drops to 13: CR goes to 13, LF to 14 and
    // NUL to 15.
    if (n + 3 > conn->inCap) n = conn->inCap - 3;
    conn->in[n] = '\r';
    conn->in[n + 1] = '\n';
    conn->in[n + 2] = 0;
    int count = n + 2;
    if (count > size) count = size;
    // memmove because the destination may overlap `in`.
    if (count > 0) memmove(buffer, conn->in, (size_t)count);
    return count;
}

// Moves or queries the descriptor alone; bytes already buffered in the connection are not touched.
// A target of -1 means the end of the file, and without a target the current position is reported.
static int file_seek(Connection* conn, int64_t* positionOut, const int64_t* positionIn) {
    int fd = (int)conn->handle;
    if (positionIn) {
        int64_t where = *positionIn == -1 ? _lseeki64(fd, 0, SEEK_END) : _lseeki64(fd, *positionIn, SEEK_SET);
        if (where < 0) {
            conn->status |= CONN_WRITE_ERROR;
            return -1;
        }
        if (positionOut) *positionOut = where;
        return 0;
    }
    if (positionOut) {
        int64_t where = _lseeki64(fd, 0, SEEK_CUR);
        if (where < 0) {
            conn->status |= CONN_READ_ERROR;
            return -1;
        }
        *positionOut = where;
    }
    return 0;
}

static int file_close(Connection* conn) {
    if (conn->mode == CONN_CLOSED) return 0;
    int result = _close((int)conn->handle);
    // Set even when _close fails, so a second close cannot hit a descriptor number that has since
    // been reused.
    conn->mode = CONN_CLOSED;
    return result;
}

// The tail of the path from its last backslash (or slash) on, at most its last 47 characters.
static void name_from_path(Connection* conn, const char* path) {
    const char* text = path ? path : "<noname>";
    if (path) {
        const char* cut = strrchr(path, '\\');
        if (!cut) cut = strrchr(path, '/');
        // The separator stays in the name: `C:\q\a.txt` gives `\a.txt`. A path that ends in its
        // separator is kept whole.
        if (cut && cut[1] != 0) text = cut;
    }
    size_t length = strlen(text);
    size_t keep = (size_t)conn->nameSize - 1;
    if (length > keep) text += length - keep;
    strncpy(conn->name, text, keep);
    conn->name[keep] = 0;
}

int emq_file_attach(Connection* conn, int fd, int mode, const char* path) {
    if (emq_conn_init(conn) < 0) return -1;
    // On failure the descriptor still belongs to the caller.
    if ((mode != CONN_FILE_READ && mode != CONN_FILE_WRITE) || fd == -1) return -1;
    conn->mode = mode;
    conn->handle = fd;
    conn->driver = mode == CONN_FILE_WRITE ? emq_file_write_driver : emq_file_read_driver;
    conn->status = 0;
    name_from_path(conn, path);
    return 0;
}

int emq_file_open(Connection* conn, int mode, const char* path) {
    if (emq_conn_init(conn) < 0) return -1;
    if ((mode != CONN_FILE_READ && mode != CONN_FILE_WRITE) || !path) {
        errno = EINVAL;
        return -1;
    }
    // Binary mode keeps CR LF and byte counts exact; without it the runtime would translate line
    // ends.
    int flags = _O_BINARY | _O_NOINHERIT;
    flags |= mode == CONN_FILE_WRITE ? (_O_WRONLY | _O_CREAT | _O_TRUNC) : _O_RDONLY;
    int fd = -1;
    if (_sopen_s(&fd, path, flags, _SH_DENYRW, _S_IREAD | _S_IWRITE) != 0 || fd < 0) return -1;
    if (emq_file_attach(conn, fd, mode, path) < 0) {
        // _close may overwrite errno, so the cause of the failure is saved across it.
        int error = errno;
        _close(fd);
        errno = error;
        return -1;
    }
    return 0;
}
