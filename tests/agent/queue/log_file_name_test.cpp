// The activity log's name from Path, as the agent, the applet's Log page and the log reader
// all build it.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "agent/queue/log_file_name.h"

namespace {

struct NameCase {
    const char* path;
    const char* name;
};

TEST(LogFileName, TrailingSeparatorsGo)
{
    const NameCase cases[] = {
        {"C:\\Queue", "C:\\Queue\\Log\\Postrider.log"},
        {"C:\\Queue\\", "C:\\Queue\\Log\\Postrider.log"},
        {"C:\\Queue\\\\", "C:\\Queue\\Log\\Postrider.log"},
        {"C:\\Queue/\\/", "C:\\Queue\\Log\\Postrider.log"},
        {"C:\\Q\\ueue", "C:\\Q\\ueue\\Log\\Postrider.log"},
        {"\\", "\\Log\\Postrider.log"},
        {"/", "\\Log\\Postrider.log"},
        {"", "\\Log\\Postrider.log"},
    };
    for (const NameCase& c : cases) {
        char name[300];
        int length = emq_log_file_name(c.path, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_EQ(length, static_cast<int>(strlen(c.name))) << c.path;
    }
}

TEST(LogFileName, ANameThatDoesNotFitIsRefusedWhole)
{
    const std::string path(1023, 'q');
    const size_t needed = path.size() + 18 + 1;
    std::string name(needed, 'x');
    EXPECT_EQ(emq_log_file_name(path.c_str(), &name[0], needed), 1023 + 18);
    EXPECT_EQ(name.c_str(), path + "\\Log\\Postrider.log");
    // One byte short: nothing cut, an empty name.
    EXPECT_EQ(emq_log_file_name(path.c_str(), &name[0], needed - 1), -1);
    EXPECT_STREQ(name.c_str(), "");
    // Separators that go leave room: "q\\\\" needs only the room of "q".
    EXPECT_EQ(emq_log_file_name("q\\\\", &name[0], 20), 19);
    EXPECT_EQ(emq_log_file_name("q\\\\", &name[0], 19), -1);
}

}  // namespace
