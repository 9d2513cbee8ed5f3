// Class objects: a plain factory that makes a new object per request, and a singleton
// factory that embeds one object and hands it out to every request.
#pragma once

#include "comlayer/com_module.h"
#include "comlayer/com_object.h"

class ComClassFactory : public IClassFactory {
public:
    explicit ComClassFactory(ComCreatorFn createInstance);
    virtual ~ComClassFactory();

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

    // Cuts the connections of the factory's clients in other apartments and processes.
    virtual void DisconnectClients();

protected:
    volatile LONG m_refs;
    ComCreatorFn m_createInstance;
};

// The object map's class-object creator for a plain factory.
HRESULT comCreateClassFactory(ComCreatorFn createInstance, REFIID riid, void** object);

// Hands out the one embedded object. The object is made (FinalConstruct included) with the
// factory, does not count references, and goes with the factory; its clients are disconnected
// first, so that no stub is left pointing at it.
template <class T>
class ComSingletonFactory : public ComClassFactory {
public:
    ComSingletonFactory() : ComClassFactory(NULL)
    {
        m_instance.SetUncounted();
        m_constructed = m_instance.FinalConstruct();
    }

    ~ComSingletonFactory() override
    {
        DisconnectInstance();
        m_instance.FinalRelease();
    }

    void DisconnectClients() override
    {
        ComClassFactory::DisconnectClients();
        DisconnectInstance();
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (object == NULL)
            return E_POINTER;
        *object = NULL;
        if (outer != NULL)
            return CLASS_E_NOAGGREGATION;
        if (FAILED(m_constructed))
            return m_constructed;
        return m_instance.InternalQueryInterface(riid, object);
    }

    T* Instance() { return &m_instance; }

private:
    void DisconnectInstance()
    {
        if (SUCCEEDED(m_constructed))
            m_instance.DisconnectClients();
    }

    T m_instance;
    HRESULT m_constructed;
};

// The object map's class-object creator for a singleton factory of T.
template <class T>
HRESULT comCreateSingletonFactory(ComCreatorFn /*createInstance*/, REFIID riid, void** object)
{
    if (object == NULL)
        return E_POINTER;
    *object = NULL;
    ComSingletonFactory<T>* factory = new (std::nothrow) ComSingletonFactory<T>();
    if (factory == NULL)
        return E_OUTOFMEMORY;
    factory->AddRef();
    HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}
