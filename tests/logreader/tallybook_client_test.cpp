// Tallybook.dll as a compiled client uses it: registered, created by class id, driven through
// its vtables. Covers what scripts never call: IEnumVARIANT in full, null pointers, error
// information and ISupportErrorInfo, aggregation and unloading.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "logreader/tallybook_idl.h"
#include "test_files.h"

namespace {

// Registers a COM server DLL, creates its reader by class id and checks the results, output
// values, error information and lifetimes that a caller of the raw interfaces gets. The fixture
// registers once for the suite, then gives each test a fresh eight-line log and an unopened
// reader. Tests open the reader and go through the log by index, by enumerator or both, often
// while the file is rewritten under them. References must be given back in each test, because the
// last one asks the DLL whether it may unload, and an object left alive would change that answer.
typedef HRESULT(STDAPICALLTYPE* EntryFn)(void);

// Returns null when the export is missing, so callers test the result before calling through it.
EntryFn entry_point(HMODULE module, const char* name)
{
    return reinterpret_cast<EntryFn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct ErrorSeen {
    bool present = false;
    std::wstring description, source;
    GUID guid = GUID_NULL;
};

// GetErrorInfo takes the error object off the thread, so a second call finds nothing unless a new
// error was set. A test that needs more than one field keeps the returned copy.
ErrorSeen thread_error()
{
    ErrorSeen seen;
    IErrorInfo* info = nullptr;
    // With no error object the call returns S_FALSE, which is a success code, so the test is for
    // S_OK and not SUCCEEDED.
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return seen;
    seen.present = true;
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text != nullptr)
        seen.description = text;
    SysFreeString(text);
    // Cleared so that a failing GetSource cannot lead to the description being freed twice.
    // SysFreeString accepts null.
    text = nullptr;
    if (SUCCEEDED(info->GetSource(&text)) && text != nullptr)
        seen.source = text;
    SysFreeString(text);
    info->GetGUID(&seen.guid);
    info->Release();
    return seen;
}

class TallybookClient : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // COM has to be running on this thread before any CoCreateInstance in the tests.
        CoInitialize(nullptr);
        module = LoadLibraryA(TALLYBOOK_DLL);
        ASSERT_NE(module, nullptr);
        EntryFn registerServer = entry_point(module, "DllRegisterServer");
        ASSERT_NE(registerServer, nullptr);
        // Registration writes the class id that CoCreateInstance looks up, so without it Create
        // fails in each test.
        ASSERT_EQ(registerServer(), S_OK);
    }
    static void TearDownTestSuite()
    {
        EntryFn unregisterServer = entry_point(module, "DllUnregisterServer");
        if (unregisterServer != nullptr) {
            // EXPECT and not ASSERT, so that CoUninitialize still runs when unregistering fails.
            EXPECT_EQ(unregisterServer(), S_OK);
        }
        CoUninitialize();
    }

    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // GetTempPathA ends its result with a backslash. The process id keeps two runs at the same
        // time out of each other's folder.
        folder = std::string(temp) + "tallybook_client_" + std::to_string(GetCurrentProcessId());
        test_files::make_folder(folder);
        path = folder + "\\Postrider.log";
        std::string text;
        // The number appears in the date, file name, recipient and message, so any line tells
        // which record it is. The "0" put before the day limits this form to nine lines.
        for (int i = 1; i <= 8; ++i)
            text += "2024/01/0" + std::to_string(i) + " 03:04:05.678 File:f" + std::to_string(i) +
                    " To:<r" + std::to_string(i) + "@x.test> SUCCESS: line " + std::to_string(i) + "\r\n";
        test_files::write_file(path, text);
        // Created but not opened: the tests of the closed state depend on that, and the others
        // call OpenName first.
        book = Create();
    }
    void TearDown() override
    {
        // Tests that release the reader themselves set book to null to avoid a second release
        // here. The release comes before the folder is removed, since an open file can block
        // deletion on Windows.
        if (book != nullptr)
            book->Release();
        test_files::remove_tree(folder);
    }

    static ITallybook* Create()
    {
        ITallybook* made = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_Tallybook, nullptr, CLSCTX_INPROC_SERVER, IID_ITallybook, (void**)&made), S_OK);
        return made;
    }

    // Widens the name one char at a time, which is right for ASCII paths.
    HRESULT OpenName(ITallybook* target, const std::string& name)
    {
        VARIANT v;
        V_VT(&v) = VT_BSTR;
        std::wstring wide(name.begin(), name.end());
        V_BSTR(&v) = SysAllocString(wide.c_str());
        HRESULT hr = target->Open(v);
        // The caller still owns the string after Open, so it is freed here whatever the result
        // was.
        VariantClear(&v);
        return hr;
    }

    ILogRecordsCollection* Records(ITallybook* target)
    {
        ILogRecordsCollection* records = nullptr;
        EXPECT_EQ(target->get_Records(&records), S_OK);
        return records;
    }

    // get__NewEnum gives a plain IUnknown. The query adds a reference of its own, so the first one
    // is released and the caller owns just the walker. Null comes back when either step fails.
    IEnumVARIANT* NewEnum(ILogRecordsCollection* records)
    {
        IUnknown* unknown = nullptr;
        EXPECT_EQ(records->get__NewEnum(&unknown), S_OK);
        IEnumVARIANT* walker = nullptr;
        if (unknown != nullptr) {
            unknown->QueryInterface(IID_IEnumVARIANT, (void**)&walker);
            unknown->Release();
        }
        return walker;
    }

    // Borrows the pointer: it releases only the reference it queried, and the caller still clears
    // its VARIANT or releases its entry. A null pointer or an object that is no ILogEntry gives an
    // empty text.
    static std::wstring TextOf(IDispatch* dispatch)
    {
        ILogEntry* entry = nullptr;
        std::wstring text;
        if (dispatch != nullptr && SUCCEEDED(dispatch->QueryInterface(IID_ILogEntry, (void**)&entry))) {
            BSTR line = nullptr;
            entry->get_Text(&line);
            text = line != nullptr ? line : L"";
            SysFreeString(line);
            entry->Release();
        }
        return text;
    }

    // Cuts a record down to its "line N" ending. Text without that ending comes back whole, so a
    // failed comparison shows what was read.
    static std::wstring Suffix(const std::wstring& text)
    {
        size_t at = text.find(L"line ");
        return at == std::wstring::npos ? text : text.substr(at);
    }

    // Static because the suite's set-up and tear-down, which share it, run without a fixture
    // object.
    static HMODULE module;
    std::string folder, path;
    ITallybook* book = nullptr;
};

HMODULE TallybookClient::module = nullptr;

TEST_F(TallybookClient, NextFillsWhatIsLeftAndSaysSo)
{
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    IEnumVARIANT* walker = NewEnum(records);
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->Skip(5), S_OK);
    VARIANT got[5];
    ULONG fetched = 99;
    EXPECT_EQ(walker->Next(5, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    for (ULONG i = 0; i < 3; ++i) {
        EXPECT_EQ(V_VT(&got[i]), VT_DISPATCH);
        EXPECT_EQ(Suffix(TextOf(V_DISPATCH(&got[i]))), L"line " + std::to_wstring(6 + i));
        VariantClear(&got[i]);
    }
    // The array was never initialised, so VT_EMPTY here proves that Next wrote the slots it could
    // not fill. A caller can then clear the whole array.
    EXPECT_EQ(V_VT(&got[3]), VT_EMPTY);
    EXPECT_EQ(V_VT(&got[4]), VT_EMPTY);
    // Asking for none and getting none is a full success, even at the end.
    EXPECT_EQ(walker->Next(0, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    // The count pointer may be null when one element is asked for. S_FALSE alone then tells that
    // nothing came.
    EXPECT_EQ(walker->Next(1, got, nullptr), S_FALSE);
    EXPECT_EQ(walker->Reset(), S_OK);
    EXPECT_EQ(walker->Skip(9), S_FALSE);
    EXPECT_EQ(walker->Reset(), S_OK);
    EXPECT_EQ(walker->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(Suffix(TextOf(V_DISPATCH(&got[0]))), L"line 1");
    VariantClear(&got[0]);
    walker->Release();
    records->Release();
}

TEST_F(TallybookClient, CloneContinuesWithoutMovingItsSource)
{
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    IEnumVARIANT* walker = NewEnum(records);
    ASSERT_NE(walker, nullptr);
    VARIANT got[3];
    ULONG fetched = 0;
    ASSERT_EQ(walker->Next(3, got, &fetched), S_OK);
    for (VARIANT& v : got)
        VariantClear(&v);
    IEnumVARIANT* clone = nullptr;
    ASSERT_EQ(walker->Clone(&clone), S_OK);
    ASSERT_EQ(clone->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(Suffix(TextOf(V_DISPATCH(&got[0]))), L"line 4");
    EXPECT_EQ(Suffix(TextOf(V_DISPATCH(&got[1]))), L"line 5");
    VariantClear(&got[0]);
    VariantClear(&got[1]);
    ASSERT_EQ(walker->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(Suffix(TextOf(V_DISPATCH(&got[0]))), L"line 4");
    VariantClear(&got[0]);
    // The collection's own cursor is not moved by its enumerators either.
    ILogEntry* entry = nullptr;
    ASSERT_EQ(records->get_Item(1, &entry), S_OK);
    EXPECT_EQ(Suffix(TextOf(entry)), L"line 1");
    entry->Release();
    clone->Release();
    walker->Release();
    records->Release();
}

TEST_F(TallybookClient, WithoutAnOpenLogOnlyResetCountAndSkipSucceed)
{
    ILogRecordsCollection* records = Records(book);
    IEnumVARIANT* walker = nullptr;
    // The collection itself is asked for the enumerator interface, because get__NewEnum refuses
    // while no log is open.
    ASSERT_EQ(records->QueryInterface(IID_IEnumVARIANT, (void**)&walker), S_OK);
    // A non-null start value shows that the failing call really writes null and does not just
    // leave the variable alone.
    IUnknown* unknown = (IUnknown*)1;
    EXPECT_EQ(records->get__NewEnum(&unknown), E_FAIL);
    EXPECT_EQ(unknown, nullptr);
    VARIANT got[2];
    ULONG fetched = 7;
    EXPECT_EQ(walker->Next(2, got, &fetched), E_FAIL);
    EXPECT_EQ(fetched, 0u);
    // With no log, Skip behaves as at the end of an empty one, while Next and Clone report a
    // failure.
    EXPECT_EQ(walker->Skip(1), S_FALSE);
    EXPECT_EQ(walker->Reset(), S_OK);
    IEnumVARIANT* clone = nullptr;
    EXPECT_EQ(walker->Clone(&clone), E_FAIL);
    long count = -1;
    EXPECT_EQ(records->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    // Emptying needs an open log. Refresh and Close have nothing to do and succeed.
    EXPECT_EQ(book->Clear(), E_FAIL);
    EXPECT_EQ(book->Refresh(), S_OK);
    EXPECT_EQ(book->Close(), S_OK);
    walker->Release();
    records->Release();
}

TEST_F(TallybookClient, NullResultPointersAreRefused)
{
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    IEnumVARIANT* walker = NewEnum(records);
    ULONG fetched = 5;
    EXPECT_EQ(book->get_Records(nullptr), E_POINTER);
    EXPECT_EQ(records->get_Count(nullptr), E_POINTER);
    EXPECT_EQ(records->get__NewEnum(nullptr), E_POINTER);
    EXPECT_EQ(walker->Next(1, nullptr, &fetched), E_POINTER);
    // The count is set to 0 even though the call is refused, so a caller that reads only the count
    // sees no elements.
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(walker->Clone(nullptr), E_POINTER);
    ILogEntry* entry = nullptr;
    ASSERT_EQ(records->get_Item(1, &entry), S_OK);
    EXPECT_EQ(entry->get_Status(nullptr), E_POINTER);
    EXPECT_EQ(entry->get_DateTime(nullptr), E_POINTER);
    entry->Release();
    walker->Release();
    records->Release();
}

TEST_F(TallybookClient, ErrorsCarryTextSourceAndClassAndPlainFailuresClearThem)
{
    ISupportErrorInfo* support = nullptr;
    ASSERT_EQ(book->QueryInterface(IID_ISupportErrorInfo, (void**)&support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITallybook), S_OK);
    // The answer is given for each interface: the object's own interface promises error
    // information, the inherited IDispatch does not.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    support->Release();
    ILogRecordsCollection* records = Records(book);
    ASSERT_EQ(records->QueryInterface(IID_ISupportErrorInfo, (void**)&support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ILogRecordsCollection), S_OK);
    // The collection does implement IEnumVARIANT, yet promises no error information for it.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IEnumVARIANT), S_FALSE);
    support->Release();

    ILogEntry* entry = nullptr;
    // No log is open here, yet index 0 is reported as out of range: the index is checked before
    // the open state. Index 1 below passes that check and so gets the error about Open.
    EXPECT_EQ(records->get_Item(0, &entry), (HRESULT)0x800A0002);
    ErrorSeen seen = thread_error();
    EXPECT_TRUE(seen.present);
    EXPECT_EQ(seen.description, L"Index out of range.");
    EXPECT_EQ(seen.source, L"Korvane.Tallyscribe.1");
    // The GUID carried by the error is the class id, not the id of the interface that failed.
    EXPECT_TRUE(IsEqualGUID(seen.guid, CLSID_Tallybook));
    EXPECT_EQ(records->get_Item(1, &entry), (HRESULT)0x800A0005);
    EXPECT_EQ(thread_error().description, L"You must call Open first.");

    VARIANT five;
    V_VT(&five) = VT_I4;
    V_I4(&five) = 5;
    // A number is refused and not turned into a file name.
    EXPECT_EQ(book->Open(five), (HRESULT)0x800A0004);
    EXPECT_EQ(thread_error().description, L"Filename must be a string.");

    EXPECT_EQ(OpenName(book, folder + "\\missing.log"), (HRESULT)0x800A0001);
    seen = thread_error();
    std::wstring expected = L"Can't open log file: \"" + std::wstring(folder.begin(), folder.end()) + L"\\missing.log\" (";
    EXPECT_EQ(seen.description.substr(0, expected.size()), expected);
    // The reason between the parentheses is not fixed, so just its presence is checked. An empty
    // "()" would add one character to the expected start, and the test asks for at least two.
    EXPECT_GT(seen.description.size(), expected.size() + 1);

    // A failure without a text leaves no older error behind for the caller to find.
    EXPECT_EQ(records->get_Item(0, &entry), (HRESULT)0x800A0002);
    EXPECT_EQ(book->Clear(), E_FAIL);
    // Had Clear left the thread's error alone, "Index out of range." from the call before it would
    // still be found here.
    EXPECT_FALSE(thread_error().present);
    records->Release();
}

TEST_F(TallybookClient, NullNameFailsLikeAMissingFile)
{
    VARIANT none;
    V_VT(&none) = VT_BSTR;
    V_BSTR(&none) = nullptr;
    // Opened first so that the end of the test can show that a failed open closes the log that was
    // open before.
    ASSERT_EQ(OpenName(book, path), S_OK);
    // A null BSTR still has the string type, so it passes the type check and fails later, as a
    // file that cannot be opened. The message shows it as "(null)", and 29 is the length of the
    // text up to the closing quote.
    EXPECT_EQ(book->Open(none), (HRESULT)0x800A0001);
    ErrorSeen seen = thread_error();
    EXPECT_EQ(seen.description.substr(0, 29), L"Can't open log file: \"(null)\"");
    ILogRecordsCollection* records = Records(book);
    ILogEntry* entry = nullptr;
    EXPECT_EQ(records->get_Item(1, &entry), (HRESULT)0x800A0005);
    records->Release();
}

TEST_F(TallybookClient, StringsPassedByReferenceOpen)
{
    BSTR name = SysAllocString(std::wstring(path.begin(), path.end()).c_str());
    VARIANT inner;
    V_VT(&inner) = VT_BSTR;
    V_BSTR(&inner) = name;
    VARIANT byRefString;
    // Both by-reference forms lead to the same string: this one points at the BSTR, the other at a
    // VARIANT holding it. None of them is cleared, since name is the one owner and is freed once
    // below.
    V_VT(&byRefString) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&byRefString) = &name;
    EXPECT_EQ(book->Open(byRefString), S_OK);
    VARIANT byRefVariant;
    V_VT(&byRefVariant) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&byRefVariant) = &inner;
    EXPECT_EQ(book->Open(byRefVariant), S_OK);
    VARIANT empty;
    VariantInit(&empty);
    // An empty VARIANT gets the type error, the same code as a number.
    EXPECT_EQ(book->Open(empty), (HRESULT)0x800A0004);
    SysFreeString(name);
    // The wrong type closed nothing.
    ILogRecordsCollection* records = Records(book);
    long count = 0;
    EXPECT_EQ(records->get_Count(&count), S_OK);
    EXPECT_EQ(count, 8);
    records->Release();
}

TEST_F(TallybookClient, DateTimeIsThePlatformsConversionOrZero)
{
    // Three records: a full time stamp, a line starting with a lone number, and an empty line. The
    // last two have no date and must give 0.
    test_files::write_file(path, "2024/01/02 03:04:05.678 File:a SUCCESS: x\r\n12 SUCCESS: y\r\n\r\n");
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    // The third value is the day of the week, which comes before the day in SYSTEMTIME, so this is
    // 2 January.
    SYSTEMTIME time = {2024, 1, 0, 2, 3, 4, 5, 678};
    DATE expected = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&time, &expected));
    const DATE wanted[] = {expected, 0, 0};
    for (long i = 1; i <= 3; ++i) {
        ILogEntry* entry = nullptr;
        ASSERT_EQ(records->get_Item(i, &entry), S_OK);
        // Starts at -1 so that a zero result has to have been written by the call.
        DATE value = -1;
        EXPECT_EQ(entry->get_DateTime(&value), S_OK);
        EXPECT_EQ(value, wanted[i - 1]) << "record " << i;
        entry->Release();
    }
    records->Release();
}

TEST_F(TallybookClient, CountFollowsTruncationElsewhereAndItemPastTheEndRaises)
{
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    long count = 0;
    ASSERT_EQ(records->get_Count(&count), S_OK);
    EXPECT_EQ(count, 8);
    ILogEntry* entry = nullptr;
    // Nine is one past the end. The failure leaves no entry and does not disturb the count taken
    // next.
    EXPECT_EQ(records->get_Item(9, &entry), (HRESULT)0x800A0002);
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(records->get_Count(&count), S_OK);
    EXPECT_EQ(count, 8);
    // Written while the reader has the log open and without a Refresh, so get_Count has to see by
    // itself that eight lines became one.
    test_files::write_file(path, "2024/01/09 00:00:00.000 SUCCESS: only\r\n");
    EXPECT_EQ(records->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    records->Release();
}

// The table of agent lines the scripts read too: "STATUS|LINE" each, in the ANSI code page.
TEST_F(TallybookClient, StatusOfTheAgentsLinesIsTheWordThatBeginsItsMessage)
{
    std::string table = test_files::read_file(AGENT_LINES);
    ASSERT_FALSE(table.empty());
    std::string log;
    std::vector<std::wstring> wanted;
    for (size_t at = 0; at < table.size();) {
        // A last row without a line feed is taken up to the end of the table, and the position
        // then moves to the table's size, which ends the loop.
        size_t end = table.find('\n', at);
        std::string row = table.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? table.size() : end + 1;
        if (!row.empty() && row.back() == '\r')
            row.pop_back();
        // Only the first bar separates, so a bar inside the log line stays part of it: "A|b|c"
        // gives the status "A" and the line "b|c".
        size_t bar = row.find('|');
        if (row.empty() || row[0] == '#' || bar == std::string::npos)
            continue;
        wanted.push_back(std::wstring(row.begin(), row.begin() + (long)bar));
        log += row.substr(bar + 1) + "\r\n";
    }
    // Without a minimum, a table whose rows were all passed over would let the loop below succeed
    // without checking anything.
    ASSERT_GT(wanted.size(), 10u);
    test_files::write_file(path, log);
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    for (size_t i = 0; i < wanted.size(); ++i) {
        ILogEntry* entry = nullptr;
        // Records are numbered from 1, the wanted list from 0.
        ASSERT_EQ(records->get_Item((long)i + 1, &entry), S_OK);
        BSTR status = nullptr;
        EXPECT_EQ(entry->get_Status(&status), S_OK);
        EXPECT_EQ(std::wstring(status != nullptr ? status : L""), wanted[i]) << "line " << i + 1 << ": " << TextOf(entry).c_str();
        SysFreeString(status);
        entry->Release();
    }
    records->Release();
}

// Lines in the layout the agent writes, rewritten by another process while a client walks
// forward: every record handed out is a whole line of the file as it is when read.
std::string numbered_lines(const char* tag, int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i)
        text += "2026/12/17 09:00:01.002 File:" + std::string(tag) + std::to_string(i) +
                " From:<a@x.test> To:<b@y.test> SUCCESS: 250 2.0.0 Ok: queued as " + tag + std::to_string(i) + "\r\n";
    return text;
}

// Gives line `index`, counted from 1, without its CR LF: for 3 it passes two line feeds and takes
// the text up to the next CR. The text must hold that many lines, because a search that finds no
// line feed starts over at the front.
std::wstring wide_line(const std::string& text, int index)
{
    size_t at = 0;
    for (int i = 1; i < index; ++i)
        at = text.find('\n', at) + 1;
    std::string line = text.substr(at, text.find('\r', at) - at);
    return std::wstring(line.begin(), line.end());
}

TEST_F(TallybookClient, WalkingForwardAfterAnotherProcessRewroteTheLogGivesItsLinesWhole)
{
    test_files::write_file(path, numbered_lines("old", 1, 40));
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    IEnumVARIANT* walker = NewEnum(records);
    ASSERT_NE(walker, nullptr);
    ILogEntry* entry = nullptr;
    for (long i = 1; i <= 30; ++i) {
        ASSERT_EQ(records->get_Item(i, &entry), S_OK);
        entry->Release();
    }
    VARIANT got[2];
    ASSERT_EQ(walker->Next(2, got, nullptr), S_OK);
    VariantClear(&got[0]);
    VariantClear(&got[1]);
    ASSERT_EQ(walker->Skip(1), S_OK);
    // Cleared and written again past the places both have reached, with longer lines: the old
    // places now fall inside lines.
    std::string now = numbered_lines("rewritten-", 1, 45);
    test_files::write_file(path, now);
    ASSERT_EQ(records->get_Item(31, &entry), S_OK);
    EXPECT_EQ(TextOf(entry), wide_line(now, 31));
    entry->Release();
    ASSERT_EQ(walker->Next(2, got, nullptr), S_OK);
    EXPECT_EQ(TextOf(V_DISPATCH(&got[0])), wide_line(now, 4));
    EXPECT_EQ(TextOf(V_DISPATCH(&got[1])), wide_line(now, 5));
    VariantClear(&got[0]);
    VariantClear(&got[1]);
    // Emptied and written again shorter than the places: the lines that are there, then the end.
    now = numbered_lines("short-", 1, 3);
    test_files::write_file(path, now);
    EXPECT_EQ(records->get_Item(32, &entry), (HRESULT)0x800A0002);
    EXPECT_EQ(walker->Skip(1), S_FALSE);
    now += numbered_lines("short-", 4, 34);
    test_files::write_file(path, now);
    // The file has grown to 34 lines, so an index past the earlier end can be reached again. The
    // failure before must not have left the collection stuck.
    ASSERT_EQ(records->get_Item(33, &entry), S_OK);
    EXPECT_EQ(TextOf(entry), wide_line(now, 33));
    entry->Release();
    ASSERT_EQ(walker->Reset(), S_OK);
    ASSERT_EQ(walker->Skip(3), S_OK);
    test_files::write_file(path, "2026/12/17 09:00:09.000 SYSTEM: only line\r\n");
    ULONG fetched = 9;
    // The enumerator had passed three records and the file now has one, so it is at the end. The
    // collection can still go back to index 1 and read the new line.
    EXPECT_EQ(walker->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    ASSERT_EQ(records->get_Item(1, &entry), S_OK);
    EXPECT_EQ(TextOf(entry), L"2026/12/17 09:00:09.000 SYSTEM: only line");
    entry->Release();
    walker->Release();
    records->Release();
}

TEST_F(TallybookClient, AHugeLogIsCountedAndItsLastRecordReached)
{
    std::string text;
    const int lines = 200000;
    for (int i = 1; i <= lines; ++i)
        text += "2026/12/17 09:00:01.002 File:q" + std::to_string(i) + " From:<a@x.test> To:<b@y.test> SUCCESS: 250 Ok\r\n";
    test_files::write_file(path, text);
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    DWORD start = GetTickCount();
    long count = 0;
    ASSERT_EQ(records->get_Count(&count), S_OK);
    // An unsigned difference, so it stays right when the tick counter wraps round to 0 during the
    // count.
    DWORD counted = GetTickCount() - start;
    EXPECT_EQ(count, lines);
    ILogEntry* entry = nullptr;
    // Asks for the last record right after the count, so the way to a far index is covered as well
    // as the counting.
    ASSERT_EQ(records->get_Item(lines, &entry), S_OK);
    BSTR name = nullptr;
    entry->get_FileName(&name);
    EXPECT_EQ(std::wstring(name), L"q" + std::to_wstring(lines));
    SysFreeString(name);
    entry->Release();
    records->Release();
    // The time is recorded and printed but not checked, so a slow machine does not fail the test.
    RecordProperty("count_ms_for_" + std::to_string(text.size()) + "_bytes", (int)counted);
    printf("Count of %d records (%zu bytes): %lu ms\n", lines, text.size(), (unsigned long)counted);
}

TEST_F(TallybookClient, CloseLetsTheFileGoButEnumeratorsReadOn)
{
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    IEnumVARIANT* walker = NewEnum(records);
    EXPECT_EQ(book->Close(), S_OK);
    ILogEntry* entry = nullptr;
    EXPECT_EQ(records->get_Item(1, &entry), (HRESULT)0x800A0005);
    long count = -1;
    EXPECT_EQ(records->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    VARIANT got;
    ASSERT_EQ(walker->Next(1, &got, nullptr), S_OK);
    EXPECT_EQ(Suffix(TextOf(V_DISPATCH(&got))), L"line 1");
    VariantClear(&got);
    walker->Release();
    records->Release();
    std::wstring wide(path.begin(), path.end());
    // The enumerator was released above, as it could still hold the file. Only the closed reader
    // is left, so a successful deletion shows that Close kept nothing that blocks it.
    EXPECT_TRUE(DeleteFileW(wide.c_str())) << GetLastError();
}

TEST_F(TallybookClient, RecordsOutliveTheReaderAndTwoReadersAreIndependent)
{
    ITallybook* second = Create();
    ASSERT_EQ(OpenName(book, path), S_OK);
    ASSERT_EQ(OpenName(second, path), S_OK);
    ILogRecordsCollection* first = Records(book);
    ILogRecordsCollection* other = Records(second);
    ILogEntry* entry = nullptr;
    // The two collections are left at different records of the same file, 3 and 2, so a shared
    // position would show in the reads of 4 and 3 below.
    ASSERT_EQ(first->get_Item(3, &entry), S_OK);
    entry->Release();
    ASSERT_EQ(other->get_Item(2, &entry), S_OK);
    entry->Release();
    second->Release();
    book->Release();
    // Stops TearDown from releasing the reader again. The collection must keep what it needs alive
    // without it.
    book = nullptr;
    ASSERT_EQ(first->get_Item(4, &entry), S_OK);
    EXPECT_EQ(Suffix(TextOf(entry)), L"line 4");
    entry->Release();
    ASSERT_EQ(other->get_Item(3, &entry), S_OK);
    EXPECT_EQ(Suffix(TextOf(entry)), L"line 3");
    entry->Release();
    other->Release();
    first->Release();
}

TEST_F(TallybookClient, ReadOnlyWhereUpdateIsRefusedAndThenClearFails)
{
    std::wstring wide(path.begin(), path.end());
    // This handle shares reading only, so while it is held no one else can open the file for
    // writing. Open must still succeed, with read access alone.
    HANDLE holder = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ASSERT_EQ(OpenName(book, path), S_OK);
    ILogRecordsCollection* records = Records(book);
    long count = 0;
    EXPECT_EQ(records->get_Count(&count), S_OK);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(book->Clear(), E_FAIL);
    records->Release();
    CloseHandle(holder);
    EXPECT_EQ(book->Clear(), E_FAIL);   // still the read-only stream
    // The access is settled when the log is opened, so a new Open is needed to get write access
    // after the holder has gone.
    ASSERT_EQ(OpenName(book, path), S_OK);
    EXPECT_EQ(book->Clear(), S_OK);
    EXPECT_EQ(test_files::read_file(path), "");
}

TEST_F(TallybookClient, AggregationAsksForIUnknownAndUnloadWaitsForObjects)
{
    IUnknown* outer = book;   // any unknown serves as the outer object here
    IUnknown* inner = nullptr;
    // Under aggregation a new object may be asked only for IUnknown, as the outer object needs the
    // inner one's own unknown. Asking for ITallybook must be refused.
    EXPECT_EQ(CoCreateInstance(CLSID_Tallybook, outer, CLSCTX_INPROC_SERVER, IID_ITallybook, (void**)&inner),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(CoCreateInstance(CLSID_Tallybook, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&inner), S_OK);
    // Released before the unload checks, because this object would also keep the DLL in use.
    inner->Release();
    EntryFn canUnload = entry_point(module, "DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    // The reader is the one object this test still holds, so the answer must change from S_FALSE
    // to S_OK with its release. A reference left over from an earlier test would make the second
    // check fail.
    EXPECT_EQ(canUnload(), S_FALSE);
    book->Release();
    book = nullptr;
    EXPECT_EQ(canUnload(), S_OK);
}

} // namespace
