// The process-wide cache of type information used by ComDispatch.
#include "comlayer/com_dispatch.h"

namespace {

struct CachedTypeInfo {
    GUID libid;
    IID iid;
    WORD major;
    WORD minor;
    ITypeInfo* info;
};

const int kCacheSize = 16;
CachedTypeInfo cache[kCacheSize];
int cacheCount = 0;
SRWLOCK cacheLock = SRWLOCK_INIT;

// The caller must hold cacheLock. The locale is not compared, so an entry loaded for one lcid also
// answers requests made with another.
ITypeInfo* find_cached(REFGUID libid, WORD major, WORD minor, REFIID iid)
{
    for (int i = 0; i < cacheCount; ++i) {
        const CachedTypeInfo& c = cache[i];
        if (c.major == major && c.minor == minor && IsEqualGUID(c.libid, libid) && IsEqualIID(c.iid, iid))
            return c.info;
    }
    return NULL;
}

} // namespace

HRESULT comTypeInfo(REFGUID libid, WORD major, WORD minor, REFIID iid, LCID lcid, ITypeInfo** info)
{
    if (info == NULL)
        return E_POINTER;
    *info = NULL;
    // Held across the load as well, so two threads that ask for the same new interface cannot both
    // load and store it.
    AcquireSRWLockExclusive(&cacheLock);
    ITypeInfo* found = find_cached(libid, major, minor, iid);
    HRESULT hr = S_OK;
    if (found == NULL) {
        ITypeLib* library = NULL;
        hr = LoadRegTypeLib(libid, major, minor, lcid, &library);
        if (SUCCEEDED(hr)) {
            hr = library->GetTypeInfoOfGuid(iid, &found);
            library->Release();
        }
        // The slot takes over the reference from GetTypeInfoOfGuid. With 16 entries stored, a
        // further interface fails and its reference is dropped below.
        if (SUCCEEDED(hr) && cacheCount < kCacheSize)
            cache[cacheCount++] = {libid, iid, major, minor, found};
        else if (SUCCEEDED(hr))
            hr = E_OUTOFMEMORY;   // more interfaces than the cache holds: a build-time mistake
        if (FAILED(hr) && found != NULL) {
            found->Release();
            found = NULL;
        }
    }
    ReleaseSRWLockExclusive(&cacheLock);
    *info = found;
    return found != NULL ? S_OK : hr;
}

// Pointers handed out by comTypeInfo are borrowed, so a holder that added no reference must not
// use one after this call. The zero count makes the next request load afresh.
void comReleaseTypeInfoCache(void)
{
    AcquireSRWLockExclusive(&cacheLock);
    for (int i = 0; i < cacheCount; ++i)
        cache[i].info->Release();
    cacheCount = 0;
    ReleaseSRWLockExclusive(&cacheLock);
}
