// Reading the settings key of the real registry: every value's kind and rule, the queue
// folders, the name-server walk and the stored password forms.
#include <gtest/gtest.h>

#include <string.h>

#include "agent/queue/activity_log.h"
#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "agent/queue/stored_password.h"
#include "agent/service/engine.h"
#include "queue_test_support.h"
#include "tests/lib/scratch_name.h"

using namespace queue_test;

namespace {

// Writes values into the agent's settings key, calls emq_read_config and compares the resulting
// emq_config, the folders made and the lines logged. OwnedKey and NameServerValue bracket the
// registry changes: the first deletes its key tree before and after use, the second takes the
// machine's name-server value away and puts it back. Settings stay in force from one read to the
// next, so in tests that read several times the order of the steps matters. The last group calls
// emq_find_reg_values directly, on a key under HKEY_CURRENT_USER.
const char kParametersKey[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";

// A registry key this test owns; deleted with everything below it at the end.
class OwnedKey {
public:
    // The whole tree at path is deleted here and again at the end, so path must name a key that
    // nobody else needs.
    OwnedKey(HKEY root, const char* path) : root_(root), path_(path)
    {
        // Values left by a run that ended early would otherwise be read as settings.
        RegDeleteTreeA(root_, path_.c_str());
        // A googletest ASSERT cannot stand in a constructor, because it returns from the function;
        // a failure is therefore recorded and the test goes on.
        EXPECT_EQ(RegCreateKeyExA(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key_, nullptr),
                  ERROR_SUCCESS)
            << path;
    }
    ~OwnedKey()
    {
        // The handle is closed first, because a deleted registry key lingers until its last open
        // handle is closed.
        RegCloseKey(key_);
        RegDeleteTreeA(root_, path_.c_str());
    }
    HKEY key() const { return key_; }
    // Stores the bytes under whatever type the caller names, which lets tests write values of a
    // wrong kind. For strings the size has to include the NUL.
    void set(const char* name, DWORD type, const void* data, size_t size)
    {
        ASSERT_EQ(RegSetValueExA(key_, name, 0, type, static_cast<const BYTE*>(data),
                                 static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }
    void sz(const char* name, const std::string& value)
    {
        set(name, REG_SZ, value.c_str(), value.size() + 1);
    }
    void dword(const char* name, DWORD value) { set(name, REG_DWORD, &value, sizeof value); }
    // The result is ignored, so a test may remove a value that is not there.
    void remove(const char* name) { RegDeleteValueA(key_, name); }

private:
    HKEY root_;
    std::string path_;
    HKEY key_ = nullptr;
};

// The NameServer value of Tcpip\Parameters, put back as it was at the end.
class NameServerValue {
public:
    // Instances can be nested: an inner one saves what the outer one has set, removes it for its
    // own lifetime and then gives it back. NoNameServerTurnsDnsOff uses this.
    NameServerValue()
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kParametersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key_, nullptr);
        // size goes in as the room in saved_ and comes out as the length of the data, which the
        // destructor writes back under the same type.
        DWORD size = sizeof saved_;
        had_ = RegQueryValueExA(key_, "NameServer", nullptr, &type_, saved_, &size) == ERROR_SUCCESS;
        savedSize_ = size;
        RegDeleteValueA(key_, "NameServer");
    }
    ~NameServerValue()
    {
        // A value that was absent at the start is deleted again, since set() may have made one in
        // the meantime.
        if (had_)
            RegSetValueExA(key_, "NameServer", 0, type_, saved_, savedSize_);
        else
            RegDeleteValueA(key_, "NameServer");
        RegCloseKey(key_);
    }
    void set(const std::string& value)
    {
        RegSetValueExA(key_, "NameServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    }

private:
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD type_ = 0;
    BYTE saved_[1024];
    DWORD savedSize_ = 0;
};

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        emq_session_table_init();
        emq_config_defaults();
        // Raised by hand so that tests can see emq_read_config clear it, whether the read succeeds
        // or fails.
        reconfigurePending = 1;
        make_folder(folder.sub("Log"));
        // Two separators end this path; queueDir is expected to end in just one.
        settings.sz("Path", folder.path() + "\\\\");
        // RouteChoice expects this address back in dnsServer.
        nameServer.set("127.0.0.53");
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the log is closed while its temporary
        // folder still exists.
        emq_close_log();
        emq_session_table_term();
    }

    std::vector<std::string> log() const { return log_messages(folder.sub("Log\\Postrider.log")); }

    // Members are destroyed in reverse order: the settings key goes first, then the name server is
    // put back, and the folder comes last.
    TempFolder folder;
    NameServerValue nameServer;
    OwnedKey settings{HKEY_LOCAL_MACHINE, emq_settings_key};
};

TEST_F(ConfigTest, BuiltInValuesApplyUntilTheFirstRead)
{
    EXPECT_STREQ(emq_config.queueDir, "");
    EXPECT_STREQ(emq_config.relayPort, "smtp");
    EXPECT_EQ(emq_config.pollDelay, 10u);
    EXPECT_EQ(emq_config.repeatDelay, 15u);
    // 345600 seconds are 96 hours; the registry value CancelDelay counts hours.
    EXPECT_EQ(emq_config.cancelDelay, 345600u);
    EXPECT_EQ(emq_config.deleteOnSuccess, 1);
    EXPECT_EQ(emq_config.numSession, 64u);
    EXPECT_EQ(emq_config.logThreshold, 4);
    EXPECT_EQ(emq_config.pop3PollPeriod, 0);
    EXPECT_EQ(emq_config.oldPasswordByte, EMQ_OLD_PASSWORD_BYTE);
}

TEST_F(ConfigTest, MissingKeyChangesNothing)
{
    // The key is deleted while the fixture still holds its handle, so the read finds no key to
    // open.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, emq_settings_key);
    EXPECT_EQ(emq_read_config(), -1);
    // A failed read uses up the request too, and it makes no folders.
    EXPECT_EQ(reconfigurePending, 0);
    EXPECT_STREQ(emq_config.queueDir, "");
    EXPECT_FALSE(file_exists(folder.sub("Failed")));
}

TEST_F(ConfigTest, PathWithTrailingSeparatorsMakesTheFoldersAndOpensTheLog)
{
    settings.sz("Path", folder.path() + "\\/\\");
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(reconfigurePending, 0);
    EXPECT_EQ(std::string(emq_config.queueDir), folder.path() + "\\");
    EXPECT_EQ(std::string(emq_config.failedDir), folder.path() + "\\Failed\\");
    EXPECT_EQ(std::string(emq_config.sentDir), folder.path() + "\\Sent\\");
    EXPECT_TRUE(file_exists(folder.sub("Failed")));
    EXPECT_TRUE(file_exists(folder.sub("Sent")));
    // Incoming is made when POP3 is switched on, as Pop3SettingsAndIncomingFolder shows; here it
    // is off.
    EXPECT_FALSE(file_exists(folder.sub("Incoming")));
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "hello");
    EXPECT_EQ(log(), std::vector<std::string>{"hello"});
}

TEST_F(ConfigTest, WithoutALogFolderNothingIsLogged)
{
    remove_tree(folder.sub("Log"));
    // An empty server value with UseDNS at 1 gives the read something to report, so a message
    // raised during the read is covered as well as one logged after it.
    nameServer.set("");
    settings.dword("UseDNS", 1);
    ASSERT_EQ(emq_read_config(), 0);   // "No DNS Server found" goes nowhere
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "lost");
    // Neither the read nor the logger makes the missing Log folder, and its absence does not fail
    // the read.
    EXPECT_FALSE(file_exists(folder.sub("Log")));
    EXPECT_EQ(emq_config.useDns, 0);
}

TEST_F(ConfigTest, PathValueKinds)
{
    std::string dir = folder.path();
    // In REG_MULTI_SZ data a NUL ends each string and one more ends the list; the first string is
    // taken as the path. The NULs are added as characters because one inside a literal would cut
    // it short.
    std::string multi = dir + '\0' + "second" + '\0' + '\0';
    DWORD number = 7;
    const struct {
        const char* what;
        DWORD type;
        const void* data;
        size_t size;
        int result;
    } cases[] = {
        {"multi", REG_MULTI_SZ, multi.data(), multi.size(), 0},
        {"expand", REG_EXPAND_SZ, dir.c_str(), dir.size() + 1, 0},
        {"dword", REG_DWORD, &number, sizeof number, -1},
        {"binary", REG_BINARY, dir.c_str(), dir.size() + 1, -1},
    };
    for (const auto& c : cases) {
        // Back to the defaults for each case: a refused path leaves queueDir as it was, so the
        // path accepted in an earlier case would still be there.
        emq_config_defaults();
        reconfigurePending = 1;
        settings.set("Path", c.type, c.data, c.size);
        EXPECT_EQ(emq_read_config(), c.result) << c.what;
        EXPECT_EQ(reconfigurePending, 0) << c.what;
        EXPECT_EQ(std::string(emq_config.queueDir), c.result == 0 ? dir + "\\" : "") << c.what;
    }
}

TEST_F(ConfigTest, RefusedPathIsLoggedInTheLogOpenBefore)
{
    // This first read opens the log in which the refusal is then reported.
    ASSERT_EQ(emq_read_config(), 0);
    settings.dword("Path", 1);
    // Shows that a refused Path stops the read before other values are applied: PollDelay stays 10
    // and does not become 99.
    settings.dword("PollDelay", 99);
    EXPECT_EQ(emq_read_config(), -1);
    EXPECT_EQ(emq_config.pollDelay, 10u);
    EXPECT_EQ(std::string(emq_config.queueDir), folder.path() + "\\");
    EXPECT_EQ(log(), std::vector<std::string>{"Read Config <Path> error"});
}

TEST_F(ConfigTest, LongPathUsesItsFirst231CharactersForTheFolders)
{
    std::string path = folder.path() + "\\";
    // Pads the path to exactly 240 characters. "\Log\Postrider.log" adds 18, and the resulting 258
    // stay below MAX_PATH (260).
    path += std::string(240 - path.size(), 'p');
    std::string first = path.substr(0, 231);
    // The log opens under the full path, while the queue folders are built from the first 231
    // characters. That shorter folder is not made here, so finding it later proves that the read
    // made it.
    make_folder(path);
    make_folder(path + "\\Log");
    settings.sz("Path", path);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(std::string(emq_config.queueDir), first + "\\");
    EXPECT_EQ(std::string(emq_config.failedDir), first + "\\Failed\\");
    EXPECT_TRUE(file_exists(first));
    emq_log(nullptr, nullptr, EMQ_LOG_ERROR, "long");
    EXPECT_EQ(log_messages(path + "\\Log\\Postrider.log"), std::vector<std::string>{"long"});
    emq_close_log();
}

TEST_F(ConfigTest, PathTooLongForTheLogNameIsRefused)
{
    ASSERT_EQ(emq_read_config(), 0);
    // The log name is the path plus 18 characters: 281 gives 299 and is accepted, 282 gives 300
    // and is refused. The limit concerns the length alone, as none of these folders exists.
    const struct {
        size_t length;
        int result;
    } cases[] = {{281, 0}, {282, -1}, {299, -1}};
    for (const auto& c : cases) {
        std::string path = folder.path() + "\\";
        path += std::string(c.length - path.size(), 'z');
        settings.sz("Path", path);
        EXPECT_EQ(emq_read_config(), c.result) << c.length;
        emq_close_log();
        // Whatever log the read left in use is replaced by the fixture's, so that the next refusal
        // is reported where log() looks. The two refused lengths give the two lines expected at
        // the end.
        ASSERT_EQ(emq_open_log(folder.sub("Log\\Postrider.log").c_str()), 0);
    }
    EXPECT_EQ(log(), (std::vector<std::string>{"Read Config <Path> error", "Read Config <Path> error"}));
}

TEST_F(ConfigTest, EmptyPathIsTheRootOfTheCurrentDrive)
{
    char saved[MAX_PATH];
    GetCurrentDirectoryA(sizeof saved, saved);
    // The path "\" means the root of the current drive, so the current directory is moved to the
    // temporary folder's drive, the one that root names.
    ASSERT_TRUE(SetCurrentDirectoryA(folder.path().c_str()));
    std::string root = folder.path().substr(0, 2);   // "C:"
    // Noted before the read, so that the cleanup removes just the folders that were not there
    // already.
    bool hadFailed = file_exists(root + "\\Failed");
    bool hadSent = file_exists(root + "\\Sent");
    settings.sz("Path", "");
    EXPECT_EQ(emq_read_config(), 0);
    EXPECT_STREQ(emq_config.queueDir, "\\");
    EXPECT_STREQ(emq_config.failedDir, "\\Failed\\");
    EXPECT_STREQ(emq_config.sentDir, "\\Sent\\");
    EXPECT_TRUE(file_exists(root + "\\Failed"));
    if (!hadFailed) RemoveDirectoryA((root + "\\Failed").c_str());
    if (!hadSent) RemoveDirectoryA((root + "\\Sent").c_str());
    SetCurrentDirectoryA(saved);
}

TEST_F(ConfigTest, DelaysInMinutesAndHoursKeepTheirLastValue)
{
    ASSERT_EQ(emq_read_config(), 0);
    // Without a RepeatDelay value the built-in 15 seconds stay. A stored value counts minutes, so
    // 10 becomes 600 seconds, and 2 hours of CancelDelay become 7200.
    EXPECT_EQ(emq_config.repeatDelay, 15u);
    settings.dword("RepeatDelay", 10);
    settings.dword("CancelDelay", 2);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.repeatDelay, 600u);
    EXPECT_EQ(emq_config.cancelDelay, 7200u);
    // Zero and absent both keep the value read last, not the built-in one.
    settings.dword("RepeatDelay", 0);
    settings.remove("CancelDelay");
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.repeatDelay, 600u);
    EXPECT_EQ(emq_config.cancelDelay, 7200u);
    // The products need 64 bits: 4294967295 * 60 is 257698037700, which does not fit in a DWORD.
    settings.dword("RepeatDelay", 0xFFFFFFFF);
    settings.dword("CancelDelay", 0xFFFFFFFF);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.repeatDelay, 0xFFFFFFFFull * 60);
    EXPECT_EQ(emq_config.cancelDelay, 0xFFFFFFFFull * 3600);
}

TEST_F(ConfigTest, TypedNumbersFollowTheirRules)
{
    settings.dword("PollDelay", 3);
    settings.dword("DeleteOnSuccess", 0);
    settings.dword("NumSession", 100);
    // A LogLevel of 1 gives threshold 3, which drops success lines, and 0 gives 4. DisableAPOP is
    // reduced to a flag, so 5 becomes 1, while LogPop3Retrievals keeps its 7.
    settings.dword("LogLevel", 1);
    settings.dword("LogPop3Retrievals", 7);
    settings.dword("DisableAPOP", 5);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.pollDelay, 3u);
    EXPECT_EQ(emq_config.deleteOnSuccess, 0);
    EXPECT_EQ(emq_config.numSession, 100u);
    EXPECT_EQ(emq_config.logThreshold, 3);
    EXPECT_EQ(emq_config.logPop3Retrievals, 7u);
    EXPECT_EQ(emq_config.disableApop, 1);

    settings.sz("PollDelay", "20");   // not a number: kept
    // Zero sessions are refused and 100 stays in force. The same happens to 70000 below, while
    // 65535, the largest 16-bit number, is taken.
    settings.dword("NumSession", 0);
    settings.dword("LogLevel", 0);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.pollDelay, 3u);
    EXPECT_EQ(emq_config.numSession, 100u);
    EXPECT_EQ(emq_config.logThreshold, 4);
    settings.dword("NumSession", 70000);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.numSession, 100u);
    settings.dword("NumSession", 65535);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.numSession, 65535u);
}

TEST_F(ConfigTest, RouteChoice)
{
    std::string relay = "relay.example:2525 backup.example";
    // UseDNS at 0 still ends in DNS when the relay is empty or absent. With DNS in use, relay host
    // and port both read empty even if the registry has them; with a relay, a missing or empty
    // port becomes "smtp".
    const struct {
        const char* what;
        DWORD useDns;
        const char* relayHost;   // NULL: absent
        const char* port;        // NULL: absent
        int expectDns;
        const char* expectRelay;
        const char* expectPort;
    } cases[] = {
        {"dns without relay", 0, "", nullptr, 1, "", ""},
        {"relay ignored", 1, "relay.example", "25", 1, "", ""},
        {"relay", 0, relay.c_str(), nullptr, 0, relay.c_str(), "smtp"},
        {"relay port", 0, relay.c_str(), "587", 0, relay.c_str(), "587"},
        {"relay empty port", 0, relay.c_str(), "", 0, relay.c_str(), "smtp"},
        {"absent relay", 0, nullptr, "587", 1, "", ""},
    };
    for (const auto& c : cases) {
        settings.dword("UseDNS", c.useDns);
        // Both optional values are set or removed for each case, because the key keeps what the
        // case before wrote.
        if (c.relayHost) settings.sz("RelayHost", c.relayHost); else settings.remove("RelayHost");
        if (c.port) settings.sz("SmtpPort", c.port); else settings.remove("SmtpPort");
        ASSERT_EQ(emq_read_config(), 0);
        EXPECT_EQ(emq_config.useDns, c.expectDns) << c.what;
        EXPECT_STREQ(emq_config.relayHosts, c.expectRelay) << c.what;
        EXPECT_STREQ(emq_config.relayPort, c.expectPort) << c.what;
        if (c.expectDns) {
            EXPECT_STREQ(emq_config.dnsServer, "127.0.0.53") << c.what;
        }
    }
    settings.dword("UseDNS", 0);
    settings.set("RelayHost", REG_DWORD, "abcd", 4);   // wrong type: no relay, so DNS
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.useDns, 1);
}

TEST_F(ConfigTest, NoNameServerTurnsDnsOff)
{
    {
        NameServerValue none;   // removed for this block
        settings.dword("UseDNS", 1);
        ASSERT_EQ(emq_read_config(), 0);
    }
    // DNS goes off although UseDNS asks for it, and no relay takes its place; the read still
    // returns 0.
    EXPECT_EQ(emq_config.useDns, 0);
    EXPECT_STREQ(emq_config.relayHosts, "");
    EXPECT_EQ(log(), std::vector<std::string>{"SYSTEM: CONFIG: No DNS Server found"});
}

TEST_F(ConfigTest, NameServersFromSeveralValuesGiveTheFirstAddress)
{
    nameServer.set("10.1.1.1,10.2.2.2");
    // An interface of the test's own: the walk reads every interface's values.
    std::string ifacePath = std::string(kParametersKey) + "\\Interfaces\\{pqtest-" + test_scratch_name() + "}";
    OwnedKey iface(HKEY_LOCAL_MACHINE, ifacePath.c_str());
    iface.sz("NameServer", "10.1.1.1");
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.useDns, 1);
    EXPECT_STREQ(emq_config.dnsServer, "10.1.1.1");

    // A blank does not separate servers: the text has no comma, so the whole of it becomes
    // dnsServer.
    nameServer.set("10.1.1.1 10.2.2.2");
    iface.remove("NameServer");
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_STREQ(emq_config.dnsServer, "10.1.1.1 10.2.2.2");
}

TEST_F(ConfigTest, RelayCredentialsAndStoredPasswords)
{
    std::string longPassword(255, 'k');
    char stored[EMQ_STORED_PASSWORD_SIZE];
    // The stored form is longer than the 255 characters it stands for, so a read that cut the
    // value at the password's length could not give the password back.
    ASSERT_GT(emq_password_protect(longPassword.c_str(), stored, sizeof stored), 255);
    settings.sz("RelayHost", "relay.example");
    settings.dword("UseSmtpAuth", 1);
    settings.sz("SmtpUser", "agent");
    settings.sz("SmtpPass", stored);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_STREQ(emq_config.relayUser, "agent");
    EXPECT_EQ(std::string(emq_config.relayPass), longPassword);

    // Older form, with the built-in byte and with a configured one.
    std::string old = "s3cret";
    // The older form is the password with each byte XORed with one fixed byte. The same step
    // undoes it, which is why the test can build the stored text this way.
    for (char& ch : old) ch = static_cast<char>(ch ^ EMQ_OLD_PASSWORD_BYTE);
    settings.sz("SmtpPass", old);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_STREQ(emq_config.relayPass, "s3cret");
    old = "other";
    // With 0x33, 'o' (0x6F) is stored as 0x5C. A character equal to the byte would become a NUL
    // and end the string early: '3' is 0x33, so "s3cret" would not work here.
    for (char& ch : old) ch = static_cast<char>(ch ^ 0x33);
    settings.sz("SmtpPass", old);
    settings.dword("OldPasswordByte", 0x33);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_STREQ(emq_config.relayPass, "other");

    // A user that cannot be read keeps the one in force.
    settings.remove("SmtpUser");
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_STREQ(emq_config.relayUser, "agent");

    // Switching authentication off empties user and password, unlike the missing user above, which
    // left the old one in force.
    settings.dword("UseSmtpAuth", 0);
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_STREQ(emq_config.relayUser, "");
    EXPECT_STREQ(emq_config.relayPass, "");
}

TEST_F(ConfigTest, DamagedProtectedPasswordReadsEmpty)
{
    settings.dword("UseSmtpAuth", 1);
    settings.sz("SmtpUser", "agent");
    // The older XOR form would turn these bytes into some text, so the empty result shows that a
    // value with the marker is not tried as that form when it cannot be restored.
    settings.sz("SmtpPass", EMQ_PROTECTED_MARKER "00ff11zz");
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_STREQ(emq_config.relayPass, "");
}

TEST_F(ConfigTest, Pop3PollPeriod)
{
    settings.sz("Pop3Host", "pop.example");
    settings.sz("Pop3User", "box");
    // The cases build on each other: "delay absent keeps" keeps the 300 of the case before it, and
    // "absent keeps off" the 0. Minutes become seconds, 5 giving 300, with a ceiling of 604800 (7
    // days). 20000 minutes would be 1200000 seconds and are capped; 0 and 0xFFFFFFFF, which is -1
    // as a signed number, give 600.
    const struct {
        const char* what;
        DWORD usePop3;          // ~0u: absent
        DWORD minutes;          // ~0u - 1: absent
        int32_t period;
    } cases[] = {
        {"switched on, no delay", 1, ~0u - 1, 600},
        {"delay 0", 1, 0, 600},
        {"delay 5", 1, 5, 300},
        {"delay absent keeps", ~0u, ~0u - 1, 300},
        {"capped", 1, 20000, 604800},
        {"negative", 1, 0xFFFFFFFF, 600},
        {"huge", 1, 0x7FFFFFFF, 604800},
        {"off", 0, 5, 0},
        {"absent keeps off", ~0u, 5, 0},
    };
    for (const auto& c : cases) {
        // The two marks for "absent" differ because ~0u is itself a delay under test, in the case
        // "negative".
        if (c.usePop3 == ~0u) settings.remove("UsePOP3"); else settings.dword("UsePOP3", c.usePop3);
        if (c.minutes == ~0u - 1) settings.remove("Pop3PollDelay");
        else settings.dword("Pop3PollDelay", c.minutes);
        ASSERT_EQ(emq_read_config(), 0);
        EXPECT_EQ(emq_config.pop3PollPeriod, c.period) << c.what;
    }
}

TEST_F(ConfigTest, Pop3SettingsAndIncomingFolder)
{
    char stored[EMQ_STORED_PASSWORD_SIZE];
    ASSERT_GT(emq_password_protect("pop-secret", stored, sizeof stored), 0);
    // Spelled UsePOP3 in the test above; registry value names ignore case.
    settings.dword("UsePop3", 1);
    settings.sz("Pop3Host", "pop.example");
    settings.sz("Pop3Port", "1110");
    settings.sz("Pop3User", "box");
    settings.sz("Pop3Pass", stored);
    ASSERT_EQ(emq_read_config(), 0);
    // No Pop3PollDelay is stored, so switching POP3 on gives the 600 seconds used for a missing
    // delay.
    EXPECT_EQ(emq_config.pop3PollPeriod, 600);
    EXPECT_STREQ(emq_config.pop3Host, "pop.example");
    EXPECT_STREQ(emq_config.pop3Port, "1110");
    EXPECT_STREQ(emq_config.pop3User, "box");
    EXPECT_STREQ(emq_config.pop3Pass, "pop-secret");
    EXPECT_EQ(std::string(emq_config.incomingDir), folder.path() + "\\Incoming\\");
    EXPECT_TRUE(file_exists(folder.sub("Incoming")));

    settings.remove("Pop3Port");
    // The missing user is what stops the polling: Pop3PollPeriod stores no port either and still
    // gets its period. The read reports it and returns 0 all the same.
    settings.remove("Pop3User");
    ASSERT_EQ(emq_read_config(), 0);
    EXPECT_EQ(emq_config.pop3PollPeriod, 0);
    EXPECT_STREQ(emq_config.pop3Port, "");
    EXPECT_EQ(log(), std::vector<std::string>{"SYSTEM: CONFIG: Pop3 misconfigured"});
}

// ---- the name-server walk over a key of its own ----

class FindRegValuesTest : public ::testing::Test {
protected:
    // KEY_READ covers both things the walk does with a key: reading its values and listing its
    // subkeys.
    HKEY open_root()
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, rootPath.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        return key;
    }
    std::string collect(size_t size)
    {
        std::string buffer(size, '\0');
        EXPECT_EQ(emq_find_reg_values(open_root(), "NameServer", &buffer[0], size), 0);
        // Going through c_str() ends the result at the first NUL and drops the unused rest of the
        // buffer.
        return buffer.c_str();
    }

    std::string sub(const char* path) const { return rootPath + "\\" + path; }

    // Has to stay above root: members are initialised in the order of their declaration, and root
    // uses this path.
    const std::string rootPath = "Software\\Postrider tests\\" + test_scratch_name();
    OwnedKey root{HKEY_CURRENT_USER, rootPath.c_str()};
};

TEST_F(FindRegValuesTest, SubkeysComeBeforeValuesAndRepeatsAreSkipped)
{
    root.sz("NameServer", "10.0.0.3,10.0.0.1");
    root.sz("NAMESERVER2", "10.9.9.9");
    DWORD number = 1;
    {
        OwnedKey a(HKEY_CURRENT_USER, sub("A").c_str());
        a.sz("nameserver", "10.0.0.1,,10.0.0.2");
        a.set("NameServer2", REG_SZ, "x", 2);
        OwnedKey deep(HKEY_CURRENT_USER, sub("A\\B").c_str());
        // Of the right name but a number; like the REG_EXPAND_SZ value in C, it adds nothing to
        // the list.
        deep.set("NameServer", REG_DWORD, &number, sizeof number);
        OwnedKey other(HKEY_CURRENT_USER, sub("C").c_str());
        other.set("NameServer", REG_EXPAND_SZ, "10.7.7.7", 9);
        EXPECT_EQ(collect(300), "10.0.0.1,10.0.0.2,10.0.0.3");
    }
}

TEST_F(FindRegValuesTest, ItemsThatWouldFillTheBufferAreLeftOut)
{
    // With 19 bytes the third address would fit by the same sum (8 + 8 + 2 is 18), yet it is left
    // out too: the first item that does not fit ends the list.
    root.sz("NameServer", "10.0.0.1,10.0.0.22,10.0.0.3");
    // "10.0.0.1" is 8 characters: 8 + 9 + 2 is 19, not below 19.
    EXPECT_EQ(collect(19), "10.0.0.1");
    // One byte more makes 19 fall below the limit, so the second item goes in. The third would
    // need 18 + 8 + 2, which is 28.
    EXPECT_EQ(collect(20), "10.0.0.1,10.0.0.22");
}

TEST_F(FindRegValuesTest, AnItemInsideAnotherCountsAsSeen)
{
    root.sz("NameServer", "10.0.0.12,10.0.0.1");
    EXPECT_EQ(collect(300), "10.0.0.12");
}

TEST_F(FindRegValuesTest, BadArgumentsGiveMinusOne)
{
    // Each call spoils one argument and keeps the other three valid, so a check that went missing
    // would show by itself.
    char buffer[16];
    EXPECT_EQ(emq_find_reg_values(nullptr, "NameServer", buffer, sizeof buffer), -1);
    EXPECT_EQ(emq_find_reg_values(open_root(), nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(emq_find_reg_values(open_root(), "NameServer", nullptr, sizeof buffer), -1);
    EXPECT_EQ(emq_find_reg_values(open_root(), "NameServer", buffer, 0), -1);
}

}  // namespace
