// Which -d names the port list refuses, and why (said on stderr at start-up).
#include "serial/serial_common.h"

#include <gtest/gtest.h>

#include <string>

// A null reason means the name is listed; otherwise the exact reason text is expected.
TEST(ExtraDevices, RefusedNamesComeWithTheirReason) {
    // 300 characters, long enough to be refused for its length.
    const std::string too_long(300, 'a');
    struct {
        std::string name;
        const char* why; // null: listed
    } cases[] = {
        {"null", nullptr},
        {"/dev/null", nullptr},
        {"../../etc/passwd", "outside /dev"},
        {"/etc/passwd", "outside /dev"},
        {"pts/../../etc/passwd", "outside /dev"},
        {"pts/999999", "no such device"},
        {too_long, "name too long"},
        {"tty$1", "character not allowed in a device name"},
        {"", "empty name"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Names are taken relative to /dev, so "null" means /dev/null. Any path that leads outside
        // /dev is refused, even when it does so through pts/../.
        const char* why = ORB::serial_extra_device_problem(c.name.c_str());
        if (!c.why)
            EXPECT_EQ(why, nullptr);
        else
            EXPECT_STREQ(why, c.why);
    }
}
