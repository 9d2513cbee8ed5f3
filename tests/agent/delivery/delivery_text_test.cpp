/*
 * Checks the small text helpers of delivery on literal input and local buffers, with no server or
 * queue file involved. items_of and exchangers_left wrap the C calls so that a whole result can be
 * compared as a vector of strings. Besides plain results, the tests pin down what is cut, what is
 * cleared and where a length stops.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/conn/connection.h"
#include "agent/delivery/delivery_text.h"
#include "agent/dns/mx_lookup.h"

namespace {

// One cursor serves all the calls, each going on behind the item returned before, until a length
// of 0 ends the loop.
std::vector<std::string> items_of(const char* list)
{
    std::vector<std::string> items;
    const char* cursor = list;
    char item[64];
    while (emq_next_host_item(&cursor, item, sizeof item) > 0) items.push_back(item);
    return items;
}

struct HostListCase {
    const char* list;
    std::vector<std::string> items;
};

TEST(HostItems, SplitsAtBlanksTabsCommasAndSemicolons)
{
    // Separators in a row count as one, and those at either end yield no empty item. A colon does
    // not split, so a port stays with its host.
    const HostListCase cases[] = {
        {"a.example", {"a.example"}},
        {"a.example;b.example:2525", {"a.example", "b.example:2525"}},
        {" \t,;a , b\t;c;;", {"a", "b", "c"}},
        {"127.0.0.1:25,127.0.0.2", {"127.0.0.1:25", "127.0.0.2"}},
        {"", {}},
        {" ;,\t", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(items_of(c.list), c.items) << c.list;
}

TEST(HostItems, AMissingListHasNoItem)
{
    const char* cursor = nullptr;
    // Filled beforehand, so the check below proves that the call empties the buffer.
    char item[8] = "x";
    EXPECT_EQ(emq_next_host_item(&cursor, item, sizeof item), 0u);
    EXPECT_STREQ(item, "");
}

TEST(HostItems, AnItemLongerThanTheBufferIsCutAndTheCursorPassesIt)
{
    const char* cursor = "abcdefghij next";
    // Room for four characters and the NUL: the first call returns abcd and skips efghij, so the
    // second starts at next.
    char item[5];
    EXPECT_EQ(emq_next_host_item(&cursor, item, sizeof item), 4u);
    EXPECT_STREQ(item, "abcd");
    EXPECT_EQ(emq_next_host_item(&cursor, item, sizeof item), 4u);
    EXPECT_STREQ(item, "next");
}

TEST(FirstLine, EndsAtTheFirstCarriageReturnOrLineFeedOrTheLimit)
{
    EXPECT_EQ(emq_first_line_length("250 ok\r\n221 bye\r\n", 100), 6);
    EXPECT_EQ(emq_first_line_length("250 ok\n", 100), 6);
    EXPECT_EQ(emq_first_line_length("250 ok", 100), 6);
    EXPECT_EQ(emq_first_line_length("250 ok", 3), 3);
    EXPECT_EQ(emq_first_line_length("", 10), 0);
    EXPECT_EQ(emq_first_line_length(nullptr, 10), 0);
}

TEST(ReportLine, IsThePendingOutputOrTheFlushedLastReply)
{
    Connection conn;
    emq_conn_init(&conn);
    const char* text;
    EXPECT_EQ(emq_report_line(&conn, &text), 0);

    // Pending output without a terminating NUL: bounded by what is pending.
    memset(conn.out, 'x', sizeof conn.out);
    memcpy(conn.out, "452 Remote connection lost", 26);
    conn.outUsed = 26;
    EXPECT_EQ(std::string(text, emq_report_line(&conn, &text)), "452 Remote connection lost");

    // Flushed reply: nothing pending, the text still leads the buffer.
    strcpy(conn.out, "503 Bad sequence of commands [MAIL]\r\n");
    conn.outUsed = 0;
    EXPECT_EQ(std::string(text, emq_report_line(&conn, &text)), "503 Bad sequence of commands [MAIL]");
}

struct SplitNameCase {
    std::string base;
    unsigned n;
    std::string name;
    int usable;
};

// The limit counts the dash and the digits too: a base of 45 characters is usable with 9 (47 in
// all) but not with 10 (48). An unusable name must still be written out, as the text is compared
// in each case.
TEST(SplitBaseName, IsBaseDashNumberWhileShorterThan48Characters)
{
    const std::string b45(45, 'b'), b46(46, 'b'), b47(47, 'b');
    const SplitNameCase cases[] = {
        {"order", 1, "order-1", 1},
        {"order", 12, "order-12", 1},
        {b45, 9, b45 + "-9", 1},       // 47 characters
        {b45, 10, b45 + "-10", 0},     // 48
        {b46, 1, b46 + "-1", 0},       // 48
        {b47, 3, b47 + "-3", 0},
    };
    for (const auto& c : cases) {
        wchar_t out[300];
        std::wstring base(c.base.begin(), c.base.end());
        EXPECT_EQ(emq_split_base_name(out, 300, base.c_str(), c.n), c.usable) << c.name;
        EXPECT_EQ(std::wstring(out), std::wstring(c.name.begin(), c.name.end()));
    }
}

TEST(SplitBaseName, ATextThatDoesNotFitTheBufferIsCutAndNotUsable)
{
    // order-1 has seven characters and only five fit before the NUL, so the result is 0 although
    // seven is below 48.
    wchar_t out[6];
    EXPECT_EQ(emq_split_base_name(out, 6, L"order", 1), 0);
    EXPECT_STREQ(out, L"order");
}

std::vector<std::string> exchangers_left(std::vector<std::string> names)
{
    std::vector<MxHost> hosts(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        snprintf(hosts[i].hostName, sizeof hosts[i].hostName, "%s", names[i].c_str());
        // The original index travels in preference, so the check below shows that whole records
        // move up: mx2.example, third of three, must end second and still carry 2.
        hosts[i].preference = static_cast<int32_t>(i);
    }
    int kept = emq_drop_null_exchangers(hosts.data(), static_cast<int>(hosts.size()));
    std::vector<std::string> left;
    for (int i = 0; i < kept; ++i) {
        left.push_back(hosts[i].hostName);
        EXPECT_EQ(hosts[i].preference, static_cast<int32_t>(
                      std::find(names.begin(), names.end(), left.back()) - names.begin()));
    }
    return left;
}

TEST(MailExchangers, ANameOfTheRootAloneIsNoHostToTry)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ(exchangers_left({""}), Names{});
    EXPECT_EQ(exchangers_left({"", ""}), Names{});
    EXPECT_EQ(exchangers_left({"mx1.example", "", "mx2.example"}),
              (Names{"mx1.example", "mx2.example"}));
    EXPECT_EQ(exchangers_left({"", "mx.example"}), Names{"mx.example"});
    EXPECT_EQ(exchangers_left({"mx.example"}), Names{"mx.example"});
    EXPECT_EQ(emq_drop_null_exchangers(nullptr, 3), 0);
}

}  // namespace
