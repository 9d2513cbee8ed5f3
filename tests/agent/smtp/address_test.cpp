/*
 * Runs the MAIL and RCPT address parser over a table of texts, then passes parsed nodes to the
 * formatter to check which parameters are written, and in what order, for a given set of server
 * capabilities. A node is released with free, while the ENVID and TRANSID strings belong to an
 * EnvelopeParams and go with emq_params_clear. The remaining tests cover the list of nodes and
 * what resetting or freeing a transaction leaves behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/smtp/address.h"
#include "agent/smtp/param_bits.h"
#include "agent/smtp/smtp_words.h"
#include "agent/smtp/text_lexers.h"
#include "agent/smtp/transaction.h"

namespace {

// The defaults let a refused row give only its text, kind and result, since the other fields are
// compared only when a node comes back.
struct ParseCase {
    const char* text;   // what follows the command word
    int kind;
    bool ok;
    const char* local = "";
    const char* domain = "";
    const char* extra = "";
    uint32_t flags = 0;
    int size = 0;
    // Null means that the parameter was not given; an empty value is refused by the parser, so it
    // needs no row of its own here.
    const char* envid = nullptr;
    const char* transid = nullptr;
};

const ParseCase kParseCases[] = {
    {" FROM:<a@b.org>", ADDRESS_MAIL, true, "a", "b.org", "", 0, 0, nullptr, nullptr},
    {" FROM:<>", ADDRESS_MAIL, true, "", "", "", 0, 0, nullptr, nullptr},
    {" TO:<>", ADDRESS_RCPT, false},
    {" from : < a@b >", ADDRESS_MAIL, true, "a", "b", "", 0, 0, nullptr, nullptr},
    {" TO:<@r1.example,@r2.example:u@d.example>", ADDRESS_RCPT, true, "u", "d.example", "", 0, 0, nullptr, nullptr},
    {" TO:<postmaster>", ADDRESS_RCPT, false},
    {" TO:<a@>", ADDRESS_RCPT, false},
    {" TO:<@d>", ADDRESS_RCPT, false},
    {" TO:<a@b", ADDRESS_RCPT, false},
    {" TO:a@b", ADDRESS_RCPT, false},
    {" FROM:<a@b>", ADDRESS_RCPT, false},
    {" TO:<a@b>", ADDRESS_MAIL, false},
    {" FROM:<", ADDRESS_MAIL, false},
    {" FROM:<a@b> SIZE=100", ADDRESS_MAIL, true, "a", "b", "", PARAM_SIZE, 100, nullptr, nullptr},
    {" FROM:<a@b> SIZE=100 SIZE=200", ADDRESS_MAIL, false},
    {" FROM:<a@b> SIZE=", ADDRESS_MAIL, true, "a", "b", "", PARAM_SIZE, 0, nullptr, nullptr},
    {" FROM:<a@b> SIZE=2147483648", ADDRESS_MAIL, false},
    {" FROM:<a@b> BODY=8BITMIME RET=HDRS ENVID=Q1 AUTH=<x@y> TRANSID=<t9>", ADDRESS_MAIL, true, "a", "b", "<x@y>",
     PARAM_BODY_8BITMIME | PARAM_RET_HDRS | PARAM_ENVID | PARAM_AUTH | PARAM_TRANSID, 0, "Q1", "t9"},
    {" FROM:<a@b> body = 7bit", ADDRESS_MAIL, true, "a", "b", "", PARAM_BODY_7BIT, 0, nullptr, nullptr},
    {" FROM:<a@b> BODY=8BIT BODY=7BIT", ADDRESS_MAIL, false},
    {" FROM:<a@b> BODY=BINARY", ADDRESS_MAIL, false},
    {" FROM:<a@b> RET=FULL RET=HDRS", ADDRESS_MAIL, false},
    {" FROM:<a@b> TRANSID=<>", ADDRESS_MAIL, false},
    {" FROM:<a@b> TRANSID=x1", ADDRESS_MAIL, false},
    {" FROM:<a@b> ENVID=", ADDRESS_MAIL, false},
    {" FROM:<a@b> AUTH=", ADDRESS_MAIL, false},
    {" FROM:<a@b> NOTIFY=NEVER", ADDRESS_MAIL, false},
    {" FROM:<a@b> SMTPUTF8", ADDRESS_MAIL, false},
    {" FROM:<a@b> SIZE", ADDRESS_MAIL, false},
    {" FROM:<a@b> .trailing text", ADDRESS_MAIL, true, "a", "b", "", 0, 0, nullptr, nullptr},
    {" TO:<c@d> NOTIFY=SUCCESS,DELAY ORCPT=rfc822;c@d", ADDRESS_RCPT, true, "c", "d", "rfc822;c@d",
     PARAM_NOTIFY_SUCCESS | PARAM_NOTIFY_DELAY | PARAM_ORCPT},
    {" TO:<c@d> NOTIFY=NEVER,SUCCESS", ADDRESS_RCPT, false},
    {" TO:<c@d> NOTIFY=SUCCESS,", ADDRESS_RCPT, false},
    {" TO:<c@d> NOTIFY=NEVER NOTIFY=NEVER", ADDRESS_RCPT, false},
    {" TO:<c@d> ORCPT=a ORCPT=b", ADDRESS_RCPT, false},
    {" TO:<c@d> SIZE=1", ADDRESS_RCPT, false},
};

class ParseAddress : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAddress, Case) {
    const ParseCase& c = GetParam();
    EnvelopeParams params = {};
    const char* cursor = c.text;
    const char* errorPosition = nullptr;
    AddressNode* node = emq_smtp_parse_address(&cursor, &errorPosition, c.kind,
                                               c.kind == ADDRESS_MAIL ? &params : nullptr);
    ASSERT_EQ(node != nullptr, c.ok) << c.text;
    // The error position is set on success too, and must lie within the text or at its closing
    // null.
    ASSERT_NE(errorPosition, nullptr);
    EXPECT_GE(errorPosition, c.text);
    EXPECT_LE(errorPosition, c.text + strlen(c.text));
    if (node) {
        EXPECT_STREQ(node->local, c.local);
        EXPECT_STREQ(node->domain, c.domain);
        EXPECT_STREQ(node->extra, c.extra);
        EXPECT_EQ(node->flags, c.flags);
        // A new node is not linked to anything, so it can be pushed on a list or freed alone.
        EXPECT_EQ(node->next, nullptr);
        EXPECT_EQ(params.size, c.size);
        EXPECT_STREQ(params.envid ? params.envid : "(none)", c.envid ? c.envid : "(none)");
        EXPECT_STREQ(params.transid ? params.transid : "(none)", c.transid ? c.transid : "(none)");
        free(node);
    }
    // Runs for refused rows as well, so anything the parser stored before it gave up is released.
    emq_params_clear(&params);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseAddress, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

AddressNode* parse(const char* text, int kind, EnvelopeParams* params) {
    const char* cursor = text;
    return emq_smtp_parse_address(&cursor, nullptr, kind, params);
}

// The formatter is told the room the test chooses and not the real buffer size, so a test can make
// it run short. A failure becomes "<-1>", which keeps it apart from a length of 0, returned as an
// empty string.
std::string format(const AddressNode* node, const EnvelopeParams* params, int kind, uint32_t caps, int room = 512) {
    char buffer[1024];
    int length = emq_smtp_format_address(buffer, room, node, params, kind, caps);
    return length < 0 ? "<-1>" : std::string(buffer, (size_t)length);
}

TEST(FormatAddress, AllParametersForAServerThatKnowsThem) {
    EnvelopeParams params = {};
    AddressNode* sender = parse(" FROM:<a@b> AUTH=<> ENVID=E1 TRANSID=<t1> RET=FULL SIZE=99 BODY=8BITMIME", ADDRESS_MAIL, &params);
    ASSERT_NE(sender, nullptr);
    // The output order is fixed: AUTH came first in the input and is written last.
    EXPECT_EQ(format(sender, &params, ADDRESS_MAIL, PARAM_ALL),
              "MAIL FROM:<a@b> BODY=8BITMIME SIZE=99 RET=FULL ENVID=E1 TRANSID=<t1> AUTH=<>");
    EXPECT_EQ(format(sender, &params, ADDRESS_MAIL, 0), "MAIL FROM:<a@b>");
    // PARAM_DSN admits both RET and ENVID. BODY, TRANSID and AUTH are left out because their own
    // capabilities are missing.
    EXPECT_EQ(format(sender, &params, ADDRESS_MAIL, PARAM_SIZE | PARAM_DSN),
              "MAIL FROM:<a@b> SIZE=99 RET=FULL ENVID=E1");
    EXPECT_EQ(format(sender, nullptr, ADDRESS_MAIL, PARAM_ALL),
              "MAIL FROM:<a@b> BODY=8BITMIME RET=FULL AUTH=<>") << "values kept in the params need them";
    free(sender);
    emq_params_clear(&params);
}

TEST(FormatAddress, NullSenderAndBodies) {
    EnvelopeParams params = {};
    AddressNode* sender = parse(" FROM:<> BODY=7BIT", ADDRESS_MAIL, &params);
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(format(sender, &params, ADDRESS_MAIL, PARAM_ALL), "MAIL FROM:<> BODY=7BIT");
    // BODY=7BIT also depends on the 8BITMIME capability and disappears without it.
    EXPECT_EQ(format(sender, &params, ADDRESS_MAIL, PARAM_ALL & ~(uint32_t)PARAM_8BITMIME), "MAIL FROM:<>");
    free(sender);
    // The params can be used again without clearing, because the first parse stored no strings in
    // them. BODY=8BIT must come back as written and not turn into 8BITMIME.
    AddressNode* eight = parse(" FROM:<> BODY=8BIT SIZE=0", ADDRESS_MAIL, &params);
    EXPECT_EQ(format(eight, &params, ADDRESS_MAIL, PARAM_ALL), "MAIL FROM:<> BODY=8BIT") << "SIZE=0 is left out";
    free(eight);
    emq_params_clear(&params);
}

TEST(FormatAddress, NotifyOrder) {
    AddressNode* rcpt = parse(" TO:<c@d> NOTIFY=SUCCESS,DELAY,FAILURE ORCPT=rfc822;c@d", ADDRESS_RCPT, nullptr);
    ASSERT_NE(rcpt, nullptr);
    // The low four bits hold the NOTIFY choices: success, delay and failure together give 0xe,
    // with bit 0 clear.
    EXPECT_EQ(rcpt->flags & 0xf, 0xeu);
    EXPECT_EQ(format(rcpt, nullptr, ADDRESS_RCPT, PARAM_ALL), "RCPT TO:<c@d> NOTIFY=FAILURE,DELAY,SUCCESS ORCPT=rfc822;c@d");
    free(rcpt);
    AddressNode* never = parse(" TO:<c@d> NOTIFY=NEVER", ADDRESS_RCPT, nullptr);
    EXPECT_EQ(format(never, nullptr, ADDRESS_RCPT, PARAM_ALL), "RCPT TO:<c@d> NOTIFY=NEVER");
    EXPECT_EQ(format(never, nullptr, 3, PARAM_ALL), "") << "another kind gives 0";
    free(never);
}

TEST(FormatAddress, RoomForTheLineEnd) {
    AddressNode* rcpt = parse(" TO:<c@d>", ADDRESS_RCPT, nullptr);
    // "RCPT TO:<c@d>" is 13 characters; with CR LF it needs 15.
    EXPECT_EQ(format(rcpt, nullptr, ADDRESS_RCPT, 0, 15), "RCPT TO:<c@d>");
    // One byte short for CR LF, so the call fails although the 13 characters themselves would fit.
    EXPECT_EQ(format(rcpt, nullptr, ADDRESS_RCPT, 0, 14), "<-1>");
    EXPECT_EQ(format(nullptr, nullptr, ADDRESS_RCPT, 0), "<-1>");
    free(rcpt);
}

TEST(AddressList, PushPopFree) {
    AddressNode* list = nullptr;
    // After the flags come pairs of text and length for local part, domain and extra, so a piece
    // of a longer text can be used without its own null. A null pointer with length 0 means no
    // extra.
    AddressBuilder one = {0, "a", 1, "x", 1, nullptr, 0};
    AddressBuilder two = {PARAM_ORCPT, "b", 1, "y", 1, "o", 1};
    emq_address_push(&list, emq_address_new(&one));
    emq_address_push(&list, emq_address_new(&two));
    ASSERT_EQ(emq_address_count(list), 2);
    EXPECT_STREQ(list->local, "b") << "newest first";
    AddressNode* head = emq_address_pop(&list);
    // Popping unlinks the node, so freeing it does not touch the rest of the list, which still
    // holds the first node.
    EXPECT_EQ(head->next, nullptr);
    EXPECT_STREQ(head->extra, "o");
    free(head);
    emq_address_free_all(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(emq_address_pop(&list), nullptr);
}

// Never set back to 0, so the expected count of 1 below holds only while a single test uses this
// counter.
int resets = 0;
int count_reset(SmtpTransaction*, CheckpointStore*, const char*, int code) {
    if (code == CHECKPOINT_RESET) resets++;
    return 0;
}

TEST(Transaction, ResetAddsMailOnlyWhenATransactionHadBegun) {
    SmtpTransaction tx;
    emq_smtp_init(&tx);
    tx.allowed = 0x1c60a307;
    // No checkpoint store is attached yet, so this call adds nothing to resets.
    emq_smtp_reset(&tx);
    EXPECT_EQ(tx.allowed, 0x1c60a307u) << "before HELO: nothing changes, USER and the rest stay";
    tx.allowed = 0x8b07 | CMD_DATA;
    // Sender, recipient and ENVID are all filled in, so the reset has something of each kind to
    // release.
    tx.sender = parse(" FROM:<a@b> ENVID=x", ADDRESS_MAIL, &tx.params);
    emq_address_push(&tx.recipients, parse(" TO:<c@d>", ADDRESS_RCPT, nullptr));
    CheckpointStore store = {};
    store.operation = count_reset;
    tx.checkpoint = &store;
    emq_smtp_reset(&tx);
    EXPECT_EQ(tx.allowed, 0xa707u);
    EXPECT_EQ(tx.sender, nullptr);
    EXPECT_EQ(tx.recipients, nullptr);
    EXPECT_EQ(tx.params.envid, nullptr);
    EXPECT_EQ(resets, 1);
    // The store is a local of this test with only its operation set, so it is detached before the
    // transaction is freed.
    tx.checkpoint = nullptr;
    emq_smtp_free(&tx);
}

TEST(Transaction, FreeClearsEverything) {
    SmtpTransaction tx;
    emq_smtp_init(&tx);
    // The transaction takes over its strings, so they are heap copies and not literals.
    tx.agentName = emq_strdup("Post.Rider");
    tx.hosts = emq_strdup("h");
    tx.port = emq_strdup("p");
    tx.etrnDomain = emq_strdup("e");
    tx.credentials.user = emq_strdup("u");
    tx.credentials.pass = emq_strdup("secret");
    tx.near.name = emq_strdup("n");
    tx.far.heloReply = emq_strdup("250 x");
    tx.timeout = 5;
    emq_smtp_free(&tx);
    SmtpTransaction zero;
    memset(&zero, 0, sizeof zero);
    // Compares every byte, padding included, so the free has to clear the structure as a whole; a
    // pointer or number left in any field, the password among them, would fail here.
    EXPECT_EQ(memcmp(&tx, &zero, sizeof tx), 0);
}

}  // namespace
