/*
 * Opens the log for shared, unbuffered binary access, reads it at explicit offsets, and truncates
 * it while raising the generation that makes cursors drop their buffers.
 */
#include "logreader/log_file.h"

#include <errno.h>
#include <io.h>
#include <share.h>

std::shared_ptr<LogFile> LogFile::Open(const wchar_t* name, int* error)
{
    *error = 0;
    if (name == nullptr) {
        *error = ENOENT;
        return nullptr;
    }
    bool writable = true;
    FILE* file = _wfsopen(name, L"rb+", _SH_DENYNO);
    // Only a refused update earns a second try; a missing file fails at once.
    if (file == nullptr && errno == EACCES) {
        writable = false;
        file = _wfsopen(name, L"rb", _SH_DENYNO);
    }
    if (file == nullptr) {
        *error = errno != 0 ? errno : ENOENT;
        return nullptr;
    }
    // The cursor reads ahead itself; a second buffer here would only hide appended lines.
    setvbuf(file, nullptr, _IONBF, 0);
    std::shared_ptr<LogFile> log(new (std::nothrow) LogFile(file, writable));
    if (!log) {
        fclose(file);
        *error = ENOMEM;
    }
    return log;
}

LogFile::~LogFile()
{
    fclose(m_file);
}

int64_t LogFile::ReadAt(uint64_t offset, char* buffer, size_t size)
{
    if (offset > (uint64_t)INT64_MAX || _fseeki64(m_file, (__int64)offset, SEEK_SET) != 0) {
        clearerr(m_file);
        return -1;
    }
    size_t got = fread(buffer, 1, size, m_file);
    // A short read without a stream error is the end of the file, and bytes that came before an
    // error are still returned.
    bool failed = got < size && ferror(m_file);
    clearerr(m_file);
    return failed && got == 0 ? -1 : (int64_t)got;
}

bool LogFile::Truncate()
{
    if (!m_writable)
        return false;
    // Raised even if the cut then fails: cursors merely read again.
    ++m_generation;
    fflush(m_file);
    return _chsize_s(_fileno(m_file), 0) == 0;
}
