// The poll session against a real dovecot POP3 server on loopback, started by pop3_dovecot.sh
// with one mailbox per test (maildir under POP3_E2E_WORK, port POP3_E2E_PORT). The tests put
// the messages into the maildir as a delivery agent would (LF line ends), run the session and
// look at Incoming, the activity log and what is left in the maildir.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/queue/config.h"
#include "agent/queue/session_table.h"
#include "pop3_test_support.h"

namespace {

using pop3_test::QueueFolder;
using pop3_test::contents;
using pop3_test::receipt_line;
using pop3_test::same_texts;
using pop3_test::sorted;

const char kHost[] = "127.0.0.1";
// The accounts of the throw-away passwd-file (pop3_dovecot.sh).
const char kApopUser[] = "apop-box";
const char kPlainUser[] = "plain-box";
const char kFullUser[] = "full-box";
const char kPassword[] = "Mail-Secret-42";

std::string env(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

std::string maildir(const std::string& user)
{
    return pop3_test::windows_path(env("POP3_E2E_WORK") + "/mail/" + user);
}

// Messages left in the mailbox, new or seen.
size_t messages_on_server(const std::string& user)
{
    return test_files::list_folder(maildir(user) + "\\new").size() + test_files::list_folder(maildir(user) + "\\cur").size();
}

// Delivers the messages (LF line ends) into the maildir's new folder, in order, so that the
// server numbers them 1, 2, ...
void deliver(const std::string& user, const std::vector<std::string>& messages)
{
    static int delivered = 0;
    for (size_t k = 0; k < messages.size(); ++k) {
        ++delivered;
        std::string name = std::to_string(1700000000 + delivered) + ".M" + std::to_string(delivered) +
                           "P1.postrider";
        std::string temp = maildir(user) + "\\tmp\\" + name;
        HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << temp;
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, messages[k].data(), static_cast<DWORD>(messages[k].size()),
                              &written, nullptr));
        CloseHandle(file);
        ASSERT_TRUE(MoveFileA(temp.c_str(), (maildir(user) + "\\new\\" + name).c_str()));
    }
}

// The message as a POP3 client receives it: CR LF line ends.
std::string crlf(const std::string& message)
{
    std::string out;
    for (char c : message) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const std::string kPlain =
    "From: sender@there.example\nTo: agent@here.example\nSubject: dots\n\n"
    ".a line that begins with a dot\n..two dots\n.\nthe line above held one dot\n";
const std::string kReport =
    "From: MAILER-DAEMON@relay.example\nTo: agent@here.example\nSubject: Undelivered Mail\n"
    "MIME-Version: 1.0\nContent-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\n\n"
    "--b\n\nThe mail system could not deliver.\n--b\nContent-Type: message/delivery-status\n\n"
    "Reporting-MTA: dns; relay.example\n\nFinal-Recipient: rfc822; lost@there.example\n"
    "Action: failed\nStatus: 5.1.1\n--b--\n";

// Many blocks of the connection's buffer, dot lines, 8-bit bytes.
std::string large_message(int lines)
{
    std::string message = "From: bulk@there.example\nSubject: large\n\n";
    for (int line = 0; line < lines; ++line) {
        if (line % 5 == 0) message += ".";
        for (int c = 0; c < 60; ++c) {
            unsigned char byte = static_cast<unsigned char>(32 + (line * 7 + c) % 224);
            message += static_cast<char>(byte == 127 ? '~' : byte);
        }
        message += "\n";
    }
    return message;
}

class Pop3Dovecot : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (env("POP3_E2E_PORT").empty() || env("POP3_E2E_WORK").empty())
            GTEST_SKIP() << "run by pop3_dovecot.sh, which starts the server";
    }
    void use(const char* user, const char* pass)
    {
        pop3_test::configure_mailbox(kHost, env("POP3_E2E_PORT"), user, pass);
    }

    QueueFolder queue;
};

TEST_F(Pop3Dovecot, ApopFetchesEveryMessageAndDeletesIt)
{
    const std::string large = large_message(400);
    deliver(kApopUser, {kPlain, kReport, large});
    ASSERT_EQ(messages_on_server(kApopUser), 3u);
    use(kApopUser, kPassword);

    EXPECT_EQ(pop3_test::run_session_and_read_state(), EMQ_STATE_COMPLETE);
    EXPECT_TRUE(same_texts(contents(queue), sorted({crlf(kPlain), crlf(kReport), crlf(large)})));
    EXPECT_EQ(queue.log(), (std::vector<std::string>{
                               receipt_line(queue, 3, crlf(large)),
                               receipt_line(queue, 2, crlf(kReport), " Original-Recipient=lost@there.example"),
                               receipt_line(queue, 1, crlf(kPlain))}));
    EXPECT_EQ(messages_on_server(kApopUser), 0u);
}

TEST_F(Pop3Dovecot, UserAndPassWhenApopIsDisabled)
{
    deliver(kPlainUser, {kPlain});
    use(kPlainUser, kPassword);
    emq_config.disableApop = 1;

    EXPECT_EQ(pop3_test::run_session_and_read_state(), EMQ_STATE_COMPLETE);
    EXPECT_TRUE(same_texts(contents(queue), std::vector<std::string>{crlf(kPlain)}));
    EXPECT_EQ(queue.log(), std::vector<std::string>{receipt_line(queue, 1, crlf(kPlain))});
    EXPECT_EQ(messages_on_server(kPlainUser), 0u);

    // Polling the emptied mailbox again logs nothing and still reads as a good poll.
    EXPECT_EQ(pop3_test::run_session_and_read_state(), EMQ_STATE_COMPLETE);
    EXPECT_EQ(queue.log().size(), 1u);
}

TEST_F(Pop3Dovecot, WrongPasswordLosesNothing)
{
    deliver(kApopUser, {kPlain});
    use(kApopUser, "not-the-password");

    EXPECT_EQ(pop3_test::run_session_and_read_state(), EMQ_STATE_ERROR);
    EXPECT_EQ(queue.log(), std::vector<std::string>{
                               "SYSTEM: POP3 logon to 127.0.0.1 as apop-box (-ERR [AUTH] Authentication failed.)"});
    EXPECT_TRUE(queue.received().empty());
    EXPECT_EQ(messages_on_server(kApopUser), 1u);

    // The right password later fetches it.
    use(kApopUser, kPassword);
    EXPECT_EQ(pop3_test::run_session_and_read_state(), EMQ_STATE_COMPLETE);
    EXPECT_TRUE(same_texts(contents(queue), std::vector<std::string>{crlf(kPlain)}));
    EXPECT_EQ(messages_on_server(kApopUser), 0u);
}

// The Incoming folder lies on a small file system (POP3_E2E_SMALL_INCOMING): the large message
// does not fit, its partial file is removed and it stays on the server; the small one is fetched.
TEST_F(Pop3Dovecot, AFailedStoreKeepsTheMessageOnTheServer)
{
    std::string small = env("POP3_E2E_SMALL_INCOMING");
    if (small.empty()) GTEST_SKIP() << "no small file system for the Incoming folder";
    std::string incoming = pop3_test::windows_path(small) + "\\";
    ASSERT_LT(incoming.size(), sizeof emq_config.incomingDir);
    const std::string large = large_message(4000);
    deliver(kFullUser, {large, kPlain});
    use(kFullUser, kPassword);
    memcpy(emq_config.incomingDir, incoming.c_str(), incoming.size() + 1);

    EXPECT_EQ(pop3_test::run_session_and_read_state(), EMQ_STATE_ERROR);
    std::vector<std::string> stored = test_files::list_folder(pop3_test::windows_path(small));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(same_texts({pop3_test::read_file(incoming + stored[0])}, {crlf(kPlain)}));
    EXPECT_EQ(queue.log(), (std::vector<std::string>{
                               "SUCCESS: Received message #2 " + incoming + stored[0] + " (" +
                                   std::to_string(crlf(kPlain).size()) + " bytes)",
                               "SYSTEM: Receive message 1 transfer failed (-2)"}));
    EXPECT_EQ(messages_on_server(kFullUser), 1u);
    DeleteFileA((incoming + stored[0]).c_str());
}

// Run after pop3_dovecot.sh stopped the server.
TEST_F(Pop3Dovecot, ServerDownLosesNothing)
{
    deliver(kPlainUser, {kPlain});
    use(kPlainUser, kPassword);

    EXPECT_EQ(pop3_test::run_session_and_read_state(), EMQ_STATE_ERROR);
    EXPECT_EQ(queue.log(), std::vector<std::string>{"SYSTEM: POP3 connect to 127.0.0.1:" +
                                                    env("POP3_E2E_PORT")});
    EXPECT_TRUE(queue.received().empty());
    EXPECT_EQ(messages_on_server(kPlainUser), 1u);
}

}  // namespace
