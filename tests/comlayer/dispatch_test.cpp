// Dispatch through the registered type library, type-library registration from the module's
// resource, and error information.
#include <gtest/gtest.h>
#include <windows.h>

#include "comlayer/com_dispatch.h"
#include "comlayer/com_error.h"
#include "comlayer/com_object.h"
#include "comlayer/com_typelib.h"
#include "comlayer_test.h"

namespace {

// A library identifier that nothing registers.
const GUID LIBID_Unregistered = {0x0d7e2b7a, 0x6a51, 0x4f0e, {0x8c, 0x3e, 0x21, 0x5a, 0x90, 0x44, 0x17, 0x01}};

// The library identifier is a template parameter, so the same object can be built once with a
// registered type library and once without. Only dispatch depends on it; the methods behind the
// vtable are the same in both.
template <const GUID* libid>
class Counter : public ComDispatch<ITestCounter, &IID_ITestCounter, libid>, public ComObjectRoot {
public:
    COM_OBJECT_UNKNOWN()
    LONG value = 0;
    STDMETHODIMP get_Value(LONG* result) override
    {
        if (result == NULL)
            return E_POINTER;
        *result = value;
        return S_OK;
    }
    STDMETHODIMP Add(LONG amount) override
    {
        value += amount;
        return S_OK;
    }

protected:
    void* InterfaceFor(REFIID riid) override
    {
        // ITestCounter derives from IDispatch and that from IUnknown, so one pointer serves all
        // three identifiers. The cast matters because the result travels as void*: it must be the
        // address of the interface part, not of the whole object. Any other identifier gives NULL.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_ITestCounter))
            return static_cast<ITestCounter*>(this);
        return NULL;
    }
};

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // S_OK and not S_FALSE is required, which shows that the thread had no COM left over from
        // an earlier test.
        ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
        // Registered again for every test, because one of them unregisters the library.
        ASSERT_EQ(comRegisterModuleTypeLib(GetModuleHandleA(NULL)), S_OK);
    }
    void TearDown() override { CoUninitialize(); }

    template <class T>
    T* Make()
    {
        // The caller receives a reference and has to release it before TearDown ends COM. The
        // interface pointer is stored directly in a T*, which relies on the ITestCounter part
        // lying at the start of T.
        T* object = NULL;
        EXPECT_EQ(comCreateObject<T>(NULL, IID_ITestCounter, (void**)&object), S_OK);
        return object;
    }
};

using RegisteredCounter = Counter<&LIBID_COMLAYERTESTLib>;
using UnregisteredCounter = Counter<&LIBID_Unregistered>;

DISPID dispid_of(IDispatch* dispatch, const wchar_t* name)
{
    // GetIDsOfNames takes an array of non-const strings, although it only reads them, hence the
    // cast.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << (const void*)name;
    return id;
}

TEST_F(DispatchTest, NamesAndTypeInformationComeFromTheLibrary)
{
    RegisteredCounter* counter = Make<RegisteredCounter>();
    UINT count = 0;
    EXPECT_EQ(counter->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = NULL;
    ASSERT_EQ(counter->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR* attributes = NULL;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_ITestCounter));
    // The attributes belong to the type information, so they are given back before it is released.
    info->ReleaseTypeAttr(attributes);
    info->Release();
    // The count is 1, so 0 is the only valid index.
    EXPECT_EQ(counter->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info), DISP_E_BADINDEX);

    EXPECT_EQ(dispid_of(counter, L"Value"), 1);
    // The lower-case name still finds Add, as names are matched without regard to case.
    EXPECT_EQ(dispid_of(counter, L"add"), 2);
    counter->Release();
}

TEST_F(DispatchTest, InvokeReachesTheMethodsAndPropertyGets)
{
    RegisteredCounter* counter = Make<RegisteredCounter>();
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_I4;
    argument.lVal = 5;
    // The fields are the arguments, the identifiers of named arguments, and the two counts: one
    // argument, none of them named.
    DISPPARAMS addParams = {&argument, NULL, 1, 0};
    EXPECT_EQ(counter->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &addParams, NULL, NULL, NULL),
              S_OK);
    EXPECT_EQ(counter->value, 5);

    // A property get, asked as a get, as a method (as some script hosts do) or as both.
    const WORD flags[] = {DISPATCH_PROPERTYGET, DISPATCH_METHOD, DISPATCH_METHOD | DISPATCH_PROPERTYGET};
    for (WORD f : flags) {
        DISPPARAMS none = {NULL, NULL, 0, 0};
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(counter->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, f, &none, &result, NULL, NULL), S_OK) << f;
        EXPECT_EQ(result.vt, VT_I4);
        EXPECT_EQ(result.lVal, 5);
    }
    DISPPARAMS none = {NULL, NULL, 0, 0};
    // The interface identifier of Invoke is reserved and must be IID_NULL, so even a correct
    // property get is refused with another one.
    EXPECT_EQ(counter->Invoke(1, IID_IDispatch, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, NULL, NULL, NULL),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(counter->Invoke(77, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, NULL, NULL, NULL),
              DISP_E_MEMBERNOTFOUND);
    counter->Release();
}

TEST_F(DispatchTest, AnUnregisteredLibraryFailsDispatchButNotTheVtable)
{
    UnregisteredCounter* counter = Make<UnregisteredCounter>();
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Value")};
    DISPID id = 0;
    // Names and calls are resolved through the type library found in the registry, so both report
    // that it is missing. Add and get_Value below are direct vtable calls and need no library.
    EXPECT_EQ(counter->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), TYPE_E_LIBNOTREGISTERED);
    DISPPARAMS none = {NULL, NULL, 0, 0};
    EXPECT_EQ(counter->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, NULL, NULL, NULL),
              TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(counter->Add(3), S_OK);
    LONG value = 0;
    EXPECT_EQ(counter->get_Value(&value), S_OK);
    EXPECT_EQ(value, 3);
    counter->Release();
}

TEST_F(DispatchTest, TheLibraryIsRegisteredWithItsMarshalerAndUnregistered)
{
    ITypeLib* library = NULL;
    ASSERT_EQ(LoadRegTypeLib(LIBID_COMLAYERTESTLib, 1, 0, 0, &library), S_OK);
    library->Release();
    char value[64] = "";
    LONG size = sizeof value;
    // Registering the library also registers its interface for marshaling. The expected class is
    // the standard automation marshaler, which works from the type library and needs no proxy DLL.
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Interface\\{6AFEBE7C-49F2-41D7-8E11-3EADDC8B81D7}\\ProxyStubClsid32",
                             value, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, "{00020424-0000-0000-C000-000000000046}");

    EXPECT_EQ(comUnregisterModuleTypeLib(GetModuleHandleA(NULL), LIBID_COMLAYERTESTLib, 1, 0), S_OK);
    // The same load that succeeded above now fails, so the registry entry is really gone. The next
    // test's SetUp puts it back.
    EXPECT_EQ(LoadRegTypeLib(LIBID_COMLAYERTESTLib, 1, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
}

const CLSID CLSID_ErrorSource = {0x7a0f1e55, 0x2b1d, 0x4c6e, {0x9d, 0x41, 0x0c, 0x58, 0x3e, 0x62, 0x11, 0x9b}};

// Owns the two strings that current_error fills in. SysFreeString accepts NULL, so an object that
// was never filled can be destroyed too.
struct ErrorInfoText {
    BSTR description = NULL;
    BSTR source = NULL;
    GUID guid = GUID_NULL;
    ~ErrorInfoText()
    {
        SysFreeString(description);
        SysFreeString(source);
    }
};

bool current_error(ErrorInfoText* out)
{
    IErrorInfo* info = NULL;
    // GetErrorInfo hands over the thread's error object and clears it, so each report can be read
    // only once. It returns S_FALSE when there is none.
    if (GetErrorInfo(0, &info) != S_OK || info == NULL)
        return false;
    info->GetDescription(&out->description);
    info->GetSource(&out->source);
    info->GetGUID(&out->guid);
    info->Release();
    return true;
}

TEST_F(DispatchTest, ErrorInformationCarriesTextClassAndProgId)
{
    // The given code comes back as the result, so a method can report an error and return in one
    // statement.
    EXPECT_EQ(comReportError(CLSID_ErrorSource, "Index out of range.", 0x800A0002), (HRESULT)0x800A0002);
    ErrorInfoText first;
    ASSERT_TRUE(current_error(&first));
    EXPECT_STREQ(first.description, L"Index out of range.");
    EXPECT_TRUE(IsEqualGUID(first.guid, CLSID_ErrorSource));
    // No ProgID is registered for the class yet, so the source has nothing to name and may be
    // missing or empty.
    EXPECT_TRUE(first.source == NULL || first.source[0] == L'\0');

    const char* key = "CLSID\\{7A0F1E55-2B1D-4C6E-9D41-0C583E62119B}\\ProgID";
    // The key is the text form of CLSID_ErrorSource, and its default value is the ProgID that the
    // next report must give as its source. The length of 15 leaves out the terminator.
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, key, REG_SZ, "Comlayer.Test.1", 15), ERROR_SUCCESS);
    comReportErrorW(CLSID_ErrorSource, L"You must call Open first.", 0x800A0005);
    ErrorInfoText second;
    ASSERT_TRUE(current_error(&second));
    EXPECT_STREQ(second.source, L"Comlayer.Test.1");
    EXPECT_STREQ(second.description, L"You must call Open first.");
    // Removes the whole class key, since a ProgID left in the registry would make the check for an
    // empty source fail on the next run.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{7A0F1E55-2B1D-4C6E-9D41-0C583E62119B}");
}

} // namespace
