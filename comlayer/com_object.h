// Object root of comlayer classes: interlocked reference count, aggregation, an object lock,
// FinalConstruct/FinalRelease, and the creation function every class's creator uses.
//
// A class derives from its interfaces and from ComObjectRoot, implements InterfaceFor (its own
// interfaces, IUnknown included, without AddRef) and optionally QueryAggregates (interfaces of
// objects aggregated into it), and puts COM_OBJECT_UNKNOWN in its public section.
#pragma once

#include <new>

#include <windows.h>
#include <objbase.h>

class ComObjectRoot {
public:
    ComObjectRoot();
    virtual ~ComObjectRoot();

    ComObjectRoot(const ComObjectRoot&) = delete;
    ComObjectRoot& operator=(const ComObjectRoot&) = delete;

    virtual HRESULT FinalConstruct() { return S_OK; }
    virtual void FinalRelease() {}

    // The object's own unknown: answers its interfaces and counts its references.
    HRESULT InternalQueryInterface(REFIID riid, void** object);
    ULONG InternalAddRef();
    ULONG InternalRelease();

    // The unknown that the object's interfaces delegate to: the outer object when aggregated.
    IUnknown* GetControllingUnknown();
    // The unknown handed to the outer object of an aggregate.
    IUnknown* GetInnerUnknown() { return &m_inner; }

    void SetOuter(IUnknown* outer) { m_outer = outer; }
    // An object embedded in another lives as long as its owner: AddRef and Release do not count.
    void SetUncounted() { m_counted = false; }

    // Cuts every connection of clients in other apartments and processes. While it runs the
    // object answers no IMarshal, so that the platform disconnects the standard stub even when an
    // aggregated free-threaded marshaler answers IMarshal otherwise (its own disconnect does not).
    HRESULT DisconnectClients();

    void ObjectLock() { EnterCriticalSection(&m_lock); }
    void ObjectUnlock() { LeaveCriticalSection(&m_lock); }

protected:
    HRESULT OuterQueryInterface(REFIID riid, void** object);
    ULONG OuterAddRef();
    ULONG OuterRelease();

    virtual void* InterfaceFor(REFIID riid) = 0;
    virtual HRESULT QueryAggregates(REFIID /*riid*/, void** /*object*/) { return E_NOINTERFACE; }

private:
    class InnerUnknown : public IUnknown {
    public:
        explicit InnerUnknown(ComObjectRoot* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->InternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->InternalRelease(); }

    private:
        ComObjectRoot* m_owner;
    };

    volatile LONG m_refs;
    volatile LONG m_disconnecting;
    IUnknown* m_outer;
    bool m_counted;
    InnerUnknown m_inner;
    CRITICAL_SECTION m_lock;
};

// The IUnknown methods of a class, delegating to the controlling unknown.
#define COM_OBJECT_UNKNOWN()                                                                     \
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override                           \
    {                                                                                            \
        return OuterQueryInterface(riid, object);                                               \
    }                                                                                            \
    STDMETHODIMP_(ULONG) AddRef() override { return OuterAddRef(); }                            \
    STDMETHODIMP_(ULONG) Release() override { return OuterRelease(); }

// Makes an object of class T: plain, or aggregated when an outer unknown is given (which must
// then ask for IUnknown). FinalConstruct runs with the count held at one; when it or the query
// fails the object is destroyed (FinalRelease included) and the failure returned.
template <class T>
HRESULT comCreateObject(IUnknown* outer, REFIID riid, void** object)
{
    if (object == NULL)
        return E_POINTER;
    *object = NULL;
    if (outer != NULL && !IsEqualIID(riid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    T* instance = new (std::nothrow) T();
    if (instance == NULL)
        return E_OUTOFMEMORY;
    instance->SetOuter(outer);
    instance->InternalAddRef();
    HRESULT hr = instance->FinalConstruct();
    if (SUCCEEDED(hr)) {
        if (outer != NULL)
            hr = instance->GetInnerUnknown()->QueryInterface(riid, object);
        else
            hr = instance->InternalQueryInterface(riid, object);
    }
    instance->InternalRelease();
    return hr;
}

// Cuts every client connection to an object; a comlayer object through DisconnectClients.
HRESULT comDisconnectObject(IUnknown* object);

// A creator for the object map that refuses aggregation.
template <class T>
HRESULT comCreateObjectNoAggregation(IUnknown* outer, REFIID riid, void** object)
{
    if (object == NULL)
        return E_POINTER;
    *object = NULL;
    if (outer != NULL)
        return CLASS_E_NOAGGREGATION;
    return comCreateObject<T>(NULL, riid, object);
}
