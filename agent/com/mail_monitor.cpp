// The monitor object: SessionStats and Reconfigure over the session table.
#include "agent/com/mail_monitor.h"

#include "agent/queue/session_table.h"

IUnknown* CMailMon::disconnector = NULL;

HRESULT CMailMon::FinalConstruct()
{
    // The marshaler is aggregated under this object's controlling unknown, so queries made through
    // its interfaces come back to this object.
    HRESULT hr = CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_marshaler);
    if (SUCCEEDED(hr)) {
        IUnknown* self = NULL;
        InternalQueryInterface(IID_IUnknown, (void**)&self);
        // Keeps the reference the query took; revoke() in publish.cpp gives it back. A later
        // instance overwrites the pointer.
        disconnector = self;
    }
    return hr;
}

void CMailMon::FinalRelease()
{
    // Runs when the last reference is gone, so there is nothing left to release here. StartCom(0)
    // takes a pointer that is still set as a sign of a leaked monitor.
    disconnector = NULL;
    if (m_marshaler != NULL) {
        m_marshaler->Release();
        m_marshaler = NULL;
    }
}

void* CMailMon::InterfaceFor(REFIID riid)
{
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IMailMonitor))
        return static_cast<IMailMonitor*>(this);
    return NULL;
}

HRESULT CMailMon::QueryAggregates(REFIID riid, void** object)
{
    // Answering IMarshal with the free-threaded marshaler lets apartments of this process use the
    // object by direct pointer.
    if (IsEqualIID(riid, IID_IMarshal) && m_marshaler != NULL)
        return m_marshaler->QueryInterface(riid, object);
    return E_NOINTERFACE;
}

STDMETHODIMP CMailMon::get_SessionStats(VARIANT* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    // From here on a failure leaves the caller an empty VARIANT; type and array are set only once
    // the data is complete.
    VariantInit(pVal);
    SAFEARRAYBOUND bound;
    bound.cElements = SESSION_WORDS;
    // Clients index the array from 1 to 64, not from 0.
    bound.lLbound = 1;
    SAFEARRAY* array = SafeArrayCreate(VT_I4, 1, &bound);
    if (array == NULL)
        return E_OUTOFMEMORY;
    void* data = NULL;
    HRESULT hr = SafeArrayAccessData(array, &data);
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    emq_session_stats(static_cast<SessionStatusWord*>(data), SESSION_WORDS);
    SafeArrayUnaccessData(array);
    pVal->vt = VT_ARRAY | VT_I4;
    pVal->parray = array;
    return S_OK;
}

STDMETHODIMP CMailMon::Reconfigure()
{
    emq_reconfigure();
    return S_OK;
}

HRESULT CreateMailMon(IUnknown* outer, REFIID riid, void** object)
{
    return comCreateObject<CMailMon>(outer, riid, object);
}
