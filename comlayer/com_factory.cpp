// The plain class factory.
#include "comlayer/com_factory.h"

// The object starts with no references, so its creator must add one before any Release. The module
// lock taken here lasts until the destructor.
ComClassFactory::ComClassFactory(ComCreatorFn createInstance) : m_refs(0), m_createInstance(createInstance)
{
    comModuleLock();
}

ComClassFactory::~ComClassFactory()
{
    comModuleUnlock();
}

STDMETHODIMP ComClassFactory::QueryInterface(REFIID riid, void** object)
{
    if (object == NULL)
        return E_POINTER;
    *object = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ComClassFactory::AddRef()
{
    return (ULONG)InterlockedIncrement(&m_refs);
}

STDMETHODIMP_(ULONG) ComClassFactory::Release()
{
    // The count is kept in a local because m_refs no longer exists after the delete.
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return (ULONG)refs;
}

STDMETHODIMP ComClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (object == NULL)
        return E_POINTER;
    *object = NULL;
    // ComSingletonFactory passes NULL as creator but overrides this method, so only a factory
    // without its own CreateInstance can end here.
    if (m_createInstance == NULL)
        return E_UNEXPECTED;
    return m_createInstance(outer, riid, object);
}

STDMETHODIMP ComClassFactory::LockServer(BOOL lock)
{
    if (lock)
        comModuleLock();
    else
        comModuleUnlock();
    return S_OK;
}

void ComClassFactory::DisconnectClients()
{
    comDisconnectObject(static_cast<IClassFactory*>(this));
}

HRESULT comCreateClassFactory(ComCreatorFn createInstance, REFIID riid, void** object)
{
    if (object == NULL)
        return E_POINTER;
    *object = NULL;
    ComClassFactory* factory = new (std::nothrow) ComClassFactory(createInstance);
    if (factory == NULL)
        return E_OUTOFMEMORY;
    // This temporary reference keeps the factory alive during QueryInterface. On success the count
    // goes 1, 2, then 1, which the caller owns; for an unsupported riid it goes from 1 to 0 and
    // Release deletes the factory.
    factory->AddRef();
    HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}
