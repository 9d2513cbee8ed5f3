#include <gtest/gtest.h>

#include "agent/queue/activity_log.h"
#include "replay.h"
#include "agent/smtp/interpreter.h"

namespace {

struct Fields {
    std::string from, to;
};

Fields fields_of(const std::string& file) {
    MemoryPeer peer(file);
    Connection conn;
    peer.attach(&conn);
    SmtpTransaction tx;
    start_transaction(&tx);
    emq_smtp_replay(&tx, &conn, SMTP_STOP_AT_FIRST_ERROR, nullptr);
    char fromText[EMQ_LOG_FIELD_SIZE];
    char toText[EMQ_LOG_FIELD_SIZE];
    const char* from = emq_log_sender(&tx, fromText, sizeof fromText);
    const char* to = emq_log_first_recipient(&tx, toText, sizeof toText);
    Fields fields = {from ? from : "(none)", to ? to : "(none)"};
    emq_smtp_free(&tx);
    return fields;
}

TEST(LogFields, SenderAndFirstRecipient) {
    Fields one = fields_of("HELO x\r\nMAIL FROM:<a@b.org>\r\nRCPT TO:<c@d.org>\r\nDATA\r\n");
    EXPECT_EQ(one.from, "a@b.org");
    EXPECT_EQ(one.to, "c@d.org");
    Fields three = fields_of("HELO x\r\nMAIL FROM:<>\r\nRCPT TO:<c@d.org>\r\nRCPT TO:<e@f.org>\r\nRCPT TO:<last@g.org>\r\nDATA\r\n");
    EXPECT_EQ(three.from, "@") << "the null sender";
    EXPECT_EQ(three.to, "**@g.org") << "the domain of the file's last RCPT line";
    Fields none = fields_of("HELO x\r\n");
    EXPECT_EQ(none.from, "(none)");
    EXPECT_EQ(none.to, "(none)");
    char text[8];
    EXPECT_EQ(emq_log_sender(nullptr, text, sizeof text), nullptr);
}

TEST(LogFields, CutToTheCallersBuffer) {
    MemoryPeer peer("HELO x\r\nMAIL FROM:<sender@x.org>\r\nRCPT TO:<r@y>\r\nDATA\r\n");
    Connection conn;
    peer.attach(&conn);
    SmtpTransaction tx;
    start_transaction(&tx);
    emq_smtp_replay(&tx, &conn, SMTP_STOP_AT_FIRST_ERROR, nullptr);
    char small[7];
    EXPECT_STREQ(emq_log_sender(&tx, small, sizeof small), "sender");
    EXPECT_STREQ(emq_log_first_recipient(&tx, small, sizeof small), "r@y");
    EXPECT_EQ(emq_log_sender(&tx, small, 0), nullptr);
    emq_smtp_free(&tx);
}

}  // namespace
