// IDispatch of a dual interface, served by the type information of the registered type library.
#pragma once

#include <oaidl.h>

#include "comlayer/com_module.h"

// The type information of one interface of a registered type library, loaded on first use
// under a process-wide lock and kept. Fails with the platform's error when the library is not
// registered. The result is borrowed (no reference is added).
HRESULT comTypeInfo(REFGUID libid, WORD major, WORD minor, REFIID iid, LCID lcid, ITypeInfo** info);
// Releases the kept type information (for a server that is being unloaded).
void comReleaseTypeInfoCache(void);

// Implements the four IDispatch methods of Interface (a dual interface of the library libid,
// version major.minor) for a class that derives from this template instead of Interface.
template <class Interface, const IID* iid, const GUID* libid, WORD major = 1, WORD minor = 0>
class ComDispatch : public Interface {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (count == NULL)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }

    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** result) override
    {
        if (result == NULL)
            return E_POINTER;
        *result = NULL;
        if (index != 0)
            return DISP_E_BADINDEX;
        ITypeInfo* info = NULL;
        HRESULT hr = comTypeInfo(*libid, major, minor, *iid, lcid, &info);
        if (FAILED(hr))
            return hr;
        info->AddRef();
        *result = info;
        return S_OK;
    }

    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = NULL;
        HRESULT hr = comTypeInfo(*libid, major, minor, *iid, lcid, &info);
        if (FAILED(hr))
            return hr;
        return info->GetIDsOfNames(names, count, ids);
    }

    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = NULL;
        HRESULT hr = comTypeInfo(*libid, major, minor, *iid, lcid, &info);
        if (FAILED(hr))
            return hr;
        // Some script hosts call a property get as a method only.
        if (flags & DISPATCH_METHOD)
            flags |= DISPATCH_PROPERTYGET;
        return info->Invoke(static_cast<Interface*>(this), id, flags, params, result, exception, argumentError);
    }
};
