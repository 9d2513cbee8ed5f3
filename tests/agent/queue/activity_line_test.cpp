// The activity-log line layout and the bare-address reduction: plain text work.
#include <gtest/gtest.h>

#include <string>

#include "agent/queue/activity_line.h"

namespace {

std::string format_line(size_t size, const ActivityFields* fields, const char* format, ...)
{
    static const ActivityTime time = {2024, 3, 7, 9, 5, 4, 42};
    // The '#' fill gives the terminator check below its force: a NUL the formatter did not write
    // would not be there by chance.
    std::string out(size, '#');
    va_list args;
    va_start(args, format);
    size_t length = emq_format_activity_line(&out[0], size, &time, fields, format, args);
    va_end(args);
    // The returned length does not count the terminator, so the byte at that index has to be the
    // NUL.
    EXPECT_EQ(out.c_str()[length], '\0');
    return out.substr(0, length);
}

struct LayoutCase {
    ActivityFields fields;
    const char* expected;
};

TEST(ActivityLine, FieldsAppearInOrderEachFollowedByOneBlank)
{
    // A null field drops its label along with its value, so neither an empty "From:<>" nor a
    // doubled blank may appear.
    const LayoutCase cases[] = {
        {{nullptr, nullptr, nullptr}, "2024/03/07 09:05:04.042 SUCCESS Requeued as x\n"},
        {{"msg1", nullptr, nullptr}, "2024/03/07 09:05:04.042 File:msg1 SUCCESS Requeued as x\n"},
        {{"msg1", "a@b.example", "c@d.example"},
         "2024/03/07 09:05:04.042 File:msg1 From:<a@b.example> To:<c@d.example> "
         "SUCCESS Requeued as x\n"},
        {{"msg1", nullptr, "**@d.example"},
         "2024/03/07 09:05:04.042 File:msg1 To:<**@d.example> SUCCESS Requeued as x\n"},
    };
    for (const LayoutCase& c : cases)
        EXPECT_EQ(format_line(512, &c.fields, "SUCCESS Requeued as %s", "x"), c.expected);
}

TEST(ActivityLine, MessageArgumentsAreFormatted)
{
    ActivityFields none = {nullptr, nullptr, nullptr};
    EXPECT_EQ(format_line(512, &none, "SYSTEM: rename()->%s FAILED: %d:%s", ".pqf-next", 13,
                          "Permission denied"),
              "2024/03/07 09:05:04.042 SYSTEM: rename()->.pqf-next FAILED: 13:Permission denied\n");
    // "%.*s" with 3 takes "451" out of "451 later\r\n", which keeps the reply's own CR LF out of
    // the line.
    EXPECT_EQ(format_line(512, &none, "%s: Sending to %s [%s]: %.*s", "FAILURE", "relay", "",
                          3, "451 later\r\n"),
              "2024/03/07 09:05:04.042 FAILURE: Sending to relay []: 451\n");
}

TEST(ActivityLine, LongMessageIsCutAndStillEndsTheLine)
{
    ActivityFields none = {nullptr, nullptr, nullptr};
    std::string longText(5000, 'x');
    std::string line = format_line(64, &none, "%s", longText.c_str());
    // 64 bytes hold 63 characters and the NUL. The time stamp takes 24 and the line feed one,
    // which leaves 38 of the 5000 x's.
    ASSERT_EQ(line.size(), 63u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.substr(0, 24), "2024/03/07 09:05:04.042 ");
}

TEST(ActivityLine, TooSmallBufferGivesAnEmptyText)
{
    // One byte has room for the terminator alone.
    char out[1] = {'#'};
    ActivityTime time = {2024, 1, 1, 0, 0, 0, 0};
    va_list args{};
    EXPECT_EQ(emq_format_activity_line(out, sizeof out, &time, nullptr, "x", args), 0u);
    EXPECT_EQ(out[0], '\0');
}

struct BareCase {
    const char* value;
    const char* bare;
};

TEST(BareAddress, ReducesHeaderValuesToTheAddress)
{
    const BareCase cases[] = {
        {"\"Jane Roe\" <jane@example.org>", "jane@example.org"},
        {" jane@example.org (Jane Roe)", "jane@example.org"},
        {"jane@example.org", "jane@example.org"},
        {"Jane Roe", ""},
        {"", ""},
        {"'jane@example.org'", "jane@example.org"},
        {"a@b, c@d", "a@b"},
        {"\tx@y\t", "x@y"},
        {"J\xe9r\xf4me <j@example.org>", "j@example.org"},
        {"caf\xe9@example.org", "@example.org"},
        {"@", "@"},
    };
    for (const BareCase& c : cases) {
        // The reduction rewrites its buffer, so the literal is copied to writable memory first.
        char text[128];
        snprintf(text, sizeof text, "%s", c.value);
        emq_bare_address(text);
        EXPECT_STREQ(text, c.bare) << c.value;
    }
}

}  // namespace
