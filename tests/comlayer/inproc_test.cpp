// An in-process server's helpers: unloading, registration of the map and the type library,
// ISupportErrorInfo, and clearing the thread's error information.
#include <gtest/gtest.h>
#include <windows.h>

#include "comlayer/com_error.h"
#include "comlayer/com_inproc.h"
#include "comlayer/com_module.h"
#include "comlayer/com_object.h"
#include "comlayer/com_support_error_info.h"
#include "comlayer/com_typelib.h"
#include "comlayer_test.h"

namespace {

// Tests the helpers behind an in-process COM server's entry points from within the test program
// itself. Before each test the fixture sets up a module over an object map of one entry, and
// afterwards it detaches that module again. The entry carries a registry function but no creator,
// so registration can be counted, while Reporter objects are made directly with comCreateObject.
// Those objects show that a live object keeps the server loaded, and how a class states which
// interface reports rich errors.
class Reporter : public IPersist, public ComSupportErrorInfo<&IID_IPersist>, public ComObjectRoot {
public:
    COM_OBJECT_UNKNOWN()
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = GUID_NULL;
        return S_OK;
    }

protected:
    void* InterfaceFor(REFIID riid) override
    {
        // IUnknown can be reached through both interface bases, so the cast must name one of them.
        // Taking the IPersist side each time keeps the object's identity pointer the same for
        // every query.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPersist))
            return static_cast<IPersist*>(this);
        if (IsEqualIID(riid, IID_ISupportErrorInfo))
            return static_cast<ISupportErrorInfo*>(this);
        return NULL;
    }
};

int registryCalls = 0;
HRESULT count_registry(BOOL registering)
{
    // Registering adds 1 and unregistering adds 100, so a single total shows both: one call of
    // each kind gives 101.
    registryCalls += registering ? 1 : 100;
    return S_OK;
}

// {3C1E0B52-7F36-4E0A-A6D2-41B9E0C1D5A7}
const CLSID CLSID_InprocProbe = {0x3c1e0b52, 0x7f36, 0x4e0a, {0xa6, 0xd2, 0x41, 0xb9, 0xe0, 0xc1, 0xd5, 0xa7}};

// The map is passed without a count, so the all-NULL entry has to stay last as its end mark.
ComObjectEntry objectMap[] = {
    {&CLSID_InprocProbe, count_registry, NULL, NULL, NULL, 0, NULL},
    {NULL, NULL, NULL, NULL, NULL, 0, NULL},
};

class InprocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is a global shared by the tests of this process, so each test starts it from
        // zero.
        registryCalls = 0;
        ASSERT_EQ(comModuleInit(&module_, GetModuleHandleA(NULL), objectMap, &LIBID_COMLAYERTESTLib), S_OK);
        ASSERT_EQ(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override
    {
        CoUninitialize();
        // The global comModule outlives the fixture but module_ does not, so it is cleared before
        // module_ goes away.
        comModule = NULL;
    }
    ComModule module_;
};

TEST_F(InprocTest, UnloadsOnlyWithoutObjectsAndLocks)
{
    IPersist* object = NULL;
    ASSERT_EQ(comCreateObject<Reporter>(NULL, IID_IPersist, (void**)&object), S_OK);
    // The living Reporter counts against unloading, although nobody has locked the server.
    EXPECT_EQ(comInprocCanUnloadNow(), S_FALSE);
    object->Release();
    EXPECT_EQ(comInprocCanUnloadNow(), S_OK);
    // A lock alone has the same effect as an object.
    comModuleLock();
    EXPECT_EQ(comInprocCanUnloadNow(), S_FALSE);
    comModuleUnlock();
}

TEST_F(InprocTest, RegistersTheMapAndTheLibraryAndUnregistersTwice)
{
    ITypeLib* library = NULL;
    ASSERT_EQ(comInprocRegisterServer(), S_OK);
    EXPECT_EQ(registryCalls, 1);
    ASSERT_EQ(LoadRegTypeLib(LIBID_COMLAYERTESTLib, 1, 0, 0, &library), S_OK);
    library->Release();
    EXPECT_EQ(comInprocUnregisterServer(1, 0), S_OK);
    // The map's function ran once more with FALSE: 1 + 100.
    EXPECT_EQ(registryCalls, 101);
    EXPECT_EQ(LoadRegTypeLib(LIBID_COMLAYERTESTLib, 1, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
    // The library is already gone here, and removing what is missing still counts as success.
    EXPECT_EQ(comInprocUnregisterServer(1, 0), S_OK);
}

TEST_F(InprocTest, SupportErrorInfoAnswersForItsOneInterface)
{
    ISupportErrorInfo* support = NULL;
    ASSERT_EQ(comCreateObject<Reporter>(NULL, IID_ISupportErrorInfo, (void**)&support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IPersist), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    support->Release();
}

TEST_F(InprocTest, APlainFailureClearsTheThreadsErrorInformation)
{
    // Leaves an error object on the thread, so that there is something to clear.
    comReportError(CLSID_InprocProbe, "older", 0x800A0002);
    EXPECT_EQ(comClearErrorInfo(E_FAIL), E_FAIL);
    IErrorInfo* info = NULL;
    // S_FALSE is how GetErrorInfo says that the thread has no error object.
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(info, nullptr);
}

} // namespace
