// The records of the open log: the collection a script walks (Count, Item, For Each) and, in
// the same class, the enumerator that _NewEnum and Clone hand out.
#pragma once

#include <memory>

#include "comlayer/com_dispatch.h"
#include "comlayer/com_object.h"
#include "comlayer/com_support_error_info.h"
#include "logreader/log_file.h"
#include "logreader/log_record_cursor.h"
#include "logreader/tallybook_idl.h"

class LogRecords : public ComDispatch<ILogRecordsCollection, &IID_ILogRecordsCollection, &LIBID_TALLYBOOKLib>,
                   public IEnumVARIANT,
                   public ComSupportErrorInfo<&IID_ILogRecordsCollection>,
                   public ComObjectRoot {
public:
    COM_OBJECT_UNKNOWN()

    // ILogRecordsCollection
    STDMETHODIMP get_Count(long* pVal) override;
    STDMETHODIMP get_Item(long Index, ILogEntry** pVal) override;
    STDMETHODIMP get__NewEnum(IUnknown** pVal) override;

    // IEnumVARIANT
    STDMETHODIMP Next(ULONG celt, VARIANT* rgVar, ULONG* pceltFetched) override;
    STDMETHODIMP Skip(ULONG celt) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumVARIANT** ppEnum) override;

    // For the reader object. name null: no name.
    HRESULT OpenLog(const wchar_t* name);
    void CloseLog();
    HRESULT Refresh();
    HRESULT Clear();

    void FinalRelease() override;

protected:
    void* InterfaceFor(REFIID riid) override;

private:
    // Counts up to celt records read; S_FALSE at the end of the log.
    HRESULT SkipRecords(ULONG celt);
    // Before reading on from the remembered place: when the file no longer holds the line last
    // read there, counts the records again from the start, up to the same position.
    void KeepInPlace();
    void KnowCount(long atLeast);
    // A new enumerator on this log at the given place.
    HRESULT Duplicate(bool here, LogRecords** copy);

    std::shared_ptr<LogFile> m_file;
    LogRecordCursor m_cursor;
    long m_position = 0;   // records consumed: the 0-based index of the next record
    long m_count = -1;     // records known to exist; -1 while not counted
};
