#include "logreader/tallybook_object.h"

#include <string>

#include "agent/queue/log_file_name.h"
#include "agent/queue/settings_location.h"
#include "comlayer/com_error.h"
#include "logreader/log_records.h"
#include "logreader/reader_errors.h"

namespace {

const DWORD kPathValueSize = 1024;
// Path of up to 1023 characters and the log's place below it, never cut.
const size_t kLogNameSize = kPathValueSize + sizeof EMQ_LOG_FILE_SUFFIX;

// The value Path as a string ending in its NUL within the buffer: REG_SZ, REG_EXPAND_SZ taken
// as it stands, or the first string of a REG_MULTI_SZ.
bool read_path(HKEY key, std::string* path)
{
    char buffer[kPathValueSize];
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key, "Path", nullptr, &type, (BYTE*)buffer, &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return false;
    if (size == 0 || size > sizeof buffer)
        return false;
    size_t length = strnlen(buffer, size);
    if (length == size)
        return false;
    path->assign(buffer, length);
    return true;
}

// A null string, also behind a reference: the caller gave no name.
bool is_null_string(const VARIANT& value)
{
    const VARIANT* v = &value;
    if (V_VT(v) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(v) != nullptr)
        v = V_VARIANTREF(v);
    if (V_VT(v) == VT_BSTR)
        return V_BSTR(v) == nullptr;
    if (V_VT(v) == (VT_BSTR | VT_BYREF))
        return V_BSTRREF(v) == nullptr || *V_BSTRREF(v) == nullptr;
    return false;
}

std::wstring from_ansi(const std::string& text)
{
    int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring wide((size_t)size, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], size);
    wide.resize((size_t)size - 1);
    return wide;
}

} // namespace

void* Tallybook::InterfaceFor(REFIID riid)
{
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_ITallybook))
        return static_cast<ITallybook*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo))
        return static_cast<ISupportErrorInfo*>(this);
    return nullptr;
}

HRESULT Tallybook::FinalConstruct()
{
    HRESULT hr = comCreateObject<LogRecords>(nullptr, IID_ILogRecordsCollection, (void**)&m_recordsInterface);
    if (FAILED(hr))
        return E_OUTOFMEMORY;
    m_records = static_cast<LogRecords*>(m_recordsInterface);
    return S_OK;
}

void Tallybook::FinalRelease()
{
    if (m_recordsInterface != nullptr)
        m_recordsInterface->Release();
    m_recordsInterface = nullptr;
    m_records = nullptr;
}

STDMETHODIMP Tallybook::get_Records(ILogRecordsCollection** pVal)
{
    if (pVal == nullptr)
        return comClearErrorInfo(E_POINTER);
    m_recordsInterface->AddRef();
    *pVal = m_recordsInterface;
    return S_OK;
}

STDMETHODIMP Tallybook::Open(VARIANT FileName)
{
    // The platform's copy turns a null string into an empty one: "no name" is decided first.
    if (is_null_string(FileName))
        return m_records->OpenLog(nullptr);
    // A script passes a variable by reference: look through the reference first.
    VARIANT name;
    VariantInit(&name);
    if (FAILED(VariantCopyInd(&name, &FileName)))
        return readerError(READER_E_NOT_STRING, kNotAString);
    HRESULT hr;
    if (V_VT(&name) == VT_ERROR)
        hr = OpenDefault();
    else if (V_VT(&name) == VT_BSTR)
        hr = m_records->OpenLog(V_BSTR(&name));
    else
        hr = readerError(READER_E_NOT_STRING, kNotAString);
    VariantClear(&name);
    return hr;
}

HRESULT Tallybook::OpenDefault()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, EMQ_SETTINGS_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return readerError(READER_E_NO_PATH, kNoSettingsKey);
    std::string path;
    bool found = read_path(key, &path);
    RegCloseKey(key);
    if (!found)
        return readerError(READER_E_NO_PATH, kNoPathValue);
    char logName[kLogNameSize];
    emq_log_file_name(path.c_str(), logName, sizeof logName);
    std::wstring name = from_ansi(logName);
    return m_records->OpenLog(name.c_str());
}

STDMETHODIMP Tallybook::Refresh()
{
    return m_records->Refresh();
}

STDMETHODIMP Tallybook::Clear()
{
    return m_records->Clear();
}

STDMETHODIMP Tallybook::Close()
{
    m_records->CloseLog();
    return S_OK;
}
