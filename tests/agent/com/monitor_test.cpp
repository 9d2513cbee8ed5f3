// The monitor object in the agent's process: SessionStats, Reconfigure, its interfaces, and
// dispatch through the registered type library.
#include <gtest/gtest.h>
#include <windows.h>

#include "agent/com/com_module.h"
#include "agent/com/mail_monitor.h"
#include "session_doubles.h"

namespace {

// Gives each test a multithreaded apartment and one monitor. That monitor starts with two
// references, the one in monitor_ and the one CMailMon::disconnector holds.
class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // S_OK is required because S_FALSE would mean that the thread had already entered COM, for
        // instance through an unbalanced earlier test.
        ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(CreateMailMon(NULL, IID_IMailMonitor, (void**)&monitor_), S_OK);
    }
    void TearDown() override
    {
        // Both references have to go before CoUninitialize. monitor_ is null when a test has
        // already released it or creation failed.
        if (monitor_ != NULL)
            monitor_->Release();
        if (CMailMon::disconnector != NULL)
            CMailMon::disconnector->Release();
        CoUninitialize();
    }
    IMailMonitor* monitor_ = NULL;
};

// The fatal assertions return only from this helper, so a calling test carries on after a failure
// here.
void expect_stats_array(const VARIANT& value)
{
    ASSERT_EQ(value.vt, VT_ARRAY | VT_I4);
    SAFEARRAY* array = value.parray;
    ASSERT_EQ(SafeArrayGetDim(array), 1u);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 64);
    EXPECT_EQ(SafeArrayGetElemsize(array), 4u);
    // The array counts from 1 and the fake's words from 0, so element 1 is compared with
    // fake_word(0) and element 64 with fake_word(63).
    for (LONG k = 1; k <= 64; ++k) {
        LONG word = -1;
        ASSERT_EQ(SafeArrayGetElement(array, &k, &word), S_OK);
        // The array holds signed longs; the cast compares them as unsigned words, so values with
        // the top bit set match as well.
        EXPECT_EQ((DWORD)word, fake_word(k - 1)) << "element " << k;
    }
}

TEST_F(MonitorTest, SessionStatsIsOneWordPerSlotFromOne)
{
    VARIANT value;
    VariantInit(&value);
    // Starting with another type shows that the call sets the type itself and does not rely on an
    // empty variant.
    value.vt = VT_I4;
    ASSERT_EQ(monitor_->get_SessionStats(&value), S_OK);
    EXPECT_EQ(fake_stats_count, 64u);
    expect_stats_array(value);
    VariantClear(&value);
}

TEST_F(MonitorTest, SessionStatsNeedsAResultPointer)
{
    // The counter runs on across tests, so only its change matters. It must stay the same here:
    // the null pointer is refused before the statistics are asked for.
    LONG before = fake_stats_calls;
    EXPECT_EQ(monitor_->get_SessionStats(NULL), E_POINTER);
    EXPECT_EQ(fake_stats_calls, before);
}

TEST_F(MonitorTest, ReconfigureAlwaysSucceedsAndAsksEachTime)
{
    LONG before = fake_reconfigure_calls;
    EXPECT_EQ(monitor_->Reconfigure(), S_OK);
    EXPECT_EQ(monitor_->Reconfigure(), S_OK);
    EXPECT_EQ(fake_reconfigure_calls, before + 2);
}

TEST_F(MonitorTest, AnswersItsInterfacesAndTheFreeThreadedMarshaler)
{
    IDispatch* dispatch = NULL;
    ASSERT_EQ(monitor_->QueryInterface(IID_IDispatch, (void**)&dispatch), S_OK);
    // The dual interface derives from IDispatch, so both are expected at the same address.
    EXPECT_EQ((void*)dispatch, (void*)monitor_);
    dispatch->Release();

    IMarshal* marshal = NULL;
    ASSERT_EQ(monitor_->QueryInterface(IID_IMarshal, (void**)&marshal), S_OK);
    CLSID unmarshaler;
    ASSERT_EQ(marshal->GetUnmarshalClass(IID_IMailMonitor, monitor_, MSHCTX_INPROC, NULL, MSHLFLAGS_NORMAL,
                                         &unmarshaler),
              S_OK);
    // The platform's in-process free-threaded unmarshaler.
    const CLSID freeMarshaler = {0x0000033a, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_TRUE(IsEqualCLSID(unmarshaler, freeMarshaler));
    IUnknown* viaMarshal = NULL;
    // Asking the marshaler for IUnknown has to lead back to the monitor, because COM identifies an
    // object by that pointer.
    ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, (void**)&viaMarshal), S_OK);
    EXPECT_EQ((void*)viaMarshal, (void*)monitor_);
    viaMarshal->Release();
    marshal->Release();

    IPersist* persist = NULL;
    // A refused interface adds no reference, so there is nothing to release.
    EXPECT_EQ(monitor_->QueryInterface(IID_IPersist, (void**)&persist), E_NOINTERFACE);
}

TEST_F(MonitorTest, TheNewestInstanceIsTheDisconnectorUntilItGoes)
{
    EXPECT_EQ((void*)CMailMon::disconnector, (void*)monitor_);
    IMailMonitor* second = NULL;
    ASSERT_EQ(CreateMailMon(NULL, IID_IMailMonitor, (void**)&second), S_OK);
    EXPECT_EQ((void*)CMailMon::disconnector, (void*)second);
    // The disconnector's own reference keeps the instance after its creator let it go.
    IUnknown* newest = CMailMon::disconnector;
    // The second instance also starts with two references. Its creator's release leaves one, and
    // the release through newest destroys it, which also clears the static pointer.
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(newest->Release(), 0u);
    EXPECT_EQ(CMailMon::disconnector, nullptr);
    // The first instance's reference is left to its holder (the overwritten value is not released).
    EXPECT_EQ(monitor_->Release(), 1u);
    monitor_->Release();
    // Keeps TearDown from releasing the destroyed monitor again.
    monitor_ = NULL;
}

TEST_F(MonitorTest, CreationWithoutResultPointerFails)
{
    EXPECT_EQ(CreateMailMon(NULL, IID_IUnknown, NULL), E_POINTER);
}

// Adds a registered type library around the base fixture, for the tests that reach the monitor
// through dispatch or type information.
class RegisteredMonitorTest : public MonitorTest {
protected:
    // Registration enters an apartment of its own, before the test's one.
    void SetUp() override
    {
        ASSERT_EQ(InitComModule(), S_OK);
        ASSERT_EQ(RegisterComServer(1), S_OK);
        MonitorTest::SetUp();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the monitor is released and the apartment left before the
        // registration is removed.
        MonitorTest::TearDown();
        RegisterComServer(0);
    }
};

TEST_F(RegisteredMonitorTest, DispatchUsesTheRegisteredLibrary)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"SessionStats"), const_cast<LPOLESTR>(L"Reconfigure")};
    DISPID ids[2] = {0, 0};
    // Each name needs a call of its own. In a single call, GetIDsOfNames would take the second
    // name for a parameter of the first.
    ASSERT_EQ(monitor_->GetIDsOfNames(IID_NULL, &names[0], 1, LOCALE_USER_DEFAULT, &ids[0]), S_OK);
    ASSERT_EQ(monitor_->GetIDsOfNames(IID_NULL, &names[1], 1, LOCALE_USER_DEFAULT, &ids[1]), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);

    DISPPARAMS none = {NULL, NULL, 0, 0};
    VARIANT value;
    VariantInit(&value);
    // The method's output parameter comes back as the dispatch result, so the same array check
    // applies as for the direct call.
    ASSERT_EQ(monitor_->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &value, NULL, NULL), S_OK);
    expect_stats_array(value);
    VariantClear(&value);

    LONG before = fake_reconfigure_calls;
    // Reconfigure yields no value, so the result pointer may be null.
    EXPECT_EQ(monitor_->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, NULL, NULL, NULL), S_OK);
    EXPECT_EQ(fake_reconfigure_calls, before + 1);
}

TEST_F(RegisteredMonitorTest, TypeInformationDescribesTheDualInterface)
{
    ITypeInfo* info = NULL;
    ASSERT_EQ(monitor_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR* attributes = NULL;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IMailMonitor));
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
    // Attributes go back to the type information that supplied them, before the pointer is used
    // for the next one.
    info->ReleaseTypeAttr(attributes);
    // The vtable side of the dual interface is what the type-library marshaler works from.
    HREFTYPE vtableSide = 0;
    ITypeInfo* vtable = NULL;
    // For a dual interface, index -1 asks the dispatch description for its vtable counterpart. It
    // returns only a handle, which GetRefTypeInfo turns into type information.
    ASSERT_EQ(info->GetRefTypeOfImplType((UINT)-1, &vtableSide), S_OK);
    ASSERT_EQ(info->GetRefTypeInfo(vtableSide, &vtable), S_OK);
    ASSERT_EQ(vtable->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
    vtable->ReleaseTypeAttr(attributes);
    vtable->Release();
    BSTR doc = NULL;
    // MEMBERID_NIL selects the type itself rather than a member, and the third argument receives
    // its help text. The caller owns that string, so it is freed before doc is used again.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, NULL, &doc, NULL, NULL), S_OK);
    EXPECT_STREQ(doc, L"IMailMonitor Interface");
    SysFreeString(doc);

    ITypeLib* library = NULL;
    UINT index = 0;
    ASSERT_EQ(info->GetContainingTypeLib(&library, &index), S_OK);
    // Index -1 selects the library itself instead of one of its types.
    ASSERT_EQ(library->GetDocumentation(-1, NULL, &doc, NULL, NULL), S_OK);
    EXPECT_STREQ(doc, L"MailMon 1.0 Type Library");
    SysFreeString(doc);
    ITypeInfo* coclass = NULL;
    ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_MailMonitor, &coclass), S_OK);
    ASSERT_EQ(coclass->GetDocumentation(MEMBERID_NIL, NULL, &doc, NULL, NULL), S_OK);
    EXPECT_STREQ(doc, L"Postrider's Queue Monitor");
    SysFreeString(doc);
    coclass->Release();
    library->Release();
    info->Release();
}

} // namespace
