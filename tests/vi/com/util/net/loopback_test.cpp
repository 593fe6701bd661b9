#include <gtest/gtest.h>

#include <string>

#include "vi/com/util/net/VLoopback.h"

namespace {

TEST(Loopback, DecidedFromTheParsedAddressOrTheExactName) {
    struct Case {
        std::string host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"127.255.255.255", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"[0::1]", true},
        {"localhost", true},
        {"LocalHost", true},
        // Names that only start like a loopback address or name.
        {"127.example.org", false},
        {"127.0.0.1.example.com", false},
        {"localhost.example", false},
        {"localhost.", false},
        {"my-localhost", false},
        // Other addresses and broken forms.
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"10.0.0.1", false},
        {"::2", false},
        {"[::2]", false},
        {"::ffff:127.0.0.1", false},
        {"[127.0.0.1]", false},
        {"127.1", false},
        {"127.0.0.1:80", false},
        {"[::1", false},
        {"::1]", false},
        {"", false},
        {std::string("127.0.0.1\0.example.org", 23), false},
        {std::string("localhost\0", 10), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.loopback, _tavmo_vi::V_IsLoopbackHost(c.host)) << c.host;
        if (c.host.find('\0') == std::string::npos)
            EXPECT_EQ(c.loopback, _tavmo_vi::V_IsLoopbackHost(_tavmo_vi::CVString(c.host.c_str()))) << c.host;
    }
}

}  // namespace
