// The log reader object scripts create ("Korvane.Tallyscribe"): opens the agent's activity log
// (or a named file) and hands out its records collection.
#pragma once

#include "comlayer/com_dispatch.h"
#include "comlayer/com_object.h"
#include "comlayer/com_support_error_info.h"
#include "logreader/tallybook_idl.h"

class LogRecords;

class Tallybook : public ComDispatch<ITallybook, &IID_ITallybook, &LIBID_TALLYBOOKLib>,
                  public ComSupportErrorInfo<&IID_ITallybook>,
                  public ComObjectRoot {
public:
    COM_OBJECT_UNKNOWN()

    STDMETHODIMP get_Records(ILogRecordsCollection** pVal) override;
    STDMETHODIMP Open(VARIANT FileName) override;
    STDMETHODIMP Refresh() override;
    STDMETHODIMP Clear() override;
    STDMETHODIMP Close() override;

    HRESULT FinalConstruct() override;
    void FinalRelease() override;

protected:
    void* InterfaceFor(REFIID riid) override;

private:
    HRESULT OpenDefault();

    ILogRecordsCollection* m_recordsInterface = nullptr;
    LogRecords* m_records = nullptr;
};
