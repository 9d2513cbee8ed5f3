// CMailMon: the monitor object that shows the session table to local clients.
#pragma once

#include "agent/com/mailmon.h"
#include "comlayer/com_dispatch.h"
#include "comlayer/com_object.h"

class CMailMon : public ComDispatch<IMailMonitor, &IID_IMailMonitor, &LIBID_MAILMONLib, 1, 0>,
                 public ComObjectRoot {
public:
    COM_OBJECT_UNKNOWN()

    HRESULT FinalConstruct() override;
    void FinalRelease() override;

    STDMETHODIMP get_SessionStats(VARIANT* pVal) override;
    STDMETHODIMP Reconfigure() override;

    // The newest instance made, for cutting its clients off (a reference of its own). Emptied
    // without a release by FinalRelease.
    static IUnknown* disconnector;

    enum { SESSION_WORDS = 64 };

protected:
    void* InterfaceFor(REFIID riid) override;
    HRESULT QueryAggregates(REFIID riid, void** object) override;

private:
    IUnknown* m_marshaler = NULL;   // inner unknown of the aggregated free-threaded marshaler
};

// The class's creation function (plain, or aggregated with an outer unknown).
HRESULT CreateMailMon(IUnknown* outer, REFIID riid, void** object);
