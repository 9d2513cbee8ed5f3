// The registrar: walks a checked registry script and writes or deletes its keys and values.
#include "comlayer/com_registrar.h"

#include <string.h>

#include <vector>

namespace {

// Turns a registry script into registry changes in either direction. The text has its placeholders
// filled in and is parsed once without a visitor, so that script errors surface before a write; a
// second parse drives a Registrar. That visitor mirrors the script's nesting as a stack of keys:
// entering pushes a level, leaving pops it, and values go to the top one. The first registry error
// stops the parse and is kept for the returned HRESULT.
HKEY root_key(const std::string& name)
{
    struct Root {
        const char* shortName;
        const char* longName;
        HKEY key;
    };
    static const Root roots[] = {
        {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKU", "HKEY_USERS", HKEY_USERS},
    };
    for (const Root& r : roots) {
        if (_stricmp(name.c_str(), r.shortName) == 0 || _stricmp(name.c_str(), r.longName) == 0)
            return r.key;
    }
    return NULL;
}

bool is_missing(LONG status)
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// Deletes the key with everything under it; a key that is already gone counts as success, so
// removal can be repeated.
LONG delete_tree(HKEY parent, const std::string& name)
{
    LONG status = RegDeleteTreeA(parent, name.c_str());
    return is_missing(status) ? ERROR_SUCCESS : status;
}

LONG set_value(HKEY key, const char* name, const RgsValue& value)
{
    switch (value.type) {
    case RGS_STRING:
    case RGS_EXPAND_STRING:
        // The size of a registry string includes its terminating NUL: "abc" is written as 4 bytes.
        return RegSetValueExA(key, name, 0, value.type == RGS_STRING ? REG_SZ : REG_EXPAND_SZ,
                              (const BYTE*)value.text.c_str(), (DWORD)value.text.size() + 1);
    case RGS_DWORD: {
        DWORD number = value.number;
        return RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&number, sizeof number);
    }
    case RGS_BINARY:
        return RegSetValueExA(key, name, 0, REG_BINARY, value.bytes.empty() ? NULL : value.bytes.data(),
                              (DWORD)value.bytes.size());
    }
    return ERROR_INVALID_DATA;
}

// One open key of the walk. A key whose block needs no work (deleted, missing, or below such a
// key) has no handle.
struct Level {
    // NULL means that everything below this level is passed over.
    HKEY key;
    // False for the predefined roots, which are not opened here, and for levels without a handle.
    bool owned;
};

// A successful EnterRoot or EnterKey pushes exactly one level, even for a skipped key, because the
// matching Leave call pops one unconditionally.
class Registrar : public RgsVisitor {
public:
    explicit Registrar(bool registering) : m_registering(registering) {}
    // A stopped parse makes no further Leave calls, so levels still open are closed here.
    ~Registrar() override
    {
        while (!m_levels.empty())
            Pop();
    }

    LONG Status() const { return m_status; }

    bool EnterRoot(const std::string& name) override
    {
        HKEY key = root_key(name);
        if (key == NULL)
            return Fail(ERROR_INVALID_DATA);
        m_levels.push_back({key, false});
        return true;
    }

    bool LeaveRoot() override
    {
        Pop();
        return true;
    }

    bool EnterKey(const std::string& name, unsigned flags, const RgsValue* defaultValue) override
    {
        HKEY parent = m_levels.back().key;
        // A level without a handle passes that state on, so a whole subtree is skipped while the
        // stack stays in step with the script.
        if (parent == NULL) {
            m_levels.push_back({NULL, false});
            return true;
        }
        return m_registering ? Register(parent, name, flags, defaultValue) : Unregister(parent, name, flags);
    }

    bool Value(const std::string& name, const RgsValue& value) override
    {
        HKEY key = m_levels.back().key;
        if (key == NULL)
            return true;
        if (m_registering) {
            LONG status = set_value(key, name.c_str(), value);
            return status == ERROR_SUCCESS || Fail(status);
        }
        // Reached only directly under a root or under a key kept by NoRemove; below deleted keys
        // the handle is NULL.
        LONG status = RegDeleteValueA(key, name.c_str());
        return status == ERROR_SUCCESS || is_missing(status) || Fail(status);
    }

    bool LeaveKey() override
    {
        Pop();
        return true;
    }

private:
    bool Register(HKEY parent, const std::string& name, unsigned flags, const RgsValue* defaultValue)
    {
        // ForceRemove clears the old key and then creates it anew, while Delete stops after the
        // deletion and leaves a level without a handle.
        if (flags & (RGS_DELETE | RGS_FORCE_REMOVE)) {
            LONG status = delete_tree(parent, name);
            if (status != ERROR_SUCCESS)
                return Fail(status);
            if (flags & RGS_DELETE) {
                m_levels.push_back({NULL, false});
                return true;
            }
        }
        HKEY key = NULL;
        LONG status = RegCreateKeyExA(parent, name.c_str(), 0, NULL, REG_OPTION_NON_VOLATILE,
                                      KEY_READ | KEY_WRITE, NULL, &key, NULL);
        if (status != ERROR_SUCCESS)
            return Fail(status);
        // Pushed before the default value is written, so that a failure there still gets the key
        // closed by the destructor.
        m_levels.push_back({key, true});
        if (defaultValue != NULL) {
            status = set_value(key, NULL, *defaultValue);
            if (status != ERROR_SUCCESS)
                return Fail(status);
        }
        return true;
    }

    bool Unregister(HKEY parent, const std::string& name, unsigned flags)
    {
        // Registering deletes this key instead of creating it, so there is nothing of the script's
        // to remove.
        if (flags & RGS_DELETE) {
            m_levels.push_back({NULL, false});
            return true;
        }
        // NoRemove keeps the key, but the walk goes on below it and removes its listed values and
        // subkeys. Its default value is left as it is.
        if (flags & RGS_NO_REMOVE) {
            HKEY key = NULL;
            LONG status = RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
            if (status != ERROR_SUCCESS && !is_missing(status))
                return Fail(status);
            m_levels.push_back({key, key != NULL});
            return true;
        }
        // Any other key goes with its whole tree, including subkeys that the script marks
        // NoRemove.
        LONG status = delete_tree(parent, name);
        if (status != ERROR_SUCCESS)
            return Fail(status);
        m_levels.push_back({NULL, false});
        return true;
    }

    void Pop()
    {
        if (m_levels.back().owned)
            RegCloseKey(m_levels.back().key);
        m_levels.pop_back();
    }

    bool Fail(LONG status)
    {
        m_status = status;
        return false;
    }

    bool m_registering;
    LONG m_status = ERROR_SUCCESS;
    std::vector<Level> m_levels;
};

HRESULT last_error_result()
{
    DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) would be S_OK and make a failure look like success.
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

} // namespace

HRESULT comApplyRegistryScript(const char* script, size_t length, BOOL registering,
                               const RgsReplacement* replacements, size_t count)
{
    if (script == NULL)
        return E_POINTER;
    std::string expanded;
    RgsResult result = rgsExpand(std::string(script, length), replacements, count, &expanded);
    if (result.status == RGS_OK)
        result = rgsParse(expanded, NULL);
    if (result.status != RGS_OK)
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

    Registrar registrar(registering != FALSE);
    result = rgsParse(expanded, &registrar);
    if (result.status == RGS_OK)
        return S_OK;
    // A stop without a stored registry error falls back to ERROR_INVALID_DATA.
    LONG status = registrar.Status();
    return HRESULT_FROM_WIN32(status != ERROR_SUCCESS ? (DWORD)status : ERROR_INVALID_DATA);
}

HRESULT comApplyRegistryResource(HINSTANCE module, UINT resourceId, BOOL registering,
                                 const RgsReplacement* replacements, size_t count)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), "REGISTRY");
    if (found == NULL)
        return last_error_result();
    HGLOBAL loaded = LoadResource(module, found);
    // Bounds the search for a NUL below, since the resource need not contain one.
    DWORD size = SizeofResource(module, found);
    const char* text = loaded != NULL ? (const char*)LockResource(loaded) : NULL;
    if (text == NULL)
        return last_error_result();
    // A resource built from a text file may carry a terminating NUL; the text ends there.
    size_t length = strnlen(text, size);
    return comApplyRegistryScript(text, length, registering, replacements, count);
}
