// Object root: counting, aggregation and the module's lock count.
#include "comlayer/com_object.h"

#include "comlayer/com_module.h"

// Counts references to an object and routes its IUnknown calls, whether it stands alone or inside
// an aggregate. The Outer methods go to m_outer when there is one and otherwise to the Internal
// methods, which work on m_refs. The inner unknown uses the Internal ones directly, so the outer
// object can own this one. The constructor starts the count at 0, leaving the creator to take the
// first reference, and takes a module lock that the destructor gives back.
ComObjectRoot::ComObjectRoot() : m_refs(0), m_disconnecting(0), m_outer(NULL), m_counted(true), m_inner(this)
{
    InitializeCriticalSection(&m_lock);
    comModuleLock();
}

ComObjectRoot::~ComObjectRoot()
{
    DeleteCriticalSection(&m_lock);
    comModuleUnlock();
}

HRESULT ComObjectRoot::InternalQueryInterface(REFIID riid, void** object)
{
    if (object == NULL)
        return E_POINTER;
    *object = NULL;
    // Comes before both lookups below, since either could answer IMarshal.
    if (m_disconnecting && IsEqualIID(riid, IID_IMarshal))
        return E_NOINTERFACE;
    // Converted from void* straight to IUnknown*, so InterfaceFor must return a pointer already
    // cast to the interface, not a bare this.
    void* found = InterfaceFor(riid);
    if (found != NULL) {
        // Every interface of the object counts through the controlling unknown.
        static_cast<IUnknown*>(found)->AddRef();
        *object = found;
        return S_OK;
    }
    return QueryAggregates(riid, object);
}

ULONG ComObjectRoot::InternalAddRef()
{
    if (!m_counted)
        return 1;
    return (ULONG)InterlockedIncrement(&m_refs);
}

ULONG ComObjectRoot::InternalRelease()
{
    if (!m_counted)
        return 1;
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) {
        // Calls made during FinalRelease must not bring the count to zero a second time.
        m_refs = 1;
        FinalRelease();
        delete this;
    }
    // refs is a local copy, because the members are gone after the delete.
    return (ULONG)refs;
}

IUnknown* ComObjectRoot::GetControllingUnknown()
{
    if (m_outer != NULL)
        return m_outer;
    return static_cast<IUnknown*>(InterfaceFor(IID_IUnknown));
}

HRESULT ComObjectRoot::OuterQueryInterface(REFIID riid, void** object)
{
    if (m_outer != NULL)
        return m_outer->QueryInterface(riid, object);
    return InternalQueryInterface(riid, object);
}

ULONG ComObjectRoot::OuterAddRef()
{
    return m_outer != NULL ? m_outer->AddRef() : InternalAddRef();
}

ULONG ComObjectRoot::OuterRelease()
{
    return m_outer != NULL ? m_outer->Release() : InternalRelease();
}

HRESULT ComObjectRoot::InnerUnknown::QueryInterface(REFIID riid, void** object)
{
    if (object == NULL)
        return E_POINTER;
    // IUnknown must yield this inner object itself; the object's own IUnknown would delegate back
    // to the outer object that is asking.
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    return m_owner->InternalQueryInterface(riid, object);
}

HRESULT ComObjectRoot::DisconnectClients()
{
    IUnknown* unknown = GetControllingUnknown();
    if (unknown == NULL)
        return E_UNEXPECTED;
    // A counter instead of a flag lets two calls overlap: 0, 1, 2, 1, 0 keeps IMarshal hidden
    // until the last one ends.
    InterlockedIncrement(&m_disconnecting);
    HRESULT hr = CoDisconnectObject(unknown, 0);
    InterlockedDecrement(&m_disconnecting);
    return hr;
}

HRESULT comDisconnectObject(IUnknown* object)
{
    if (object == NULL)
        return E_POINTER;
    ComObjectRoot* root = dynamic_cast<ComObjectRoot*>(object);
    if (root != NULL)
        return root->DisconnectClients();
    return CoDisconnectObject(object, 0);
}
