// Delivery sessions on real queue files in a folder of their own, with the real interpreter,
// client, file transports, queue engine and activity log. Deliveries to servers are covered by
// the end-to-end tests with real servers; here the routes end before a server answers.
#include "agent/delivery/platform.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <io.h>
#include <string.h>

#include <algorithm>
#include <regex>

#include "agent/delivery/delivery.h"
#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "agent/queue/spool.h"
#include "agent/service/engine.h"
#include "agent/smtp/transaction.h"
#include "queue_folder.h"

using delivery_test::crlf;
using delivery_test::QueueFolder;
using delivery_test::read_file;
using delivery_test::write_file;
using Lines = std::vector<std::string>;

// The split's fault points, seen from the queue folder: what a crash at each would leave.
namespace {
const QueueFolder* watchedQueue = nullptr;
// Pairs each point's name with the queue's file names at that moment, in call order. A test clears
// it before the delivery it watches.
std::vector<std::pair<std::string, Lines>> faultViews;
// When set, the queue file's handle is closed under the session right after it opened the file,
// so that every read of it fails.
bool closeQueueFileWhenOpened = false;
}  // namespace

// Opening the queue file is handled apart and returns early, so it never appears in faultViews and
// never runs faultAction. At the other points the queue is recorded first, so a view shows the
// folder before the action can change it.
extern "C" void emq_fault_point(const char* name, int fd)
{
    if (strcmp(name, "queue-file-opened") == 0) {
        // Closes only the system handle beneath the descriptor. The C runtime still counts fd as
        // open, so the session gets no error at the open and its next read ends with EBADF.
        if (closeQueueFileWhenOpened) CloseHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
        return;
    }
    if (watchedQueue) faultViews.emplace_back(name, watchedQueue->queued());
    if (delivery_test::faultAction) delivery_test::faultAction(name);
}

namespace {

// The From header names alice while the envelope names another sender, so a log line shows which
// one it took. The second From stands after the blank line and is body text. The doubled dot is
// SMTP's escape for a leading dot, and the single dot ends the message.
const std::string kMessage = crlf({
    "From: \"Alice A.\" <alice@x.example>",
    "To: bob@y.example",
    "Subject: test",
    "",
    "..a line that begins with a dot",
    "From: not a header",
    ".",
});

// An envelope with the given recipients (RCPT lines in this order) and kMessage.
std::string queue_file(const Lines& head, const Lines& recipients)
{
    Lines lines = head;
    lines.push_back("EHLO client.example");
    lines.push_back("MAIL FROM:<sender@x.example>");
    for (const auto& rcpt : recipients) lines.push_back("RCPT TO:<" + rcpt + ">");
    lines.push_back("DATA");
    return crlf(lines) + kMessage + "QUIT\r\n";
}

// GoogleTest builds a new fixture for each test, so queue files are not shared between tests. In
// these tests deliver gives 0 when the file is done, 1 when it waits as .pqf-next for another try,
// and -1 when it goes to the failed folder as .pqf-new.
class SendSession : public ::testing::Test {
protected:
    QueueFolder q;
};

// QUIT comes where DATA is still due, so its ordinary 221 reply is reported as the syntax error.
// The failed file must keep its content byte for byte.
TEST_F(SendSession, CommandsThatStopBeforeDataAreASyntaxErrorAndTheFileFails)
{
    std::string file = crlf({"EHLO client.example", "MAIL FROM:<a@x.example>",
                             "RCPT TO:<b@y.example>", "QUIT"});
    EXPECT_EQ(q.deliver("stop", file), -1);
    EXPECT_EQ(q.log(), Lines{"File:stop Syntax Error: 221 Post.Rider Service closing transmission "
                             "channel (QUIT)"});
    EXPECT_EQ(q.failedFiles(), Lines{"stop.pqf-new"});
    EXPECT_EQ(read_file(q.failed("stop.pqf-new")), file);
    EXPECT_TRUE(q.queued().empty());
}

// The reply comes first and the offending line follows in parentheses. Only the last case names
// From and To, taken from the envelope because no message was read.
TEST_F(SendSession, SyntaxErrorLinesQuoteTheReplyAndTheLine)
{
    struct Case {
        std::string file;
        std::string line;
    } cases[] = {
        {crlf({"MAIL FROM:<a@x.example>"}),
         "File:f Syntax Error: 503 Bad sequence of commands [MAIL FROM:<a@x.example>] "
         "(MAIL FROM:<a@x.example>)"},
        {crlf({"HOST"}), "File:f Syntax Error: 501 Syntax error: a host/port required (HOST)"},
        {crlf({"TOUT 5x"}), "File:f Syntax Error: 501 Syntax error at \"x\" (TOUT 5x)"},
        // The end of the file before DATA: no line is current.
        {crlf({"EHLO c.example", "MAIL FROM:<a@x.example>", "RCPT TO:<b@y.example>"}),
         "File:f From:<a@x.example> To:<b@y.example> Syntax Error: 421 Post.Rider Unrecoverable "
         "IO error: Service shutdown ()"},
    };
    for (const auto& c : cases) {
        QueueFolder fresh;
        EXPECT_EQ(fresh.deliver("f", c.file), -1);
        EXPECT_EQ(fresh.log(), Lines{c.line});
        EXPECT_EQ(fresh.failedFiles(), Lines{"f.pqf-new"});
    }
}

// A file that cannot be read may be read next time: it waits for a retry like any temporary
// failure, and fails only once its delivery time is over.
TEST_F(SendSession, AQueueFileThatCannotBeReadIsTriedAgainUntilItsTimeIsOver)
{
    const std::string readFailed =
        "File:unread SYSTEM: read FAILED: " + std::to_string(EBADF) + ":" + strerror(EBADF);
    // With a delay of 345600 the file still has time left and becomes .pqf-next. With 0 its time
    // is over at the first failure, which adds a second log line and moves it to the failed
    // folder.
    struct Case {
        uint64_t cancelDelay;
        Lines log;
        Lines queued;
        Lines failed;
    } cases[] = {
        {345600, {readFailed}, {"unread.pqf-next"}, {}},
        {0, {readFailed, "File:unread FAILURE: Delivery time exceeded."}, {}, {"unread.pqf-new"}},
    };
    const std::string file = queue_file({}, {"bob@y.example"});
    for (const auto& c : cases) {
        QueueFolder fresh;
        emq_config.cancelDelay = c.cancelDelay;
        // The flag is global, so it is on for this one delivery only; left set, it would break the
        // reads of later ones.
        closeQueueFileWhenOpened = true;
        int result = fresh.deliver("unread", file);
        closeQueueFileWhenOpened = false;
        EXPECT_EQ(result, c.failed.empty() ? 1 : -1);
        EXPECT_EQ(fresh.log(), c.log);
        EXPECT_EQ(fresh.queued(), c.queued);
        EXPECT_EQ(fresh.failedFiles(), c.failed);
        const std::string kept =
            c.failed.empty() ? fresh.queue("unread.pqf-next") : fresh.failed("unread.pqf-new");
        EXPECT_EQ(read_file(kept), file);
    }
}

TEST_F(SendSession, APasswordLineRefusedAfterEhloIsNotLogged)
{
    EXPECT_EQ(q.deliver("pw", crlf({"EHLO c.example", "PASS s3cr3t-value"})), -1);
    Lines log = q.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].find("s3cr3t"), std::string::npos) << log[0];
    // rfind with position 0 can match only at the start, so this is a prefix test: the command
    // word may be logged, its argument may not.
    EXPECT_EQ(log[0].rfind("File:pw Syntax Error: 503 Bad sequence of commands [PASS", 0), 0u)
        << log[0];
}

// PORT alone names no host, and this test sets neither a relay nor DNS. No route is left, so the
// file fails at once instead of waiting for a retry.
TEST_F(SendSession, WithoutHostRelayOrDnsThereIsNoDestination)
{
    EXPECT_EQ(q.deliver("nohost", queue_file({"PORT 25"}, {"bob@y.example"})), -1);
    EXPECT_EQ(q.log(), Lines{"File:nohost From:<alice@x.example> To:<bob@y.example> ERROR: No "
                             "destination host specified"});
    EXPECT_EQ(q.failedFiles(), Lines{"nohost.pqf-new"});
}

TEST_F(SendSession, EveryHostOfTheListIsTriedAndARefusedConnectIsTriedAgainLater)
{
    // Semicolons separate the hosts, and each may carry its own port. Code 0x274d is 10061, the
    // Winsock error for a refused connection. One refusal does not end the attempt, so both ports
    // are logged before the file is kept for a retry.
    EXPECT_EQ(q.deliver("hosts", queue_file({"HOST 127.0.0.1:1; 127.0.0.1:2", "USER u"},
                                            {"bob@y.example"})),
              1);
    EXPECT_EQ(q.log(),
              (Lines{"File:hosts From:<alice@x.example> To:<bob@y.example> FAILURE: SMTP connect "
                     "to 127.0.0.1:1:smtp (0x274d)",
                     "File:hosts From:<alice@x.example> To:<bob@y.example> FAILURE: SMTP connect "
                     "to 127.0.0.1:2:smtp (0x274d)"}));
    EXPECT_EQ(q.queued(), Lines{"hosts.pqf-next"});
    double due = delivery_test::modified_in(q.queue("hosts.pqf-next"));
    EXPECT_GT(due, 12.0);
    EXPECT_LT(due, 16.0);
}

TEST_F(SendSession, AHostLineUsesThePortLineAndNotTheRelay)
{
    snprintf(emq_config.relayHosts, sizeof emq_config.relayHosts, "127.0.0.1:3");
    EXPECT_EQ(q.deliver("port", queue_file({"PORT 1", "HOST 127.0.0.1"}, {"bob@y.example"})), 1);
    EXPECT_EQ(q.log(), Lines{"File:port From:<alice@x.example> To:<bob@y.example> FAILURE: SMTP "
                             "connect to 127.0.0.1:1 (0x274d)"});
}

TEST_F(SendSession, WithoutHostLineTheRelayAndItsPortAreUsedAndThePortLineIsIgnored)
{
    // The relay's port is 1 and the file's is 2, so the port in the log line shows which of them
    // was taken.
    snprintf(emq_config.relayHosts, sizeof emq_config.relayHosts, "127.0.0.1");
    snprintf(emq_config.relayPort, sizeof emq_config.relayPort, "1");
    EXPECT_EQ(q.deliver("relay", queue_file({"PORT 2"}, {"bob@y.example"})), 1);
    EXPECT_EQ(q.log(), Lines{"File:relay From:<alice@x.example> To:<bob@y.example> FAILURE: SMTP "
                             "connect to 127.0.0.1:1 (0x274d)"});
}

TEST_F(SendSession, TheMxRouteWithoutDnsServerFails)
{
    // DNS is on without a server address. That is a permanent failure, unlike a lookup that gets
    // no answer, which is retried.
    emq_config.useDns = 1;
    EXPECT_EQ(q.deliver("mx", queue_file({}, {"bob@y.example"})), -1);
    EXPECT_EQ(q.log(), Lines{"File:mx From:<alice@x.example> To:<bob@y.example> FAILURE: No DNS "
                             "Server found"});
    EXPECT_EQ(q.failedFiles(), Lines{"mx.pqf-new"});
}

TEST_F(SendSession, AnMxLookupWithoutAnswerIsTriedAgain)
{
    emq_config.useDns = 1;
    snprintf(emq_config.dnsServer, sizeof emq_config.dnsServer, "127.0.0.1");
    stopRequested = 1;   // the lookup gives up at once
    int result = q.deliver("dns", queue_file({}, {"bob@y.example"}));
    // The flag is global and would stop later lookups too, so it is cleared before the first check
    // can fail.
    stopRequested = 0;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(q.log(), Lines{"File:dns From:<alice@x.example> To:<bob@y.example> FAILURE: DNS "
                             "Lookup server <127.0.0.1> for MX domain <y.example>"});
    EXPECT_EQ(q.queued(), Lines{"dns.pqf-next"});
}

// Credentials meant for a relay must not reach the hosts that a recipient's domain names. The
// route is called directly, and must have dropped both texts even though it then fails for want of
// a DNS server.
TEST_F(SendSession, TheMxRouteSendsNoCredentials)
{
    SmtpTransaction transaction;
    emq_smtp_init(&transaction);
    emq_replace_text(&transaction.credentials.user, "relay-user");
    emq_replace_text(&transaction.credentials.pass, "secret");
    AddressBuilder builder = {0, "bob", 3, "y.example", 9, nullptr, 0};
    emq_address_push(&transaction.recipients, emq_address_new(&builder));
    emq_config.useDns = 1;
    SessionSlot* slot = &emq_sessions[1];
    wcscpy(slot->baseName, L"creds");
    slot->senderText[0] = '\0';
    EXPECT_EQ(emq_send_by_mx(slot, &transaction, nullptr), -1);
    EXPECT_EQ(transaction.credentials.user, nullptr);
    EXPECT_EQ(transaction.credentials.pass, nullptr);
    emq_smtp_free(&transaction);
}

// --- the split by domain ---------------------------------------------------------------------

class Split : public SendSession {
protected:
    // All split tests take the MX route. A file for two domains is requeued with result 0, without
    // a mail server being needed.
    void SetUp() override
    {
        emq_config.useDns = 1;
        snprintf(emq_config.dnsServer, sizeof emq_config.dnsServer, "127.0.0.1");
    }
};

TEST_F(Split, OneNewFilePerDomainWithTheEnvelopeAndTheMessageOfTheSplitFile)
{
    std::string file = crlf({
        "TOUT 7000",
        "HELO client.example",
        "MAIL FROM:<sender@x.example> BODY=8BITMIME SIZE=400 ENVID=e-1",
        "RCPT TO:<b1@y.example> NOTIFY=SUCCESS,FAILURE",
        "RCPT TO:<c1@z.example> ORCPT=rfc822;c1@z.example",
        "RCPT TO:<b2@Y.example>",
        "DATA",
    }) + kMessage + "QUIT\r\n";
    EXPECT_EQ(q.deliver("order", file), 0);

    EXPECT_EQ(q.queued(), (Lines{"order-1.pqf-new", "order-2.pqf-new"}));
    EXPECT_TRUE(q.failedFiles().empty());
    EXPECT_TRUE(q.sentFiles().empty());   // DeleteOnSuccess
    const std::string envelope = crlf({
        "TOUT 7000",
        "EHLO client.example",
        "MAIL FROM:<sender@x.example> BODY=8BITMIME SIZE=400 ENVID=e-1",
    });
    EXPECT_EQ(read_file(q.queue("order-1.pqf-new")),
              envelope + crlf({"RCPT TO:<b1@y.example> NOTIFY=FAILURE,SUCCESS",
                               "RCPT TO:<b2@Y.example>", "DATA"}) +
                  kMessage + "QUIT\r\n");
    EXPECT_EQ(read_file(q.queue("order-2.pqf-new")),
              envelope + crlf({"RCPT TO:<c1@z.example> ORCPT=rfc822;c1@z.example", "DATA"}) +
                  kMessage + "QUIT\r\n");
    EXPECT_EQ(q.log(),
              (Lines{"File:order From:<alice@x.example> To:<**@y.example> SUCCESS Requeued as " +
                         q.queue("order-1.pqf-new"),
                     "File:order From:<alice@x.example> To:<c1@z.example> SUCCESS Requeued as " +
                         q.queue("order-2.pqf-new")}));
}

TEST_F(Split, AGroupFileHasItsQueueNameOnlyOnceItIsComplete)
{
    watchedQueue = &q;
    faultViews.clear();
    EXPECT_EQ(q.deliver("seen", queue_file({}, {"a@y.example", "b@z.example"})), 0);
    watchedQueue = nullptr;
    using View = std::pair<std::string, Lines>;
    // A group is written as .pqf-part and renamed to .pqf-new only after split-written, so
    // seen-1.pqf-new first shows in the third view. The split file stays .pqf-busy in all four. A
    // crash at these points leaves the original in place and no half-written file under a .pqf-new
    // name.
    EXPECT_EQ(faultViews,
              (std::vector<View>{
                  View{"split-created", {"seen-1.pqf-part", "seen.pqf-busy"}},
                  View{"split-written", {"seen-1.pqf-part", "seen.pqf-busy"}},
                  View{"split-created", {"seen-1.pqf-new", "seen-2.pqf-part", "seen.pqf-busy"}},
                  View{"split-written", {"seen-1.pqf-new", "seen-2.pqf-part", "seen.pqf-busy"}},
              }));
    EXPECT_EQ(q.queued(), (Lines{"seen-1.pqf-new", "seen-2.pqf-new"}));
}

TEST_F(Split, AGroupNameTakenInTheQueueGetsAGeneratedNameAndTheWritingNameGoes)
{
    write_file(q.queue("taken-1.pqf-new"), "an earlier file");
    EXPECT_EQ(q.deliver("taken", queue_file({}, {"a@y.example", "b@z.example"})), 0);
    Lines files = q.queued();
    // Three files in all means that no .pqf-part or .pqf-busy file stayed behind. The list is in
    // name order, where a hexadecimal name comes before "taken".
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("^[0-9a-f]{8}[0-9a-f]+\\.pqf-new$"))) << files[0];
    EXPECT_EQ(files[1], "taken-1.pqf-new");
    EXPECT_EQ(files[2], "taken-2.pqf-new");
    EXPECT_EQ(read_file(q.queue("taken-1.pqf-new")), "an earlier file");
}

TEST_F(Split, AGroupFileKeepsABaseNameOutsideTheCodePage)
{
    // Three characters in nine UTF-8 bytes. A step through a narrow code page without them would
    // lose them, so the name is checked in both the queue and the sent folder.
    const std::string base = "mail-\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";   // mail-日本語
    emq_config.deleteOnSuccess = 0;
    EXPECT_EQ(q.deliver(base, queue_file({}, {"a@y.example", "b@z.example"})), 0);
    EXPECT_EQ(q.sentFiles(), Lines{base + ".pqf-new"});
    EXPECT_EQ(q.queued(), (Lines{base + "-1.pqf-new", base + "-2.pqf-new"}));
}

TEST_F(Split, TheSplitFileGoesToSentWhenDeliveredFilesAreKept)
{
    emq_config.deleteOnSuccess = 0;
    EXPECT_EQ(q.deliver("keep", queue_file({}, {"a@y.example", "b@z.example"})), 0);
    EXPECT_EQ(q.sentFiles(), Lines{"keep.pqf-new"});
    EXPECT_EQ(q.queued(), (Lines{"keep-1.pqf-new", "keep-2.pqf-new"}));
}

TEST_F(Split, ABaseNameThatWouldReachTheLimitGetsGeneratedNames)
{
    const std::string base(46, 'n');   // base-1 would have 48 characters
    EXPECT_EQ(q.deliver(base, queue_file({}, {"a@y.example", "b@z.example"})), 0);
    Lines files = q.queued();
    ASSERT_EQ(files.size(), 2u);
    const std::regex generated("^[0-9a-f]{8}[0-9a-f]+\\.pqf-new$");
    for (const auto& name : files) EXPECT_TRUE(std::regex_match(name, generated)) << name;
    Lines log = q.log();
    ASSERT_EQ(log.size(), 2u);
    // Generated names need not sort in group order, so the log lines are cut down to the part from
    // SUCCESS on and sorted, to match the queue's list in name order.
    Lines expected;
    for (const auto& name : files)
        expected.push_back("SUCCESS Requeued as " + q.queue(name));
    Lines messages;
    for (const auto& line : log) messages.push_back(line.substr(line.find("SUCCESS")));
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, expected);
}

TEST_F(Split, WhenTheFirstGroupCannotBeCreatedNothingIsSplitAndTheFileFails)
{
    std::string missing = q.root() + "\\missing\\";
    snprintf(emq_config.queueDir, sizeof emq_config.queueDir, "%s", missing.c_str());
    EXPECT_EQ(q.deliver("nofolder", queue_file({}, {"a@y.example", "b@z.example"})), -1);
    // Nothing was requeued, so there is no warning about missing recipients as there is when a
    // later group fails.
    EXPECT_EQ(q.log(), Lines{"File:nofolder From:<alice@x.example> To:<b@z.example> SYSTEM: "
                             "Requeue #1 nofolder-1 No such file or directory"});
    EXPECT_EQ(q.failedFiles(), Lines{"nofolder.pqf-new"});
    EXPECT_TRUE(q.queued().empty());
}

TEST_F(Split, WhenALaterGroupCannotBeWrittenTheSplitFileFails)
{
    // The z group's recipient fits the queue file's line but not the new file's RCPT command,
    // which the client writes with the blanks this line leaves out.
    std::string head = "RCPTTO:<l@z.example>ORCPT=rfc822;";
    // The head has 33 characters, and 1264 more make 1297. The command written from it gains a
    // blank after RCPT and one before ORCPT, which makes 1299.
    std::string longRcpt = head + std::string(1297 - head.size(), 'o');
    std::string file = crlf({"EHLO client.example", "MAIL FROM:<sender@x.example>", longRcpt,
                             "RCPT TO:<b@y.example>", "DATA"}) +
                       kMessage;
    EXPECT_EQ(q.deliver("partial", file), -1);
    // The y group comes first because its recipient is the last in the file, so it is already
    // queued when the z group fails. It is not taken back: the whole split file goes to the failed
    // folder, and the warning tells that some recipients are left out.
    EXPECT_EQ(q.log(),
              (Lines{"File:partial From:<alice@x.example> To:<b@y.example> SUCCESS Requeued as " +
                         q.queue("partial-1.pqf-new"),
                     "File:partial From:<alice@x.example> To:<l@z.example> SYSTEM: Requeue #2 " +
                         q.queue("partial-2.pqf-part"),
                     "File:partial From:<alice@x.example> SYSTEM: WARNING Not all recipient will "
                     "be delivered!"}));
    EXPECT_EQ(q.queued(), Lines{"partial-1.pqf-new"});
    EXPECT_EQ(q.failedFiles(), Lines{"partial.pqf-new"});
    EXPECT_EQ(read_file(q.failed("partial.pqf-new")), file);
}

TEST_F(Split, ANewFileCannotBeClaimedWhileItIsWritten)
{
    // The scan may look at the queue while a group's file is being written into it.
    std::string name = q.queue("writing.pqf-new");
    std::wstring wideName = test_files::wide(name);
    std::wstring busy = test_files::wide(q.queue("writing.pqf-busy"));
    // While this descriptor is open, the rename to .pqf-busy that claims a file must fail. After
    // the close the same rename works.
    intptr_t fd = emq_create_op(nullptr, wideName.c_str());
    ASSERT_NE(fd, -1);
    EXPECT_EQ(emq_rename_op(wideName.c_str(), busy.c_str()), -1);
    _close(static_cast<int>(fd));
    EXPECT_EQ(emq_rename_op(wideName.c_str(), busy.c_str()), 0);
}

TEST_F(Split, RecipientsOfOneDomainAreNotSplit)
{
    // A split would give 0 and two new files. The result 1 shows that both spellings count as one
    // domain and that the session went on to the lookup.
    stopRequested = 1;   // the MX lookup then gives up at once
    int result = q.deliver("one", queue_file({}, {"a@y.example", "b@Y.EXAMPLE"}));
    stopRequested = 0;
    EXPECT_EQ(result, 1);
    EXPECT_EQ(q.queued(), Lines{"one.pqf-next"});
}

}  // namespace
