// The open activity log: one C-library stream in binary mode that denies nothing to other
// openers (the agent appends to the file meanwhile). A collection and the enumerators made from
// it share the stream; each reads at a byte offset of its own.
#pragma once

#include <stdio.h>

#include <memory>
#include <string>

#include "logreader/log_record_cursor.h"

class LogFile : public LogByteSource {
public:
    // Opens an existing file for reading and update, or for reading only where update is
    // refused (EACCES). On failure returns null and sets *error to the C library's error number.
    static std::shared_ptr<LogFile> Open(const wchar_t* name, int* error);
    ~LogFile() override;

    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    int64_t ReadAt(uint64_t offset, char* buffer, size_t size) override;
    uint32_t Generation() const override { return m_generation; }

    // Cuts the file to zero bytes; false when it fails (also on a read-only stream).
    bool Truncate();
    bool Writable() const { return m_writable; }

private:
    LogFile(FILE* file, bool writable) : m_file(file), m_writable(writable), m_generation(0) {}

    FILE* m_file;
    bool m_writable;
    uint32_t m_generation;
};
