/*
 * Serves the records of an open log both by index and as an enumeration, walking a forward-only
 * cursor over the file. m_position must stay in step with the cursor, so code that may have to go
 * back saves a LogCursorPlace first. Reading on starts with KeepInPlace, which recounts if the
 * file changed under the cursor. Enumerators are separate objects that share the open file but
 * keep their own cursor and position.
 */
#include "logreader/log_records.h"

#include <limits.h>
#include <string.h>

#include <string>

#include "comlayer/com_error.h"
#include "logreader/log_entry.h"
#include "logreader/reader_errors.h"

void* LogRecords::InterfaceFor(REFIID riid)
{
    // Duplicate casts an IUnknown back through this same base, so the two must agree.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, IID_ILogRecordsCollection))
        return static_cast<ILogRecordsCollection*>(this);
    if (IsEqualIID(riid, IID_IEnumVARIANT))
        return static_cast<IEnumVARIANT*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo))
        return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
}

void LogRecords::FinalRelease()
{
    CloseLog();
}

HRESULT LogRecords::OpenLog(const wchar_t* name)
{
    // The old log goes first: after a failed open no log is open.
    CloseLog();
    m_position = 0;
    m_count = -1;
    int error = 0;
    m_file = LogFile::Open(name, &error);
    if (m_file) {
        m_cursor.Attach(m_file.get(), 0);
        return S_OK;
    }
    return readerCantOpen(name, error);
}

void LogRecords::CloseLog()
{
    // The cursor holds a plain pointer to the file, so it lets go before the reference is dropped.
    // Enumerators with their own reference keep the file open.
    m_cursor.Detach();
    m_file.reset();
}

void LogRecords::KnowCount(long atLeast)
{
    // Only raises the count: with 8 known, reaching record 5 changes nothing.
    if (m_count < atLeast)
        m_count = atLeast;
}

HRESULT LogRecords::Refresh()
{
    Reset();
    m_count = -1;
    return S_OK;
}

HRESULT LogRecords::Clear()
{
    if (!m_file || !m_file->Truncate())
        return comClearErrorInfo(E_FAIL);
    Reset();
    m_count = 0;
    return S_OK;
}

STDMETHODIMP LogRecords::get_Count(long* pVal)
{
    if (pVal == nullptr)
        return comClearErrorInfo(E_POINTER);
    if (!m_file) {
        *pVal = 0;
        return S_OK;
    }
    LogCursorPlace place = m_cursor.Place();
    long position = m_position;
    Reset();
    // Goes in batches until one comes back short, which marks the end of the log.
    while (SkipRecords(1000000) == S_OK) {
    }
    // The number just counted, also when the log was cut elsewhere since it was last read.
    m_count = m_position;
    m_cursor.MoveTo(place);
    m_position = position;
    *pVal = m_count;
    return S_OK;
}

STDMETHODIMP LogRecords::get_Item(long Index, ILogEntry** pVal)
{
    if (pVal != nullptr)
        *pVal = nullptr;
    if (Index < 1)
        return readerError(READER_E_INDEX, kIndexOutOfRange);
    if (!m_file)
        return readerError(READER_E_NOT_OPEN, kOpenFirst);
    if (pVal == nullptr)
        return comClearErrorInfo(E_POINTER);
    long k = Index - 1;
    // The cursor can't step back. With m_position 2, Index 2 (k = 1) starts over and skips one
    // record; Index 5 (k = 4) skips two from here and reads the fifth.
    if (k < m_position)
        Reset();
    else
        KeepInPlace();
    if (m_position < k)
        SkipRecords((ULONG)(k - m_position));
    LogCursorPlace before = m_cursor.Place();
    std::string record;
    if (m_position < k || m_cursor.Next(&record) != LogRead::Record) {
        // The log ended early, so a larger count is outdated; -1 stays as it is.
        if (m_count > m_position)
            m_count = m_position;
        return readerError(READER_E_INDEX, kIndexOutOfRange);
    }
    HRESULT hr = LogEntry::Create(record.data(), record.size(), pVal);
    if (FAILED(hr)) {
        // The record was read but m_position not yet moved, so the cursor returns to match it.
        m_cursor.MoveTo(before);
        return comClearErrorInfo(E_OUTOFMEMORY);
    }
    m_position = Index;
    KnowCount(m_position);
    return S_OK;
}

STDMETHODIMP LogRecords::get__NewEnum(IUnknown** pVal)
{
    if (pVal == nullptr)
        return comClearErrorInfo(E_POINTER);
    *pVal = nullptr;
    LogRecords* copy = nullptr;
    HRESULT hr = Duplicate(false, &copy);
    if (FAILED(hr))
        return comClearErrorInfo(hr);
    hr = copy->InternalQueryInterface(IID_IUnknown, (void**)pVal);
    // Drops the reference Duplicate gave; the caller's own keeps the copy alive, and if the query
    // failed this frees it.
    copy->InternalRelease();
    return hr;
}

STDMETHODIMP LogRecords::Clone(IEnumVARIANT** ppEnum)
{
    if (ppEnum == nullptr)
        return comClearErrorInfo(E_POINTER);
    *ppEnum = nullptr;
    LogRecords* copy = nullptr;
    HRESULT hr = Duplicate(true, &copy);
    if (FAILED(hr))
        return comClearErrorInfo(hr);
    hr = copy->InternalQueryInterface(IID_IEnumVARIANT, (void**)ppEnum);
    copy->InternalRelease();
    return hr;
}

HRESULT LogRecords::Duplicate(bool here, LogRecords** copy)
{
    *copy = nullptr;
    if (!m_file)
        return E_FAIL;
    IUnknown* unknown = nullptr;
    HRESULT hr = comCreateObject<LogRecords>(nullptr, IID_IUnknown, (void**)&unknown);
    if (FAILED(hr))
        return E_OUTOFMEMORY;
    // The new object reads the same open file at an offset of its own.
    LogRecords* made = static_cast<LogRecords*>(static_cast<ILogRecordsCollection*>(unknown));
    made->m_file = m_file;
    // A default place is offset 0, matching position 0.
    made->m_cursor.Attach(m_file.get(), here ? m_cursor.Place() : LogCursorPlace());
    made->m_position = here ? m_position : 0;
    made->m_count = m_count;
    *copy = made;
    return S_OK;
}

STDMETHODIMP LogRecords::Next(ULONG celt, VARIANT* rgVar, ULONG* pceltFetched)
{
    if (pceltFetched != nullptr)
        *pceltFetched = 0;
    if (rgVar == nullptr)
        return comClearErrorInfo(E_POINTER);
    // Every slot is made empty first, so the caller can clear the whole array even when fewer are
    // filled.
    for (ULONG i = 0; i < celt; ++i)
        VariantInit(&rgVar[i]);
    if (!m_file)
        return comClearErrorInfo(E_FAIL);
    KeepInPlace();
    LogCursorPlace before = m_cursor.Place();
    ULONG filled = 0;
    std::string record;
    // The position limit is tested before the read, so no record is consumed that m_position could
    // not count.
    while (filled < celt && m_position <= LONG_MAX - (long)filled - 1 && m_cursor.Next(&record) == LogRead::Record) {
        ILogEntry* entry = nullptr;
        if (FAILED(LogEntry::Create(record.data(), record.size(), &entry))) {
            // All or nothing: entries already stored are released and the cursor goes back, while
            // m_position has not moved yet.
            for (ULONG i = 0; i < filled; ++i)
                VariantClear(&rgVar[i]);
            m_cursor.MoveTo(before);
            return comClearErrorInfo(E_OUTOFMEMORY);
        }
        V_VT(&rgVar[filled]) = VT_DISPATCH;
        // The variant takes over the entry's reference, which VariantClear later releases.
        V_DISPATCH(&rgVar[filled]) = entry;
        ++filled;
    }
    if (pceltFetched != nullptr)
        *pceltFetched = filled;
    m_position += (long)filled;
    KnowCount(m_position);
    return filled == celt ? S_OK : S_FALSE;
}

void LogRecords::KeepInPlace()
{
    if (!m_file || m_cursor.StillInPlace())
        return;
    // The log was cut (and perhaps written again) by someone else: the place remembered may now
    // be inside a line. Count from the start of the file as it is now.
    long position = m_position;
    Reset();
    // May stop early: at position 7 with only 3 lines left in the file, m_position ends at 3.
    SkipRecords((ULONG)position);
}

HRESULT LogRecords::SkipRecords(ULONG celt)
{
    if (!m_file)
        return S_FALSE;
    for (ULONG i = 0; i < celt; ++i) {
        // Records passed before the end stay counted: skipping 5 with 3 left moves on by 3 and
        // gives S_FALSE.
        if (m_position == LONG_MAX || m_cursor.Next(nullptr) != LogRead::Record)
            return S_FALSE;
        ++m_position;
    }
    KnowCount(m_position);
    return S_OK;
}

STDMETHODIMP LogRecords::Skip(ULONG celt)
{
    KeepInPlace();
    return SkipRecords(celt);
}

STDMETHODIMP LogRecords::Reset()
{
    // Seek also forgets the last line read, so the next check in KeepInPlace passes at offset 0.
    if (m_file)
        m_cursor.Seek(0);
    m_position = 0;
    return S_OK;
}
