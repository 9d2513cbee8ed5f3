// Recipients a server refuses while it answers every recipient: each ends in exactly one place.
// Sessions on real queue files against a scripted server that answers RCPT per recipient; a
// file written for the recipients refused for now is delivered again, as the scan would.
#include "agent/delivery/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>

#include "../smtp/fake_smtp.h"
#include "agent/queue/kept_busy.h"
#include "agent/queue/config.h"
#include "queue_folder.h"

using delivery_test::crlf;
using delivery_test::QueueFolder;
using delivery_test::read_file;
using delivery_test::write_file;
using Lines = std::vector<std::string>;

namespace {

const std::string kMessage = crlf({
    "From: <alice@x.example>",
    "Subject: many recipients",
    "",
    "..a line that begins with a dot",
    ".",
});

using RcptRule = std::function<std::string(const std::string& address, int index)>;

std::string recipient(int i)
{
    char name[32];
    snprintf(name, sizeof name, "r%03d@y.example", i);
    return name;
}

Lines recipients(int count)
{
    Lines list;
    for (int i = 1; i <= count; ++i) list.push_back(recipient(i));
    return list;
}

std::string queue_file(const Lines& head, const Lines& rcpts)
{
    Lines lines = head;
    lines.push_back("EHLO client.example");
    lines.push_back("MAIL FROM:<alice@x.example> ENVID=e-1");
    for (const auto& r : rcpts) lines.push_back("RCPT TO:<" + r + "> NOTIFY=FAILURE");
    lines.push_back("DATA");
    return crlf(lines) + kMessage + "QUIT\r\n";
}

// The addresses of a queue file's RCPT lines, in their order.
Lines rcpts_of(const std::string& file)
{
    Lines found;
    std::regex rcpt("RCPT TO:<([^>]*)>");
    for (std::sregex_iterator it(file.begin(), file.end(), rcpt), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

// Answers by a rule of the address's number (r001 is 1) and its place in the transaction.
RcptRule by_number(std::function<std::string(int number, int index)> rule)
{
    return [rule](const std::string& address, int index) {
        return rule(std::stoi(address.substr(1, 3)), index);
    };
}

const std::string kAccept = "250 2.1.5 ok\r\n";
const std::string kFull = "452 4.2.2 mailbox full\r\n";
const std::string kLater = "451 4.3.0 try again later\r\n";
const std::string kTooMany = "452 4.5.3 Too many recipients\r\n";
const std::string kNoUser = "550 5.1.1 no such user here\r\n";

RcptRule limit(int perTransaction)
{
    return [perTransaction](const std::string&, int index) {
        return index < perTransaction ? kAccept : kTooMany;
    };
}

// One delivery of a queue file to a scripted server, then of every file it requeued, as the
// scan would take them, until none is left or `rounds` deliveries were made.
struct Deliveries {
    QueueFolder q;
    std::map<std::string, int> received;   // recipient -> messages received
    std::vector<int> results;
    int transactions = 0;

    void deliver(const std::string& base, const std::string& file, const RcptRule& rule)
    {
        FakeSmtp server;
        server.rcptAnswer = rule;
        server.start();
        // A requeued file names the server of the delivery before: this one stands in for it.
        std::string content = std::regex_replace(
            file, std::regex("HOST (SERVER|127\\.0\\.0\\.1:[0-9]+)"), "HOST " + server.spec());
        results.push_back(q.deliver(base, content));
        server.join();
        for (const auto& message : server.delivered) {
            transactions++;
            for (const auto& r : message) received[r]++;
            EXPECT_EQ(server.data, kMessage) << "the message arrives byte for byte";
        }
    }

    // Delivers every requeued file of the queue folder again with `rule`.
    void deliver_requeued(const RcptRule& rule, int rounds)
    {
        for (int round = 0; round < rounds; ++round) {
            Lines queued = q.queued();
            if (queued.empty()) return;
            ASSERT_EQ(queued.size(), 1u) << queued[0];
            std::string name = queued[0];
            ASSERT_TRUE(std::regex_match(name, std::regex(".*\\.pqf-new"))) << name;
            std::string content = read_file(q.queue(name));
            ASSERT_EQ(DeleteFileA(q.queue(name).c_str()), TRUE);
            deliver(name.substr(0, name.size() - 8), content, rule);
        }
    }

    // Every recipient of `all` ended in exactly one place: received once, in a Failed file,
    // or in a file still queued.
    void expect_each_once(const Lines& all)
    {
        std::map<std::string, int> places = received;
        for (const auto& name : q.failedFiles())
            for (const auto& r : rcpts_of(read_file(q.failed(name)))) places[r]++;
        for (const auto& name : q.queued())
            for (const auto& r : rcpts_of(read_file(q.queue(name)))) places[r]++;
        for (const auto& r : all) EXPECT_EQ(places[r], 1) << r;
        EXPECT_EQ(places.size(), all.size());
    }
};

class RefusedRecipients : public ::testing::Test {
protected:
    Deliveries run;
    const std::string head = "HOST SERVER";
};

TEST_F(RefusedRecipients, EveryRecipientEndsInOnePlace)
{
    // Numbers 1 to 30 accepted, 31 to 50 refused for now, 51 to 60 refused for good.
    const auto mixed = by_number([](int n, int) {
        return n <= 30 ? kAccept : n <= 50 ? (n % 2 ? kFull : kLater) : kNoUser;
    });
    // Every recipient refused: 29 for now, and the last one sent (the file's first) for good.
    const auto lastRefusedForGood = by_number([](int n, int) { return n == 1 ? kNoUser : kLater; });
    const auto someForGood = by_number([](int n, int) { return n % 3 ? kAccept : kNoUser; });
    const auto accept = [](const std::string&, int) { return kAccept; };

    struct Case {
        const char* name;
        int count;
        RcptRule first;
        RcptRule retry;            // for the files requeued
        int transactions;          // messages the servers took in all
        size_t stillFailed;        // files in Failed at the end
    } cases[] = {
        {"mixed", 60, mixed, accept, 2, 1},
        {"limit of 4", 10, limit(4), limit(4), 3, 0},
        {"limit of 1", 3, limit(1), limit(1), 3, 0},
        {"all refused, the last sent for good", 30, lastRefusedForGood, accept, 1, 1},
        {"some for good only", 9, someForGood, accept, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deliveries one;
        Lines all = recipients(c.count);
        one.deliver("many", queue_file({head}, all), c.first);
        EXPECT_EQ(one.results[0], 0);
        one.deliver_requeued(c.retry, 20);
        one.expect_each_once(all);
        EXPECT_EQ(one.transactions, c.transactions);
        EXPECT_EQ(one.q.failedFiles().size(), c.stillFailed);
        EXPECT_TRUE(one.q.queued().empty());
        EXPECT_TRUE(one.q.sentFiles().empty());   // delivered files are deleted
    }
}

TEST_F(RefusedRecipients, TheRefusedGoOnInFilesOfTheirOwnWithTheirLogLines)
{
    // r001 for good, r002 and r004 for now, r003 and r005 accepted.
    const auto rule = by_number([](int n, int) {
        return n == 1 ? kNoUser : n == 2 ? kFull : n == 4 ? kLater : kAccept;
    });
    std::string file = queue_file({"TOUT 9000", "HOST 127.0.0.1", "PORT SERVER_PORT", "USER u",
                                   "PASS p w"},
                                  recipients(5));
    FakeSmtp server;
    server.rcptAnswer = rule;
    server.start();
    std::string port = server.spec().substr(server.spec().find(':') + 1);
    file = std::regex_replace(file, std::regex("SERVER_PORT"), port);
    EXPECT_EQ(run.q.deliver("five", file), 0);
    server.join();
    ASSERT_EQ(server.delivered.size(), 1u);
    EXPECT_EQ(server.delivered[0], (Lines{recipient(5), recipient(3)}));

    // The file to try again keeps the envelope, its parameters and routing lines, and the
    // message; the recipients stand in the order of the original's RCPT lines.
    EXPECT_EQ(run.q.queued(), Lines{"five-1.pqf-new"});
    const std::string envelope = crlf({"TOUT 9000", "HOST 127.0.0.1", "PORT " + port, "USER u",
                                       "PASS p w", "EHLO client.example",
                                       "MAIL FROM:<alice@x.example> ENVID=e-1"});
    EXPECT_EQ(read_file(run.q.queue("five-1.pqf-new")),
              envelope + crlf({"RCPT TO:<r002@y.example> NOTIFY=FAILURE",
                               "RCPT TO:<r004@y.example> NOTIFY=FAILURE", "DATA"}) +
                  kMessage + "QUIT\r\n");
    EXPECT_EQ(run.q.failedFiles(), Lines{"five-2.pqf-new"});
    EXPECT_EQ(read_file(run.q.failed("five-2.pqf-new")),
              envelope + crlf({"RCPT TO:<r001@y.example> NOTIFY=FAILURE", "DATA"}) + kMessage +
                  "QUIT\r\n");

    const std::string item = "127.0.0.1";
    const std::string fields = "File:five From:<alice@x.example> ";
    EXPECT_EQ(run.q.log(),
              (Lines{fields + "To:<**@y.example> SUCCESS: Sending to " + item +
                         " [fake.example]: 250 2.0.0 queued as 4711",
                     fields + "To:<r001@y.example> ERROR: Sending to " + item +
                         " [fake.example]: 550 5.1.1 no such user here",
                     fields + "To:<**@y.example> FAILURE: Sending to " + item +
                         " [fake.example]: 452 4.2.2 mailbox full",
                     fields + "To:<r001@y.example> ERROR Failed as " +
                         run.q.failed("five-2.pqf-new"),
                     fields + "To:<**@y.example> SUCCESS Requeued as " +
                         run.q.queue("five-1.pqf-new")}));
}

TEST_F(RefusedRecipients, RecipientsAllRefusedAlikeKeepTheWholeFile)
{
    struct Case {
        const char* name;
        std::string reply;
        int result;
        Lines queued;
        Lines failed;
    } cases[] = {
        {"for now", kLater, 1, {"alike.pqf-next"}, {}},
        {"for good", kNoUser, -1, {}, {"alike.pqf-new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deliveries one;
        std::string reply = c.reply;
        std::string file = queue_file({head}, recipients(3));
        one.deliver("alike", file, [reply](const std::string&, int) { return reply; });
        EXPECT_EQ(one.results[0], c.result);
        EXPECT_EQ(one.q.queued(), c.queued);
        EXPECT_EQ(one.q.failedFiles(), c.failed);
        EXPECT_EQ(one.transactions, 0);
        EXPECT_EQ(one.q.log().size(), 1u);
    }
}

// The log as one text, for looking up lines.
std::string log_text(const QueueFolder& q)
{
    std::string text;
    for (const auto& line : q.log()) text += line + "\n";
    return text;
}

bool held(const QueueFolder& q, const std::string& name)
{
    return emq_kept_held(test_files::wide(q.queue(name)).c_str()) != 0;
}

// r001 refused for good, r002 for now, r003 accepted.
const RcptRule kOneOfEach =
    by_number([](int n, int) { return n == 1 ? kNoUser : n == 2 ? kFull : kAccept; });

TEST_F(RefusedRecipients, WhenTheRefusedCannotBeFiledOnlyTheFilingIsTriedAgain)
{
    const std::string failedDir = run.q.root() + "\\Failed";
    ASSERT_EQ(RemoveDirectoryA(failedDir.c_str()), TRUE);
    run.deliver("nofailed", queue_file({head}, recipients(3)), kOneOfEach);
    EXPECT_EQ(run.results[0], 1);
    EXPECT_EQ(run.transactions, 1);
    // The file stays busy, nothing of the new files remains.
    EXPECT_EQ(run.q.queued(), Lines{"nofailed.pqf-busy"});
    EXPECT_TRUE(held(run.q, "nofailed.pqf-busy"));
    std::string log = log_text(run.q);
    EXPECT_NE(log.find("SYSTEM: rename()->.pqf-new FAILED"), std::string::npos) << log;
    EXPECT_NE(log.find("SYSTEM: Requeue #2 " + run.q.queue("nofailed-2.pqf-part")), std::string::npos) << log;
    EXPECT_NE(log.find("SYSTEM: Requeue #1 " + run.q.queue("nofailed-1.pqf-part")), std::string::npos) << log;
    const std::string fields = "File:nofailed From:<alice@x.example> ";
    const std::string waiting = " SYSTEM: Refused recipients wait in " + run.q.queue("nofailed.pqf-busy");
    EXPECT_NE(log.find(fields + "To:<r001@y.example>" + waiting + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(fields + "To:<r002@y.example>" + waiting + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Requeued as"), std::string::npos) << log;

    // Its turn again while Failed is still missing: no server listens, and none is asked.
    size_t before = run.q.log().size();
    EXPECT_EQ(run.q.resume("nofailed"), 1);
    Lines all = run.q.log();
    Lines again(all.begin() + static_cast<long>(before), all.end());
    for (const auto& line : again) {
        EXPECT_EQ(line.find("Sending to"), std::string::npos) << line;
        EXPECT_EQ(line.find("connect"), std::string::npos) << line;
    }
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(run.q.queued(), Lines{"nofailed.pqf-busy"});

    // Once Failed can take a file, the refused recipients are filed and the original is done.
    ASSERT_EQ(CreateDirectoryA(failedDir.c_str(), nullptr), TRUE);
    EXPECT_EQ(run.q.resume("nofailed"), 0);
    EXPECT_FALSE(held(run.q, "nofailed.pqf-busy"));
    EXPECT_EQ(run.q.queued(), Lines{"nofailed-1.pqf-new"});
    EXPECT_EQ(run.q.failedFiles(), Lines{"nofailed-2.pqf-new"});
    log = log_text(run.q);
    EXPECT_NE(log.find(fields + "To:<r001@y.example> ERROR Failed as " + run.q.failed("nofailed-2.pqf-new")),
              std::string::npos) << log;
    EXPECT_NE(log.find(fields + "To:<r002@y.example> SUCCESS Requeued as " + run.q.queue("nofailed-1.pqf-new")),
              std::string::npos) << log;
    const auto accept = [](const std::string&, int) { return kAccept; };
    run.deliver_requeued(accept, 2);
    run.expect_each_once(recipients(3));
    EXPECT_EQ(run.transactions, 2);
}

TEST_F(RefusedRecipients, AGroupFiledIsNotFiledAgain)
{
    // Right after the Failed file is named, the other part is held open: its naming fails.
    HANDLE holder = INVALID_HANDLE_VALUE;
    DWORD openError = 0;
    const std::string part = run.q.queue("once-1.pqf-part");
    delivery_test::faultAction = [&](const std::string& point) {
        if (point == "refused-failed-named" && holder == INVALID_HANDLE_VALUE) {
            holder = CreateFileA(part.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
            openError = GetLastError();
        }
    };
    run.deliver("once", queue_file({head}, recipients(3)), kOneOfEach);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << openError;
    CloseHandle(holder);
    // The holder kept the part from being removed too: the busy-file recovery removes such a
    // leftover, here the test does.
    EXPECT_EQ(DeleteFileA(part.c_str()), TRUE);
    EXPECT_EQ(run.results[0], 1);
    EXPECT_EQ(run.q.failedFiles(), Lines{"once-2.pqf-new"});
    EXPECT_EQ(run.q.queued(), Lines{"once.pqf-busy"});

    // Only the recipient refused for now waits; the next try files it, and Failed keeps one copy.
    EXPECT_EQ(run.q.resume("once"), 0);
    EXPECT_EQ(run.q.failedFiles(), Lines{"once-2.pqf-new"});
    EXPECT_EQ(run.q.queued(), Lines{"once-1.pqf-new"});
    EXPECT_EQ(rcpts_of(read_file(run.q.queue("once-1.pqf-new"))), Lines{recipient(2)});
    run.expect_each_once(recipients(3));
}

TEST_F(RefusedRecipients, AKeptFileTakenOutByHandIsForgotten)
{
    ASSERT_EQ(RemoveDirectoryA((run.q.root() + "\\Failed").c_str()), TRUE);
    run.deliver("removed", queue_file({head}, recipients(3)), kOneOfEach);
    EXPECT_EQ(run.results[0], 1);
    ASSERT_EQ(DeleteFileA(run.q.queue("removed.pqf-busy").c_str()), TRUE);
    size_t before = run.q.log().size();
    EXPECT_EQ(run.q.resume("removed"), 0);
    EXPECT_FALSE(held(run.q, "removed.pqf-busy"));
    EXPECT_EQ(run.q.log().size(), before) << log_text(run.q);
    EXPECT_EQ(run.q.queued(), Lines{});
}

TEST_F(RefusedRecipients, WhenTheDeliveryTimeRunsOutTheWaitingRecipientsFailByName)
{
    emq_config.deleteOnSuccess = 0;
    ASSERT_EQ(RemoveDirectoryA((run.q.root() + "\\Failed").c_str()), TRUE);
    run.deliver("late", queue_file({head}, recipients(3)), kOneOfEach);
    EXPECT_EQ(run.results[0], 1);

    emq_config.cancelDelay = 0;
    EXPECT_EQ(run.q.resume("late"), 0);
    EXPECT_FALSE(held(run.q, "late.pqf-busy"));
    // The message went out: the file is filed as delivered, and no file shows its accepted
    // recipient as failed.
    EXPECT_EQ(run.q.sentFiles(), Lines{"late.pqf-new"});
    EXPECT_EQ(run.q.queued(), Lines{});
    const std::string fields = "File:late From:<alice@x.example> ";
    Lines log = run.q.log();
    Lines expired;
    for (const auto& line : log)
        if (line.find("Delivery time exceeded") != std::string::npos) expired.push_back(line);
    EXPECT_EQ(expired, (Lines{fields + "To:<r002@y.example> FAILURE: Delivery time exceeded.",
                              fields + "To:<r001@y.example> FAILURE: Delivery time exceeded."}));
    EXPECT_EQ(run.transactions, 1);
}

}  // namespace
