// Status, recipient, file name and time stamp of activity-log lines in the agent's layout.
#include <gtest/gtest.h>

#include <string>

#include "logreader/log_fields.h"

namespace {

// One log line with the fields expected from it. An empty string means that the field is absent,
// never that it goes unchecked.
struct FieldCase {
    const char* line;
    const char* status;
    const char* recipient;
    const char* fileName;
};

void PrintTo(const FieldCase& c, std::ostream* out)
{
    std::string line = c.line;
    *out << "'" << (line.size() > 24 ? line.substr(24, 40) : line) << "'";
}

// An absent field must still have a begin inside the line or at its end, because substr throws
// beyond that; a length that is too long is merely cut at the end of the line.
std::string part(const std::string& line, LogSpan span)
{
    return line.substr(span.begin, span.length);
}

class LineFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(LineFields, AsTheAgentWritesThem)
{
    const FieldCase& c = GetParam();
    std::string line = c.line;
    // The texts are compared, not the pointers, so a line without a status must give an empty
    // word; a null pointer would not equal "".
    EXPECT_STREQ(logStatusWord(logLineStatus(line.data(), line.size())), c.status) << line;
    EXPECT_EQ(part(line, logLineRecipient(line.data(), line.size())), c.recipient) << line;
    EXPECT_EQ(part(line, logLineFileName(line.data(), line.size())), c.fileName) << line;
    // The lines are plain ASCII, so widening each character gives the same text in UTF-16. The
    // status must not depend on the character width; the other two fields are checked in narrow
    // form only.
    std::u16string wide(line.begin(), line.end());
    EXPECT_STREQ(logStatusWord(logLineStatus(wide.data(), wide.size())), c.status) << line;
}

// The rows fix how the fields rank. "SUCCESS: Received message" becomes RECEIVED, with the
// recipient taken from Original-Recipient= and the file name without its folder. "SUCCESS Requeued
// as" has no colon and so no status; its path gives the file name only when no File: field is
// there, hence q4 in one row and q5.pqf-new in the next. Status words count in capitals only and
// need a blank after the colon. A recipient ends at the first blank, even inside quotes, which is
// why "\"joe" is expected.
const FieldCase kLines[] = {
    {"2024/01/02 03:04:05.678 File:abc.pqf-new To:<postmaster> SUCCESS: delivered", "SUCCESS", "postmaster", "abc.pqf-new"},
    {"2026/12/17 09:00:01.002 File:q1 From:<a@x.test> To:<b@y.test> SUCCESS: 250 2.0.0 Ok: queued as 5", "SUCCESS", "b@y.test", "q1"},
    {"2026/12/17 09:00:01.002 File:q2 From:<a@x.test> To:<**@y.test> FAILURE: 451 4.3.0 try again", "FAILURE", "**@y.test", "q2"},
    {"2026/12/17 09:00:01.002 File:q3 From:<a@x.test> To:<b@y.test> ERROR: 550 5.1.1 unknown\tuser", "ERROR", "b@y.test", "q3"},
    {"2026/12/17 09:00:01.002 SYSTEM: Receive message 3 (timeout)", "SYSTEM", "", ""},
    {"2026/12/17 09:00:01.002 SUCCESS: Received message #1 C:\\q\\Incoming\\0001abcd.pqf-rcv (120 bytes) Original-Recipient=rcpt@z.test",
     "RECEIVED", "rcpt@z.test", "0001abcd.pqf-rcv"},
    {"2026/12/17 09:00:01.002 SUCCESS: Received message #2 C:\\q\\Incoming\\0002.pqf-rcv (9 bytes)", "RECEIVED", "", "0002.pqf-rcv"},
    {"2026/12/17 09:00:01.002 File:q4 From:<a@x.test> To:<b@y.test> SUCCESS Requeued as C:\\q\\q4x.pqf-new", "", "b@y.test", "q4"},
    {"2026/12/17 09:00:01.002 SUCCESS Requeued as C:\\q\\q5.pqf-new", "", "", "q5.pqf-new"},
    {"2026/12/17 09:00:01.002 Syntax Error: RCPT TO:<x (bad address)", "", "", ""},
    {"2026/12/17 09:00:01.002 Read Config <SOFTWARE\\Korvane Software\\Quillmark\\Postrider> error", "", "", ""},
    {"2026/12/17 09:00:01.002 File:q6 success: failure: error: system:", "", "", "q6"},
    {"", "", "", ""},
    // A server's reply names other status words or recipients: the agent's own come first.
    {"2026/12/17 09:00:01.002 File:q7 To:<b@y.test> ERROR: 550 see FAILURE: and SUCCESS: here", "ERROR", "b@y.test", "q7"},
    {"2026/12/17 09:00:01.002 File:q8 To:<b@y.test> FAILURE: 421 SUCCESS: Received message Original-Recipient=evil", "FAILURE", "b@y.test", "q8"},
    {"2026/12/17 09:00:01.002 File:q9 To:<b@y.test> SUCCESS: 250 C:\\x\\y ok", "SUCCESS", "b@y.test", "q9"},
    // An address may quote a local part with blanks and colons: the fields never lend their words.
    {"2026/12/17 09:00:01.002 File:qa From:<alice@example.test> To:<\"joe ERROR: x\"@example.com> Syntax Error: "
     "500 5.5.1 Command unrecognized (BOGUS)", "", "\"joe", "qa"},
    {"2026/12/17 09:00:01.002 File:qb From:<alice@example.test> To:<\"ann SUCCESS: y\"@example.com> FAILURE: "
     "SMTP connect to 127.0.0.1:9 (0x274d)", "FAILURE", "\"ann", "qb"},
    {"2026/12/17 09:00:01.002 File:qc From:<\"bob FAILURE: z\"@example.test> To:<c@example.com> SUCCESS: Sending to x",
     "SUCCESS", "c@example.com", "qc"},
    // The agent's word must begin its message; a word later in the message is not the line's.
    {"2026/12/17 09:00:01.002 File:qe Syntax Error: 501 5.5.4 Syntax (RCPT TO:<a ERROR: b>)", "", "", "qe"},
    {"2026/12/17 09:00:01.002 emq_check_spool(): Unacceptable filename: x SYSTEM: y.pqf-new", "", "", ""},
    // Lines without the agent's layout keep the leftmost word found anywhere.
    {"2026/12/17 09:00:01.002 File:qf To:<unended SUCCESS: x", "SUCCESS", "unended", "qf"},
    {"2026/12/17 09:00:01.002 File:qg", "", "", "qg"},
    {"2026/12/17 9:00:01.002 job 7 FAILURE: disk full", "FAILURE", "", ""},
    {"Dec 17 09:00:01 host mailer: status ERROR: queue full", "ERROR", "", ""},
    {"12 SUCCESS: no time stamp", "SUCCESS", "", ""},
    {"2026/12/17 09:00:01.002 SYSTEM:no blank after the colon", "", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Agent, LineFields, ::testing::ValuesIn(kLines));

// A line and whether a complete time stamp can be read from its start; the parts themselves are
// not compared here.
struct StampCase {
    const char* line;
    bool valid;
};

void PrintTo(const StampCase& c, std::ostream* out)
{
    *out << "'" << c.line << "'";
}

class TimeStamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStamps, AllSevenPartsInRangeOrNone)
{
    std::string line = GetParam().line;
    LogTimeStamp stamp;
    EXPECT_EQ(logLineTimeStamp(line.data(), line.size(), &stamp), GetParam().valid) << line;
}

// Parts may be padded with blanks, and nothing need follow the milliseconds, but a missing part,
// another separator or a sign is refused. Most other rows step just past one limit: month 13, day
// 32, hour 24, minute 60, second 60, milliseconds 1000. The year 67560 is 65536 + 2024, so a year
// cut to 16 bits before its check would wrongly pass as 2024.
const StampCase kStamps[] = {
    {"2024/01/02 03:04:05.678 x", true},
    {"2024/12/31 23:59:59.999", true},
    {" 2024/ 1/ 2  3: 4: 5. 6", true},
    {"2024/01/02 03:04:05", false},
    {"12 SUCCESS: x", false},
    {"", false},
    {"0000/00/00 00:00:00.000", false},
    {"2024/13/02 03:04:05.678", false},
    {"2024/01/32 03:04:05.678", false},
    {"2024/01/02 24:04:05.678", false},
    {"2024/01/02 03:60:05.678", false},
    {"2024/01/02 03:04:60.678", false},
    {"2024/01/02 03:04:05.1000", false},
    {"2024/-1/02 03:04:05.678", false},
    {"67560/01/02 03:04:05.678", false},
    {"2024-01-02 03:04:05.678", false},
    {"99/01/02 03:04:05.678", false},
};

INSTANTIATE_TEST_SUITE_P(Lines, TimeStamps, ::testing::ValuesIn(kStamps));

// A plain TEST may share the name TimeStamps because the parameterized cases are registered as
// Lines/TimeStamps, a different suite to GoogleTest.
TEST(TimeStamps, PartsAreReadInOrder)
{
    // Every part has a different value, so two parts stored in each other's place cannot go
    // unnoticed.
    std::string line = "2024/01/02 03:04:05.678 SUCCESS: x";
    LogTimeStamp s;
    // Stops the test on failure, as the lines below would otherwise read parts that may never have
    // been set.
    ASSERT_TRUE(logLineTimeStamp(line.data(), line.size(), &s));
    EXPECT_EQ(s.year, 2024);
    EXPECT_EQ(s.month, 1);
    EXPECT_EQ(s.day, 2);
    EXPECT_EQ(s.hour, 3);
    EXPECT_EQ(s.minute, 4);
    EXPECT_EQ(s.second, 5);
    EXPECT_EQ(s.milliseconds, 678);
}

} // namespace
