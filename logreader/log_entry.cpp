/*
 * Keeps one log record as a UTF-16 BSTR and serves its parts as COM properties. Create builds the
 * object and SetLine converts the bytes; the getters then run the log_fields templates over m_line
 * and copy the result into a new string or date for the caller. An absent line counts as length
 * zero, so it yields empty values rather than errors.
 */
#include "logreader/log_entry.h"

#include <string.h>

#include "comlayer/com_error.h"
#include "logreader/log_fields.h"

HRESULT LogEntry::Create(const char* record, size_t length, ILogEntry** entry)
{
    *entry = nullptr;
    HRESULT hr = comCreateObject<LogEntry>(nullptr, IID_ILogEntry, (void**)entry);
    if (FAILED(hr))
        return hr;
    // The downcast fits because InterfaceFor hands out the ILogEntry base of this same LogEntry.
    static_cast<LogEntry*>(*entry)->SetLine(record, length);
    return S_OK;
}

void LogEntry::SetLine(const char* record, size_t length)
{
    // The old line goes first, so a repeated call does not leak it; a null record or failed
    // conversion then leaves no line at all.
    SysFreeString(m_line);
    m_line = nullptr;
    if (record == nullptr)
        return;
    const char* nul = (const char*)memchr(record, '\0', length);
    int bytes = (int)(nul != nullptr ? nul - record : length);
    // No MB_ERR_INVALID_CHARS: a cut record may end inside a double-byte character.
    int wide = bytes > 0 ? MultiByteToWideChar(CP_ACP, 0, record, bytes, nullptr, 0) : 0;
    if (bytes > 0 && wide <= 0)
        return;
    // With an explicit byte count MultiByteToWideChar writes no terminator; SysAllocStringLen
    // supplies it. An empty record gets an empty string, not null.
    m_line = SysAllocStringLen(nullptr, (UINT)wide);
    if (m_line != nullptr && wide > 0)
        MultiByteToWideChar(CP_ACP, 0, record, bytes, m_line, wide);
}

void LogEntry::FinalRelease()
{
    SysFreeString(m_line);
    m_line = nullptr;
}

void* LogEntry::InterfaceFor(REFIID riid)
{
    // IUnknown must be the same pointer on every query, as COM compares objects by it.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_ILogEntry))
        return static_cast<ILogEntry*>(this);
    return nullptr;
}

// The span must lie within the line. Without a line, spans come out as zero length and the empty
// literal stands in as the source.
HRESULT LogEntry::Part(size_t begin, size_t length, BSTR* pVal)
{
    *pVal = SysAllocStringLen(m_line != nullptr ? m_line + begin : L"", (UINT)length);
    return *pVal != nullptr ? S_OK : comClearErrorInfo(E_OUTOFMEMORY);
}

STDMETHODIMP LogEntry::get_Status(BSTR* pVal)
{
    if (pVal == nullptr)
        return comClearErrorInfo(E_POINTER);
    const char* word = logStatusWord(logLineStatus(m_line, LineLength()));
    wchar_t wide[16] = L"";
    // Plain widening is enough for the ASCII status words; stopping one short of the array keeps
    // the final zero.
    for (size_t i = 0; word[i] != '\0' && i + 1 < sizeof wide / sizeof wide[0]; ++i)
        wide[i] = (wchar_t)word[i];
    *pVal = SysAllocString(wide);
    return *pVal != nullptr ? S_OK : comClearErrorInfo(E_OUTOFMEMORY);
}

STDMETHODIMP LogEntry::get_DateTime(DATE* pVal)
{
    if (pVal == nullptr)
        return comClearErrorInfo(E_POINTER);
    *pVal = 0;
    LogTimeStamp stamp;
    // A line without a usable time stamp is not an error: the caller gets S_OK and the date 0.
    if (!logLineTimeStamp(m_line, LineLength(), &stamp))
        return S_OK;
    SYSTEMTIME time = {};
    time.wYear = (WORD)stamp.year;
    time.wMonth = (WORD)stamp.month;
    time.wDay = (WORD)stamp.day;
    time.wHour = (WORD)stamp.hour;
    time.wMinute = (WORD)stamp.minute;
    time.wSecond = (WORD)stamp.second;
    time.wMilliseconds = (WORD)stamp.milliseconds;
    DATE converted = 0;
    // The range check takes day 31 in any month, such as 2024/02/31, so the conversion's own
    // result is tested too.
    if (SystemTimeToVariantTime(&time, &converted))
        *pVal = converted;
    return S_OK;
}

STDMETHODIMP LogEntry::get_Recipient(BSTR* pVal)
{
    if (pVal == nullptr)
        return comClearErrorInfo(E_POINTER);
    // When no recipient is found the span is empty, and the caller gets an empty string with S_OK.
    LogSpan span = logLineRecipient(m_line, LineLength());
    return Part(span.begin, span.length, pVal);
}

STDMETHODIMP LogEntry::get_Text(BSTR* pVal)
{
    if (pVal == nullptr)
        return comClearErrorInfo(E_POINTER);
    return Part(0, LineLength(), pVal);
}

STDMETHODIMP LogEntry::get_FileName(BSTR* pVal)
{
    if (pVal == nullptr)
        return comClearErrorInfo(E_POINTER);
    LogSpan span = logLineFileName(m_line, LineLength());
    return Part(span.begin, span.length, pVal);
}
