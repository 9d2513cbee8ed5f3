// ISupportErrorInfo for a class whose one interface iid raises errors with texts. The class
// derives from it next to its interfaces, answers IID_ISupportErrorInfo in InterfaceFor, and its
// COM_OBJECT_UNKNOWN serves this base's IUnknown too.
#pragma once

#include <oaidl.h>

template <const IID* iid>
class ComSupportErrorInfo : public ISupportErrorInfo {
public:
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return IsEqualIID(riid, *iid) ? S_OK : S_FALSE;
    }
};
