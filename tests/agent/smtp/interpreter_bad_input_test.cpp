// Malformed queue files: each is refused with the interpreter's exact reply, and nothing
// crashes or overruns, whatever the input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "agent/smtp/interpreter.h"
#include "replay.h"

namespace {

struct BadCase {
    const char* name;
    std::string file;
    std::string lastReply;     // the reply that ended the replay
    // "(none)" means that no complete line was taken, as at the end of the input or after a line
    // too long. An empty line that was taken and refused gives an empty string instead.
    std::string currentLine;   // the line the delivery log quotes with it
};

// Shown by name in test listings and failures.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadQueueFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadQueueFile, RefusedWithTheExactReply) {
    const BadCase& c = GetParam();
    // Each file is replayed byte by byte, in pieces of 7 and all at once, since (size_t)-1 exceeds
    // any file. The outcome must not depend on where a read happens to split a line.
    for (size_t chunk : {(size_t)1, (size_t)7, (size_t)-1}) {
        ReplayRun run = replay(c.file, chunk);
        EXPECT_EQ(run.result, 0) << "chunk " << chunk;
        EXPECT_EQ(run.lastReply, c.lastReply) << "chunk " << chunk;
        EXPECT_EQ(run.currentLine, c.currentLine) << "chunk " << chunk;
        // The refusal is the last thing written.
        std::string tail = run.transcript.substr(run.transcript.size() - c.lastReply.size() - 2);
        EXPECT_EQ(tail, c.lastReply + "\r\n") << "chunk " << chunk;
    }
}

const std::string kLong(2000, 'A');

INSTANTIATE_TEST_SUITE_P(
    Cases, BadQueueFile,
    ::testing::Values(
        BadCase{"BeginsWithMail", "MAIL FROM:<someone@example.org>\r\nRCPT TO:<c@d>\r\n",
                "503 Bad sequence of commands [MAIL FROM:<someone@examp]", "MAIL FROM:<someone@example.org>"},
        BadCase{"HostAfterHelo", "HELO x\r\nHOST mx.example\r\n", "503 Bad sequence of commands [HOST mx.example]",
                "HOST mx.example"},
        BadCase{"HostWithoutValue", "HOST   \r\n", "501 Syntax error: a host/port required", "HOST   "},
        BadCase{"PortWithoutValue", "PORT\r\n", "501 Syntax error: a host/port required", "PORT"},
        BadCase{"ToutWithLetters", "TOUT 5x\r\n", "501 Syntax error at \"x\"", "TOUT 5x"},
        BadCase{"ToutNegative", "TOUT -1\r\n", "501 Syntax error at \"-1\"", "TOUT -1"},
        BadCase{"ToutEmpty", "TOUT\r\n", "501 Syntax error at \"\"", "TOUT"},
        BadCase{"DataWithoutRecipient", "HELO x\r\nMAIL FROM:<a@b>\r\nDATA\r\n", "503 Bad sequence of commands [DATA]", "DATA"},
        BadCase{"SecondMail", "HELO x\r\nMAIL FROM:<a@b>\r\nMAIL FROM:<c@d>\r\n",
                "503 Bad sequence of commands [MAIL FROM:<c@d>]", "MAIL FROM:<c@d>"},
        BadCase{"RcptBeforeMail", "HELO x\r\nRCPT TO:<c@d>\r\n", "503 Bad sequence of commands [RCPT TO:<c@d>]", "RCPT TO:<c@d>"},
        BadCase{"EtrnAfterMail", "HELO x\r\nMAIL FROM:<a@b>\r\nETRN d\r\n", "503 Bad sequence of commands [ETRN d]", "ETRN d"},
        BadCase{"EtrnWithoutDomain", "ETRN  \r\n", "500 A domain required for ETRN", "ETRN  "},
        BadCase{"UnknownWord", "XYZZY plugh\r\n", "500 Syntax error, command unrecognized [XYZZY plugh]", "XYZZY plugh"},
        BadCase{"EmptyLine", "\r\n", "500 Syntax error, command unrecognized []", ""},
        BadCase{"Pop3Word", "RETR 1\r\n", "503 Bad sequence of commands [RETR 1]", "RETR 1"},
        BadCase{"Vrfy", "VRFY x\r\n", "502 Command not implemented [VRFY x]", "VRFY x"},
        BadCase{"HeloWithoutName", "HELO   \r\n", "501 Syntax error in parameters or arguments ", "HELO   "},
        BadCase{"RecipientWithoutDomain", "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<postmaster>\r\n",
                "501 Syntax error at \"postmast...\"", "RCPT TO:<postmaster>"},
        BadCase{"RepeatedSize", "HELO x\r\nMAIL FROM:<a@b> SIZE=100 SIZE=200\r\n", "501 Syntax error at \" SIZE=...\"",
                "MAIL FROM:<a@b> SIZE=100 SIZE=200"},
        BadCase{"TrailingCommaInNotify", "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d> NOTIFY=SUCCESS,\r\n",
                "501 Syntax error at \" NOTIFY=...\"", "RCPT TO:<c@d> NOTIFY=SUCCESS,"},
        BadCase{"UnclosedAddress", "HELO x\r\nMAIL FROM:<a@b\r\n", "501 Syntax error at \"a@b...\"", "MAIL FROM:<a@b"},
        BadCase{"NullRecipient", "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<>\r\n", "501 Syntax error at \" TO:<...\"",
                "RCPT TO:<>"},
        BadCase{"EndsAfterRecipients", "HELO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\n",
                "421 Post.Rider Unrecoverable IO error: Service shutdown", "(none)"},
        BadCase{"EmptyFile", "", "421 Post.Rider Unrecoverable IO error: Service shutdown", "(none)"},
        BadCase{"LastLineWithoutLineFeed", "HELO x\r\nMAIL FROM:<a@b>", "421 Post.Rider Unrecoverable IO error: Service shutdown",
                "(none)"},
        BadCase{"LineTooLong", "HELO x\r\n" + kLong + "\r\n", "500 Syntax error: command too long AAAAAAAAAAAAAAAAAAAAAAAA",
                "(none)"},
        BadCase{"NulAtLineStart", std::string("\0HELO x\r\n", 9), "500 Syntax error, command unrecognized []", ""},
        BadCase{"NulInsideAddress", "HELO x\r\n" + std::string("MAIL FROM:<a@b\0>\r\n", 18), "501 Syntax error at \"a@b...\"",
                "MAIL FROM:<a@b"},
        // Secrets of a refused line are masked in the reply and in the line the log quotes.
        BadCase{"PassAfterHelo", "HELO x\r\nPASS s3cret-pw\r\n", "503 Bad sequence of commands [PASS *]", "PASS *"},
        BadCase{"UserAfterHelo", "HELO x\r\nUSER alice\r\n", "503 Bad sequence of commands [USER *]", "USER *"},
        BadCase{"AuthWithInitialResponse", "EHLO x\r\nAUTH PLAIN AGFsaWNlAHMzY3JldA==\r\n",
                "503 Bad sequence of commands [AUTH PLAIN *]", "AUTH PLAIN *"},
        BadCase{"PassLineTooLong", "PASS " + kLong + "\r\n", "500 Syntax error: command too long PASS *", "(none)"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// One mebibyte without a line end. The refusal must come once a line can no longer fit, not after
// all the input has been collected.
TEST(BadInput, HugeFileOfOneLineEndsAtOnce) {
    std::string huge(1 << 20, 'M');
    ReplayRun run = replay(huge, 4096);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.lastReply, "500 Syntax error: command too long MMMMMMMMMMMMMMMMMMMMMMMM");
}

// With a stop mask of 0 the refusal of XYZZY is only answered, and the following lines are served.
// The result 0 then comes from the end of the input, which adds the 421.
TEST(BadInput, NonNegativeStopMaskReadsOn) {
    ReplayRun run = replay("XYZZY\r\nHELO x\r\nNOOP\r\n", (size_t)-1, 0);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.transcript,
              "500 Syntax error, command unrecognized [XYZZY]\r\n250 Post.Rider pleased to meet you\r\n250 No Operation\r\n"
              "421 Post.Rider Unrecoverable IO error: Service shutdown\r\n");
}

// A single line of 3000 characters yields three replies: two for stretches too long to hold, then
// one for the remainder, which ends in CR LF and is read as a command of its own. NOOP shows that
// reading is back in step.
TEST(BadInput, LongLineUnderNonNegativeStopMaskGoesOnWithTheNextLine) {
    ReplayRun run = replay(std::string(3000, 'Z') + "\r\nNOOP\r\n", 100, 0);
    EXPECT_EQ(run.transcript,
              "500 Syntax error: command too long ZZZZZZZZZZZZZZZZZZZZZZZZ\r\n"
              "500 Syntax error: command too long ZZZZZZZZZZZZZZZZZZZZZZZZ\r\n"
              "500 Syntax error, command unrecognized [ZZZZZZZZZZZZZZZZZZZZZZZZ]\r\n"
              "250 No Operation\r\n421 Post.Rider Unrecoverable IO error: Service shutdown\r\n");
}

// Bits in the mask make the interpreter return after a given command, here before MAIL is read.
// The result need not equal the bit that asked for it: 0x200 yields 0x100 for EHLO, while 0x2000
// yields 0x2000 for ETRN.
TEST(BadInput, HeloStopMaskReturnsAfterHelo) {
    ReplayRun run = replay("EHLO x\r\nMAIL FROM:<a@b>\r\n", (size_t)-1, 0x80000200u);
    EXPECT_EQ(run.result, 0x100);
    ReplayRun etrn = replay("ETRN d\r\n", (size_t)-1, 0x80002000u);
    EXPECT_EQ(etrn.result, 0x2000);
}

// Random input, seeded: lines built from the grammar's words, mutated with control bytes,
// NULs, bare line ends and long runs. The interpreter must answer with well-formed replies,
// end with one of its results, never let a secret through, and return at DATA only with a
// complete envelope.
TEST(BadInput, SeededRandomQueueFiles) {
    // The first six entries must keep their places: the ordered half of the files takes its MAIL
    // line from indices 2 and 3 and its RCPT lines from 4 and 5. New entries belong behind them.
    const char* pieces[] = {
        "HELO x", "EHLO client.example", "MAIL FROM:<a@b.org>", "MAIL FROM:<>", "RCPT TO:<c@d.org>",
        "RCPT TO:<e@f> NOTIFY=SUCCESS,DELAY ORCPT=rfc822;e@f", "MAIL FROM:<a@b> SIZE=10 BODY=8BITMIME",
        "DATA", "RSET", "NOOP", "QUIT", "HOST mx.example", "PORT 25", "TOUT 100", "USER someuser",
        "PASS Pa55-SECRET", "ETRN d.org", "VRFY x", "AUTH LOGIN", "TOP 1", "RCPT TO:<@r:x@y>",
        "MAIL FROM:<a@b> TRANSID=<q>", "", "mail from:<A@B> ret=full envid=x",
    };
    const char noise[] = {'\0', '\r', '\n', ' ', '\t', '<', '>', '@', ':', ',', '=', '.', 'x', '\x7f', '\xff'};
    // The fixed seed makes each run produce the same files, so a failure can be repeated. An
    // additional call of random() anywhere in the loop changes all the files after it.
    std::mt19937 random(0x5eed);
    // Counts how the rounds end. Without the minimums checked after the loop, a generator whose
    // files were nearly all refused early would still pass.
    int reachedData = 0, quit = 0, refused = 0;
    for (int round = 0; round < 20000; round++) {
        // Half the files follow the grammar's order (then mutated), half are words at random.
        std::vector<std::string> chosen;
        if (random() % 2) {
            const char* preamble[] = {"HOST mx.example", "TOUT 100", "USER someuser", "PASS Pa55-SECRET", "ETRN d.org", "NOOP"};
            // Each of these optional lines is included with a chance of one in three, and all of
            // them stand before HELO, where HOST is still allowed.
            for (const char* line : preamble)
                if (random() % 3 == 0) chosen.push_back(line);
            chosen.push_back(random() % 2 ? "HELO x" : "EHLO client.example");
            chosen.push_back(pieces[2 + random() % 2]);
            int recipients = 1 + (int)(random() % 3);
            for (int i = 0; i < recipients; i++) chosen.push_back(pieces[4 + random() % 2]);
            chosen.push_back("DATA");
        } else {
            // Between 0 and 11 lines, so an empty file occurs too.
            int lines = (int)(random() % 12);
            for (int i = 0; i < lines; i++) chosen.push_back(pieces[random() % (sizeof pieces / sizeof pieces[0])]);
        }
        std::string file;
        for (std::string line : chosen) {
            // The password line stays whole: it is the secret the replies must never show.
            bool secret = line.compare(0, 4, "PASS") == 0;
            // One line in six gets 1 to 3 insertions.
            int mutations = !secret && random() % 6 == 0 ? (int)(1 + random() % 3) : 0;
            for (int m = 0; m < mutations; m++) {
                // The position may equal the length, which appends. It is drawn anew for each
                // mutation because the line has grown.
                size_t at = line.empty() ? 0 : random() % (line.size() + 1);
                // One insertion in ten is a run of 500 to 1999 letters, to reach the limit on line
                // length; the others are a single byte from the noise table.
                if (random() % 10 == 0) line.insert(at, std::string(500 + random() % 1500, 'L'));
                else line.insert(at, 1, noise[random() % sizeof noise]);
            }
            file += line;
            file += random() % 8 == 0 ? "\n" : "\r\n";
        }
        if (random() % 3 == 0) file += "message\r\n.\r\n";
        // The top bit makes the interpreter stop at the first refusal; with 0 it reads on.
        uint32_t stopMask = random() % 2 ? 0x80000000u : 0;
        size_t chunk = 1 + random() % 700;
        ReplayRun run = replay(file, chunk, stopMask);
        // 0 stands for a refusal or the end of the input, 4 for QUIT and 0x1000 for DATA. Being
        // fatal, the check ends the test at the first round with another result.
        ASSERT_TRUE(run.result == 0 || run.result == 4 || run.result == 0x1000) << run.result;
        reachedData += run.result == 0x1000;
        quit += run.result == 4;
        refused += run.result == 0;
        if (stopMask & 0x80000000u) {
            // (Reading on after a line too long may start in the middle of the next line, so a
            // non-negative stop mask, which this system never uses, can show a part of it.)
            EXPECT_EQ(run.transcript.find("SECRET"), std::string::npos) << file;
            EXPECT_EQ(run.currentLine.find("SECRET"), std::string::npos) << file;
        }
        // Every reply line: three digits, a blank or '-', and CR LF.
        size_t at = 0;
        while (at < run.transcript.size()) {
            size_t end = run.transcript.find("\r\n", at);
            // Has to be fatal: with npos, end + 2 would wrap round to 1 and the loop would start
            // over near the beginning.
            ASSERT_NE(end, std::string::npos) << run.transcript;
            std::string reply = run.transcript.substr(at, end - at);
            // Ensures that reply[3] exists before it is looked at.
            ASSERT_GE(reply.size(), 4u) << reply;
            EXPECT_TRUE(isdigit((unsigned char)reply[0]) && isdigit((unsigned char)reply[1]) &&
                        isdigit((unsigned char)reply[2]) && (reply[3] == ' ' || reply[3] == '-'))
                << reply;
            at = end + 2;
        }
        // Stopping at DATA promises the caller an envelope that can be delivered, so both a sender
        // and at least one recipient must be there, however the lines were mutated.
        if (run.result == 0x1000) {
            EXPECT_EQ(run.lastReply, "354 Start mail input; end with <CRLF>.<CRLF>");
            EXPECT_NE(run.envelope.find("| from "), std::string::npos);
            EXPECT_NE(run.envelope.find("| to "), std::string::npos);
        }
    }
    // The generator reaches every ending, not only the first refusal.
    EXPECT_GT(reachedData, 50);
    EXPECT_GT(quit, 50);
    EXPECT_GT(refused, 1000);
}

// Bytes at random, seeded: any result but a crash or an overrun is fine; the interpreter ends.
TEST(BadInput, SeededRandomBytes) {
    std::mt19937 random(0xb17e5);
    for (int round = 0; round < 3000; round++) {
        std::string file;
        size_t length = random() % 4000;
        // Three bytes in four are printable, 32 to 126, and the fourth can have any value. Line
        // ends are therefore rare, and many lines grow long.
        for (size_t i = 0; i < length; i++) file += (char)(random() % 4 ? 32 + random() % 95 : random() % 256);
        ReplayRun run = replay(file, 1 + random() % 1400, random() % 2 ? 0x80000000u : 0);
        ASSERT_TRUE(run.result == 0 || run.result == 4 || run.result == 0x1000) << run.result;
        // Even an empty file must be answered. The check is fatal because the next line subtracts
        // 2 from the size, which would wrap round for a shorter transcript.
        ASSERT_GE(run.transcript.size(), 2u);
        EXPECT_EQ(run.transcript.compare(run.transcript.size() - 2, 2, "\r\n"), 0);
    }
}

}  // namespace
