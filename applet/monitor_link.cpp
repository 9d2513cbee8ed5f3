// The General page's line to the agent's monitor object.
#include "applet/monitor_link.h"

#include <oleauto.h>

bool MonitorLink::Connect()
{
    if (monitor_ != NULL)
        return true;
    HRESULT hr = CoCreateInstance(CLSID_MailMonitor, NULL,
                                  CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                  IID_IMailMonitor, (void**)&monitor_);
    if (SUCCEEDED(hr) && monitor_ != NULL)
        return true;
    monitor_ = NULL;
    // The agent registers no class: on Windows the running object table is where it is found.
    IUnknown* found = NULL;
    // GetActiveObject hands back an IUnknown holding its own reference; QueryInterface takes a
    // second one for monitor_, so found is released whether or not the interface was there.
    if (FAILED(GetActiveObject(CLSID_MailMonitor, NULL, &found)) || found == NULL)
        return false;
    if (FAILED(found->QueryInterface(IID_IMailMonitor, (void**)&monitor_)))
        monitor_ = NULL;
    found->Release();
    return monitor_ != NULL;
}

void MonitorLink::ReadCells(bool iconView, int32_t cells[GENERAL_CELL_COUNT])
{
    VARIANT stats;
    VariantInit(&stats);
    // When there is no connection the call is skipped and stats stays empty, so the cells are
    // still filled, with no data in them.
    if (Connect() && FAILED(monitor_->get_SessionStats(&stats))) {
        Release();
        VariantInit(&stats);
    }
    CellsFromStats(stats, iconView, cells);
    VariantClear(&stats);
}

HRESULT MonitorLink::Reconfigure()
{
    if (!Connect())
        return CO_E_OBJNOTCONNECTED;
    HRESULT hr = monitor_->Reconfigure();
    // Dropping the pointer makes the next Connect search afresh, since an agent that restarted is
    // a different object and the old pointer would keep failing.
    if (FAILED(hr))
        Release();
    return hr;
}

void MonitorLink::Release()
{
    if (monitor_ != NULL) {
        monitor_->Release();
        monitor_ = NULL;
    }
}
