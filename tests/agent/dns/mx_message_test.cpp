// MX query building, reply recognition and answer parsing, without a network.
#include "agent/dns/mx_message.h"
#include "tests/agent/dns/dns_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds hand-built DNS messages to the MX query builder, the reply matcher and the answer parser,
// and compares bytes, result codes and host rows. Replies are put together from this query, and
// the matcher compares them with it again. Its length, 12 bytes of header, 14 of name and 4 of
// type and class, puts the first answer record at offset 30, and the pointer offsets in the
// malformed replies are counted from there. Matching and parsing are tested apart, so a reply
// given to the parser need not carry the query's identifier.
const Bytes kQuery = query_for("example.test", 0x4D2A);

// result is the parser's return value: the number of rows when positive, otherwise a code. rows is
// filled only for a positive result.
struct Parsed {
    int result;
    std::vector<MxHost> rows;
};

// The vector has one row more than the parser is told of, so data() points to a real row even for
// a capacity of 0.
Parsed parse(const Bytes& reply, int capacity = EMQ_MX_MAX_HOSTS) {
    std::vector<MxHost> rows(static_cast<size_t>(capacity) + 1);
    Parsed p;
    p.result = emq_mx_parse_answer(reply.data(), static_cast<int>(reply.size()), rows.data(), capacity);
    // A negative code must not reach the iterator arithmetic, where begin() + p.result would lie
    // before the vector.
    if (p.result > 0)
        p.rows.assign(rows.begin(), rows.begin() + p.result);
    return p;
}

std::vector<std::string> names(const Parsed& p) {
    std::vector<std::string> out;
    for (const MxHost& h : p.rows)
        out.push_back(h.hostName);
    return out;
}

// Joins `labels` labels of `each` characters with dots. The text has labels * each + labels - 1
// characters, so 4 labels of 49 give 199; on the wire each label takes one more byte for its
// length, and a zero byte ends the name.
std::string label_run(char c, size_t labels, size_t each) {
    std::string s;
    for (size_t i = 0; i < labels; ++i)
        s += (i ? "." : "") + std::string(each, c);
    return s;
}

// The identifier goes out high byte first, and the flags 0x0100 ask for recursion. The size can be
// taken from kQuery because the two queries differ only in the identifier. A trailing dot in the
// name must give the very same bytes.
TEST(BuildQuery, LaysOutHeaderQuestionTypeAndClass) {
    unsigned char out[512];
    int n = emq_mx_build_query("example.test", 0xBEEF, out, sizeof out);
    ASSERT_EQ(static_cast<int>(kQuery.size()), n);
    Bytes expected = cat({Bytes{0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0}, wire("example.test"), Bytes{0, 15, 0, 1}});
    EXPECT_EQ(expected, Bytes(out, out + n));
    EXPECT_EQ(n, emq_mx_build_query("example.test.", 0xBEEF, out, sizeof out));
    EXPECT_EQ(expected, Bytes(out, out + n));
}

// A label may hold at most 63 bytes and a whole name 255, so 64 characters in one label and 306
// bytes in all are both refused, as is the empty label in "a..b". The query for "abc.de" takes 12
// + 8 + 4 = 24 bytes: a buffer of 23 is refused and one of exactly 24 is enough.
TEST(BuildQuery, RefusesNamesThatCannotBeEncodedAndSmallBuffers) {
    unsigned char out[512];
    EXPECT_EQ(-1, emq_mx_build_query((std::string(64, 'x') + ".test").c_str(), 1, out, sizeof out));
    EXPECT_EQ(-1, emq_mx_build_query(label_run('y', 5, 60).c_str(), 1, out, sizeof out));  // 306 bytes
    EXPECT_EQ(-1, emq_mx_build_query("a..b", 1, out, sizeof out));
    int needed = static_cast<int>(query_for("abc.de", 1).size());
    EXPECT_EQ(-1, emq_mx_build_query("abc.de", 1, out, needed - 1));
    EXPECT_EQ(needed, emq_mx_build_query("abc.de", 1, out, needed));
}

bool matches(const Bytes& reply) {
    return emq_mx_reply_matches(kQuery.data(), static_cast<int>(kQuery.size()), reply.data(),
                                static_cast<int>(reply.size()));
}

// The second reply has response code 3 and no records. It still matches, because the matcher only
// decides whose reply it is; the code is judged by the parser.
TEST(ReplyMatch, TheRealReplyMatches) {
    EXPECT_TRUE(matches(reply_to(kQuery, {mx_record(10, "mx.example.test")})));
    EXPECT_TRUE(matches(reply_to(kQuery, {}, 3)));
}

TEST(ReplyMatch, NameCaseDoesNotMatter) {
    Bytes reply = cat({header(0x4D2A, 0x8180, 1, 0), question(wire("ExAmPlE.TEST"))});
    EXPECT_TRUE(matches(reply));
}

// A reply that must not be taken for the answer to kQuery, with the text that names it in a
// failure.
struct Mismatch {
    const char* what;
    Bytes reply;
};

// googletest finds this overload through the type's namespace and prints the case's name; without
// it the parameter would be shown as a dump of the object's raw bytes.
void PrintTo(const Mismatch& m, std::ostream* os) { *os << m.what; }

class ReplyMismatch : public ::testing::TestWithParam<Mismatch> {};

TEST_P(ReplyMismatch, IsNotTaken) { EXPECT_FALSE(matches(GetParam().reply)) << GetParam().what; }

// Most replies here differ from a matching one in a single point. "other name" keeps the length
// and changes only the last letter, so comparing lengths would not catch it. In "question name
// malformed" the pointer sits at offset 12 and points to offset 12, that is, to itself. "question
// cut short" lacks just the last byte of the class.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyMismatch,
    ::testing::Values(
        Mismatch{"other identifier", cat({header(0x4D2B, 0x8180, 1, 0), question(wire("example.test"))})},
        Mismatch{"no response flag", kQuery},
        Mismatch{"no question", header(0x4D2A, 0x8180, 0, 0)},
        Mismatch{"two questions", cat({header(0x4D2A, 0x8180, 2, 0), question(wire("example.test")),
                                       question(wire("example.test"))})},
        Mismatch{"other name", cat({header(0x4D2A, 0x8180, 1, 0), question(wire("example.tesu"))})},
        Mismatch{"longer name", cat({header(0x4D2A, 0x8180, 1, 0), question(wire("x.example.test"))})},
        Mismatch{"other type", cat({header(0x4D2A, 0x8180, 1, 0), question(wire("example.test"), 1)})},
        Mismatch{"other class", cat({header(0x4D2A, 0x8180, 1, 0), question(wire("example.test"), 15, 3)})},
        Mismatch{"question cut short", cat({header(0x4D2A, 0x8180, 1, 0), wire("example.test"), Bytes{0, 15, 0}})},
        Mismatch{"question name malformed", cat({header(0x4D2A, 0x8180, 1, 0), pointer_to(12), Bytes{0, 15, 0, 1}})},
        Mismatch{"header only", header(0x4D2A, 0x8180, 1, 0)},
        Mismatch{"a few bytes", Bytes{0x4D, 0x2A, 0x81}}));

// The two records of preference 20 must stay in the order they came, a before c, so the sort has
// to be stable.
TEST(Parse, SortsByPreferenceKeepingAnswerOrderForEqualOnes) {
    Parsed p = parse(reply_to(kQuery, {mx_record(20, "a.test"), mx_record(10, "b.test"), mx_record(20, "c.test")}));
    ASSERT_EQ(3, p.result);
    EXPECT_EQ((std::vector<std::string>{"b.test", "a.test", "c.test"}), names(p));
    EXPECT_EQ(10, p.rows[0].preference);
    EXPECT_EQ(20, p.rows[2].preference);
}

// Read as a signed 16-bit number, 65535 would be -1 and sort before 0.
TEST(Parse, PreferenceIsUnsigned) {
    Parsed p = parse(reply_to(kQuery, {mx_record(65535, "last.test"), mx_record(0, "first.test")}));
    ASSERT_EQ(2, p.result);
    EXPECT_EQ(0, p.rows[0].preference);
    EXPECT_EQ(65535, p.rows[1].preference);
}

// Each reply carries a usable MX record, so the code alone makes the difference. Only 2, the
// server failure, gives -4; the other errors in the table give 0, as if the domain had no mail
// exchanger.
TEST(Parse, ResponseCodes) {
    const Bytes mx = mx_record(10, "mx.test");
    struct { unsigned rcode; int result; } cases[] = {{0, 1}, {1, 0}, {2, -4}, {3, 0}, {4, 0}, {5, 0}, {9, 0}};
    for (auto& c : cases)
        EXPECT_EQ(c.result, parse(reply_to(kQuery, {mx}, c.rcode)).result) << "rcode " << c.rcode;
}

// The last argument of the second reply_to is the answer count put into the header: it says 0
// although one record follows.
TEST(Parse, NoAnswerRecordsMeansNoMailExchanger) {
    EXPECT_EQ(EMQ_MX_NONE, parse(reply_to(kQuery, {})).result);
    // Records present but not counted are not looked at.
    EXPECT_EQ(EMQ_MX_NONE, parse(reply_to(kQuery, {mx_record(1, "x.test")}, 0, 0)).result);
}

// The owner pointer_to(12) refers to the question's name, which starts right after the 12-byte
// header. The foreign record comes first in one reply and last in the other, so MX records already
// read do not save the answer.
TEST(Parse, AnyRecordThatIsNotMxSpoilsTheAnswer) {
    Bytes cname = record(pointer_to(12), 5, wire("real.test"));
    Bytes a = record(pointer_to(12), 1, Bytes{127, 0, 0, 1});
    EXPECT_EQ(EMQ_MX_BAD_ANSWER, parse(reply_to(kQuery, {cname, mx_record(10, "mx.real.test")})).result);
    EXPECT_EQ(EMQ_MX_BAD_ANSWER, parse(reply_to(kQuery, {mx_record(10, "mx.test"), a})).result);
}

// The first 128 records have preferences from 1000 down to 873, so sorting must turn them round:
// h127 first, h0 last.
TEST(Parse, StopsAtCapacityAndIgnoresTheRest) {
    std::vector<Bytes> records;
    for (unsigned i = 0; i < 128; ++i)
        records.push_back(mx_record(1000 - i, "h" + std::to_string(i) + ".test"));
    // With preferences 1 and 0 these two would head the list if they were read, so the capacity
    // must cut the records off before the sort.
    records.push_back(mx_record(1, "late1.test"));
    records.push_back(mx_record(0, "late2.test"));
    Parsed p = parse(reply_to(kQuery, records), 128);
    ASSERT_EQ(128, p.result);
    EXPECT_STREQ("h127.test", p.rows[0].hostName);
    EXPECT_STREQ("h0.test", p.rows[127].hostName);
    for (size_t i = 1; i < p.rows.size(); ++i)
        EXPECT_LE(p.rows[i - 1].preference, p.rows[i].preference);
}

// The better b.test is not seen: a single row goes to the first record of the answer, whatever its
// preference.
TEST(Parse, CapacityOfOne) {
    Parsed p = parse(reply_to(kQuery, {mx_record(20, "a.test"), mx_record(10, "b.test")}), 1);
    ASSERT_EQ(1, p.result);
    EXPECT_STREQ("a.test", p.rows[0].hostName);
}

TEST(Parse, LongExchangeNameIsCutTo127Characters) {
    std::string longName = label_run('q', 4, 49);  // 199 characters
    ASSERT_EQ(199u, longName.size());
    Parsed p = parse(reply_to(kQuery, {mx_record(5, longName)}));
    ASSERT_EQ(1, p.result);
    EXPECT_EQ(longName.substr(0, 127), std::string(p.rows[0].hostName));
}

// An exchange of one zero byte is the root name. It still counts as a row, so callers must expect
// an empty hostName.
TEST(Parse, RootExchangeBecomesAnEmptyName) {
    Parsed p = parse(reply_to(kQuery, {record(pointer_to(12), 15, mx_data(0, Bytes{0}))}));
    ASSERT_EQ(1, p.result);
    EXPECT_STREQ("", p.rows[0].hostName);
}

TEST(Parse, ExchangeMayPointIntoTheQuestion) {
    // "mx" followed by a pointer to the question name.
    Parsed p = parse(reply_to(kQuery, {record(pointer_to(12), 15, mx_data(10, cat({Bytes{2, 'm', 'x'}, pointer_to(12)})))}));
    ASSERT_EQ(1, p.result);
    EXPECT_STREQ("mx.example.test", p.rows[0].hostName);
}

// The first label is the three bytes "a.b". Its dot gets a backslash to tell it from the dots that
// separate labels.
TEST(Parse, ExchangeTextIsEscaped) {
    Parsed p = parse(reply_to(kQuery, {record(pointer_to(12), 15, mx_data(1, Bytes{3, 'a', '.', 'b', 4, 't', 'e', 's', 't', 0}))}));
    ASSERT_EQ(1, p.result);
    EXPECT_STREQ("a\\.b.test", p.rows[0].hostName);
}

// The header claims three records and two are there. The truncation flag makes that acceptable as
// long as at least one record was read.
TEST(Parse, TruncatedAnswerGivesTheRecordsThatCame) {
    const unsigned truncatedFlag = 0x0200;
    Bytes cut = reply_to(kQuery, {mx_record(20, "a.test"), mx_record(10, "b.test")}, 0, 3, truncatedFlag);
    Parsed p = parse(cut);
    ASSERT_EQ(2, p.result);
    EXPECT_EQ((std::vector<std::string>{"b.test", "a.test"}), names(p));
    // Without the truncation flag the missing record is a fault.
    EXPECT_EQ(EMQ_MX_BAD_ANSWER, parse(reply_to(kQuery, {mx_record(20, "a.test")}, 0, 2)).result);
    // Truncated before any record: nothing usable.
    EXPECT_EQ(EMQ_MX_BAD_ANSWER, parse(reply_to(kQuery, {}, 0, 2, truncatedFlag)).result);
}

struct Broken {
    const char* what;
    Bytes reply;
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.what; }

class ParseBroken : public ::testing::TestWithParam<Broken> {};

TEST_P(ParseBroken, IsABadAnswer) {
    EXPECT_EQ(EMQ_MX_BAD_ANSWER, parse(GetParam().reply).result) << GetParam().what;
}

// n must not exceed the size of b, since the unsigned subtraction would wrap to a huge length.
Bytes without_last(Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
}

// Ends in a 10-byte fixed part, 2 bytes of preference and 9 of exchange name, which is what the
// cuts below count from. Cutting 9 bytes removes the exchange, 10 leaves one byte of the
// preference, 14 reaches into the fixed part, and 20 leaves one byte after the owner.
const Bytes kOneMx = reply_to(kQuery, {mx_record(10, "mx.test")});

// The first record starts at offset 30, so an owner of pointer_to(30) refers to itself. Its
// exchange starts at 30 + 2 + 10 + 2 = 44, which makes pointer_to(44) a loop. The owner of three
// 63-byte labels takes 193 bytes, within the limit of 255 for a name, so its length on the wire
// alone would not refuse it.
INSTANTIATE_TEST_SUITE_P(
    Replies, ParseBroken,
    ::testing::Values(
        Broken{"exchange pointer loop", reply_to(kQuery, {record(pointer_to(12), 15, cat({Bytes{0, 10}, pointer_to(44)}))})},
        Broken{"exchange pointer past the end", reply_to(kQuery, {record(pointer_to(12), 15, cat({Bytes{0, 10}, pointer_to(900)}))})},
        Broken{"exchange cut short", without_last(kOneMx, 3)},
        Broken{"exchange missing", without_last(kOneMx, 9)},
        Broken{"preference cut short", without_last(kOneMx, 10)},
        Broken{"fixed part cut short", without_last(kOneMx, 14)},
        Broken{"owner only", without_last(kOneMx, 20)},
        Broken{"owner of reserved label type", reply_to(kQuery, {record(Bytes{0x41, 'a', 0}, 15, mx_data(1, wire("x.test")))})},
        Broken{"owner pointer to itself", reply_to(kQuery, {record(pointer_to(30), 15, mx_data(1, wire("x.test")))})},
        Broken{"owner too long to print", reply_to(kQuery, {record(cat({Bytes{63}, Bytes(63, 1), Bytes{63}, Bytes(63, 1),
                                                                                 Bytes{63}, Bytes(63, 1), Bytes{0}}),
                                                                      15, mx_data(1, wire("x.test")))})},
        Broken{"question name malformed", cat({header(1, 0x8180, 1, 1), Bytes{0x80, 0, 0, 15, 0, 1}, mx_record(1, "x.test")})},
        Broken{"question cut short", cat({header(1, 0x8180, 1, 1), wire("example.test"), Bytes{0, 15}})},
        Broken{"header cut short", Bytes{0x4D, 0x2A, 0x81, 0x80, 0, 1, 0, 1}}));

} // namespace
