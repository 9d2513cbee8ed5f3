// One record of the log: its line, taken apart on every property call.
#pragma once

#include "comlayer/com_dispatch.h"
#include "comlayer/com_object.h"
#include "logreader/tallybook_idl.h"

class LogEntry : public ComDispatch<ILogEntry, &IID_ILogEntry, &LIBID_TALLYBOOKLib>, public ComObjectRoot {
public:
    COM_OBJECT_UNKNOWN()

    // Makes an entry holding the record's bytes (ANSI code page, up to a NUL).
    static HRESULT Create(const char* record, size_t length, ILogEntry** entry);

    STDMETHODIMP get_Status(BSTR* pVal) override;
    STDMETHODIMP get_DateTime(DATE* pVal) override;
    STDMETHODIMP get_Recipient(BSTR* pVal) override;
    STDMETHODIMP get_Text(BSTR* pVal) override;
    STDMETHODIMP get_FileName(BSTR* pVal) override;

    void SetLine(const char* record, size_t length);
    void FinalRelease() override;

protected:
    void* InterfaceFor(REFIID riid) override;

private:
    size_t LineLength() const { return m_line != nullptr ? SysStringLen(m_line) : 0; }
    HRESULT Part(size_t begin, size_t length, BSTR* pVal);

    BSTR m_line = nullptr;
};
