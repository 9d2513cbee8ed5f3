// Object root, creation, aggregation, class factories and the module's class objects.
#include <gtest/gtest.h>
#include <windows.h>

#include "comlayer/com_factory.h"
#include "comlayer/com_module.h"
#include "comlayer/com_object.h"

namespace {

// {5E0C79C4-3C7B-4C38-9A1E-6D0B5E7D2F11}
const CLSID CLSID_Probe = {0x5e0c79c4, 0x3c7b, 0x4c38, {0x9a, 0x1e, 0x6d, 0x0b, 0x5e, 0x7d, 0x2f, 0x11}};

// Records the life of Probe objects outside the objects themselves, so that a test can still read
// the counts after a Probe is gone. A test sets constructResult before creating one to make its
// construction fail.
struct Counters {
    int constructs = 0;
    int releases = 0;
    int destroyed = 0;
    HRESULT constructResult = S_OK;
};
Counters counters;

class Probe : public IPersist, public ComObjectRoot {
public:
    COM_OBJECT_UNKNOWN()
    ~Probe() override { ++counters.destroyed; }
    HRESULT FinalConstruct() override
    {
        // Counted before the result is returned, so failed constructions are included.
        ++counters.constructs;
        return counters.constructResult;
    }
    void FinalRelease() override { ++counters.releases; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_Probe;
        return S_OK;
    }

protected:
    void* InterfaceFor(REFIID riid) override
    {
        // Probe has one interface base, so both ids lead to the same pointer, which
        // PlainObjectLivesWhileReferenced compares.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPersist))
            return static_cast<IPersist*>(this);
        // NULL means the interface is not supported; the caller of the creation function then sees
        // E_NOINTERFACE.
        return NULL;
    }
};

// A minimal outer object for aggregation: counts its own references.
class Outer : public IUnknown {
public:
    // Starts at 1 for the test that declares the object.
    LONG refs = 1;
    // The aggregated object's own IUnknown. Outer does not release it, so the test has to do that
    // itself.
    IUnknown* inner = NULL;
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        // The outer answers for IUnknown itself, because an aggregate must show one identity to
        // its clients. Other interfaces are asked of the inner object.
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner != NULL ? inner->QueryInterface(riid, object) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Nothing is deleted at zero, since the tests keep Outer on the stack.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

// Wraps the template in a plain function, the form that both the object map and
// comCreateClassFactory take as a creator.
HRESULT create_probe(IUnknown* outer, REFIID riid, void** object)
{
    return comCreateObject<Probe>(outer, riid, object);
}

HRESULT fail_registry(BOOL) { return E_ACCESSDENIED; }
int registryCalls = 0;
// The comma operator counts the call first and then yields S_OK as the result.
HRESULT count_registry(BOOL) { return ++registryCalls, S_OK; }

// Not const, because registering the class objects stores a cookie in the entry and
// RegistryFunctionsOfTheMap swaps its function. Changes last beyond a single test.
ComObjectEntry objectMap[] = {
    {&CLSID_Probe, count_registry, comCreateClassFactory, create_probe, NULL, 0, NULL},
    {NULL, NULL, NULL, NULL, NULL, 0, NULL},
};

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets the counts and also constructResult, so a failure asked for by one test does not
        // reach the next.
        counters = Counters();
        ASSERT_EQ(comModuleInit(&module_, GetModuleHandleA(NULL), objectMap, NULL), S_OK);
        ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override
    {
        CoUninitialize();
        comModule = NULL;
    }
    ComModule module_;
};

TEST_F(ObjectTest, PlainObjectLivesWhileReferenced)
{
    IPersist* persist = NULL;
    ASSERT_EQ(create_probe(NULL, IID_IPersist, (void**)&persist), S_OK);
    EXPECT_EQ(counters.constructs, 1);
    // The object itself accounts for this one lock on the module; it is given back when the object
    // is destroyed.
    EXPECT_EQ(comModuleLockCount(), 1);
    IUnknown* unknown = NULL;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, (void**)&unknown), S_OK);
    EXPECT_EQ((void*)unknown, (void*)persist);
    // Release returns what remains: creation and QueryInterface made two references, so the
    // results are 1 and then 0.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(persist->Release(), 0u);
    EXPECT_EQ(counters.releases, 1);
    EXPECT_EQ(counters.destroyed, 1);
    EXPECT_EQ(comModuleLockCount(), 0);
}

TEST_F(ObjectTest, FailedConstructionDestroysTheObject)
{
    counters.constructResult = E_ACCESSDENIED;
    // A pointer that is not null at the start shows that a failed creation sets the output to
    // null.
    void* object = (void*)1;
    EXPECT_EQ(create_probe(NULL, IID_IPersist, &object), E_ACCESSDENIED);
    EXPECT_EQ(object, nullptr);
    // FinalRelease runs even when FinalConstruct failed, so an implementation of it must cope with
    // a partly set up object.
    EXPECT_EQ(counters.releases, 1);
    EXPECT_EQ(counters.destroyed, 1);
    EXPECT_EQ(comModuleLockCount(), 0);
}

TEST_F(ObjectTest, UnsupportedInterfaceDestroysTheObject)
{
    void* object = (void*)1;
    // Here construction succeeds and only the query for the interface fails, yet the new object
    // must not be left behind.
    EXPECT_EQ(create_probe(NULL, IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(counters.destroyed, 1);
    EXPECT_EQ(create_probe(NULL, IID_IPersist, NULL), E_POINTER);
}

TEST_F(ObjectTest, AggregatedObjectDelegatesToItsOuter)
{
    Outer outer;
    // An aggregated object may only be asked for IUnknown at creation, as the outer needs the
    // inner's own IUnknown to control its life. Any other interface is refused.
    EXPECT_EQ(create_probe(&outer, IID_IPersist, (void**)&outer.inner), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(create_probe(&outer, IID_IUnknown, (void**)&outer.inner), S_OK);
    // The inner object does not count its outer. If it did, the two would hold each other and
    // neither could reach zero.
    EXPECT_EQ(outer.refs, 1);

    IPersist* persist = NULL;
    ASSERT_EQ(outer.QueryInterface(IID_IPersist, (void**)&persist), S_OK);
    // The IPersist comes from the inner object, but its AddRef goes to the outer, so the outer's
    // count rises from 1 to 2.
    EXPECT_EQ(outer.refs, 2);
    IUnknown* identity = NULL;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, (void**)&identity), S_OK);
    // Asked through an inner interface, IUnknown leads back to the outer.
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    persist->Release();
    EXPECT_EQ(outer.refs, 1);

    EXPECT_EQ(counters.destroyed, 0);
    // The inner's own IUnknown has a separate count, so this release destroys the Probe while the
    // outer still stands at 1.
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(counters.destroyed, 1);
}

TEST_F(ObjectTest, NoAggregationCreatorRefusesAnOuter)
{
    Outer outer;
    void* object = NULL;
    EXPECT_EQ(comCreateObjectNoAggregation<Probe>(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    // The outer is refused before a Probe is constructed.
    EXPECT_EQ(counters.constructs, 0);
    ASSERT_EQ(comCreateObjectNoAggregation<Probe>(NULL, IID_IPersist, &object), S_OK);
    static_cast<IPersist*>(object)->Release();
}

TEST_F(ObjectTest, SingletonFactoryHandsOutItsOneUncountedObject)
{
    IClassFactory* factory = NULL;
    ASSERT_EQ(comCreateSingletonFactory<Probe>(NULL, IID_IClassFactory, (void**)&factory), S_OK);
    // The object is made together with the factory, not at the first CreateInstance.
    EXPECT_EQ(counters.constructs, 1);

    IPersist* first = NULL;
    IPersist* second = NULL;
    ASSERT_EQ(factory->CreateInstance(NULL, IID_IPersist, (void**)&first), S_OK);
    ASSERT_EQ(factory->CreateInstance(NULL, IID_IPersist, (void**)&second), S_OK);
    EXPECT_EQ(first, second);
    // The shared object keeps no count: AddRef and Release both answer 1, and surplus releases do
    // not destroy it.
    EXPECT_EQ(first->AddRef(), 1u);
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(first->Release(), 1u);

    Outer outer;
    void* object = NULL;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(NULL, IID_IPersist, NULL), E_POINTER);
    EXPECT_EQ(counters.destroyed, 0);

    // The factory owns the object, so pointers obtained from CreateInstance must not be used after
    // this release.
    factory->Release();
    EXPECT_EQ(counters.releases, 1);
    EXPECT_EQ(counters.destroyed, 1);
    EXPECT_EQ(comModuleLockCount(), 0);
}

TEST_F(ObjectTest, SingletonFactoryReportsAFailedConstruction)
{
    counters.constructResult = E_ACCESSDENIED;
    IClassFactory* factory = NULL;
    // The factory itself is created even though its object failed; the stored error appears only
    // when a client calls CreateInstance.
    ASSERT_EQ(comCreateSingletonFactory<Probe>(NULL, IID_IClassFactory, (void**)&factory), S_OK);
    void* object = NULL;
    EXPECT_EQ(factory->CreateInstance(NULL, IID_IPersist, &object), E_ACCESSDENIED);
    factory->Release();
    EXPECT_EQ(counters.destroyed, 1);
}

TEST_F(ObjectTest, PlainFactoryMakesNewObjectsAndLocksTheServer)
{
    IClassFactory* factory = NULL;
    ASSERT_EQ(comCreateClassFactory(create_probe, IID_IClassFactory, (void**)&factory), S_OK);
    IPersist* first = NULL;
    IPersist* second = NULL;
    ASSERT_EQ(factory->CreateInstance(NULL, IID_IPersist, (void**)&first), S_OK);
    ASSERT_EQ(factory->CreateInstance(NULL, IID_IPersist, (void**)&second), S_OK);
    EXPECT_NE(first, second);
    first->Release();
    second->Release();
    EXPECT_EQ(counters.destroyed, 2);

    // The lock count is compared with its value at this point, so the check does not depend on
    // what the living factory adds to it.
    LONG before = comModuleLockCount();
    factory->LockServer(TRUE);
    EXPECT_EQ(comModuleLockCount(), before + 1);
    factory->LockServer(FALSE);
    EXPECT_EQ(comModuleLockCount(), before);
    factory->Release();
    EXPECT_EQ(comModuleLockCount(), 0);
}

TEST_F(ObjectTest, ClassObjectsAreRegisteredAndRevoked)
{
    ASSERT_EQ(comModuleRegisterClassObjects(CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE), S_OK);
    // The cookie kept in the map entry is what revoking needs later.
    EXPECT_NE(objectMap[0].cookie, 0u);
    IPersist* persist = NULL;
    // COM finds the class object registered by this process, so the class needs no registry entry.
    ASSERT_EQ(CoCreateInstance(CLSID_Probe, NULL, CLSCTX_INPROC_SERVER, IID_IPersist, (void**)&persist), S_OK);
    CLSID clsid;
    persist->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Probe));
    persist->Release();

    EXPECT_EQ(comModuleRevokeClassObjects(), S_OK);
    // count_registry writes nothing to the registry, so once the class object is revoked COM has
    // no other way to create the class.
    EXPECT_NE(CoCreateInstance(CLSID_Probe, NULL, CLSCTX_INPROC_SERVER, IID_IPersist, (void**)&persist), S_OK);
    EXPECT_EQ(comModuleLockCount(), 0);
}

TEST_F(ObjectTest, ClassObjectOfTheMap)
{
    IClassFactory* factory = NULL;
    ASSERT_EQ(comModuleGetClassObject(CLSID_Probe, IID_IClassFactory, (void**)&factory), S_OK);
    factory->Release();
    void* object = (void*)1;
    // An interface id serves as a class id that the map does not contain.
    EXPECT_EQ(comModuleGetClassObject(IID_IPersist, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ObjectTest, RegistryFunctionsOfTheMap)
{
    registryCalls = 0;
    EXPECT_EQ(comModuleUpdateRegistry(TRUE), S_OK);
    EXPECT_EQ(registryCalls, 1);
    // Puts a failing function in the entry to see that its error reaches the caller.
    objectMap[0].updateRegistry = fail_registry;
    EXPECT_EQ(comModuleUpdateRegistry(FALSE), E_ACCESSDENIED);
    // The map is shared with the other tests, so the counting function must be put back.
    objectMap[0].updateRegistry = count_registry;
}

} // namespace
