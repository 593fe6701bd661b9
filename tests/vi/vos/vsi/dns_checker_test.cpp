#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VDnsChecker.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

using smarthttpdns::DnsChecker;

namespace {

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

class DnsCheckerTest : public ::testing::Test {
protected:
    void SetUp() override { CVTestClock::Freeze(); }
    void TearDown() override {
        CVTestClock::Reset();
        DnsChecker::SetProbeAddress(true, "");
        DnsChecker::SetProbeAddress(false, "");
        DnsChecker::SetProbeWindow(true, DnsChecker::kDefaultWindowMs);
        DnsChecker::SetProbeWindow(false, DnsChecker::kDefaultWindowMs);
    }
};

}  // namespace

TEST_F(DnsCheckerTest, ProbeAnswersByAddressAndClosesItsSocket) {
    struct Case {
        bool ipv4;
        const char* address;
        bool reachable;
    } cases[] = {
        {true, "127.0.0.1", true},    {false, "::1", true},       {true, "", false},    {false, "", false},
        {true, "127.0.0.256", false}, {true, "localhost", false}, {true, "::1", false}, {false, "127.0.0.1", false},
    };
    int before = OpenDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ipv4 ? "v4 " : "v6 ") + c.address);
        ASSERT_TRUE(DnsChecker::SetProbeAddress(c.ipv4, c.address));
        DnsChecker checker;
        EXPECT_EQ(c.ipv4 ? checker.is_ipv4_reachable() : checker.is_ipv6_reachable(), c.reachable);
        EXPECT_EQ(checker.probe_count(), 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DnsCheckerTest, ResultIsReusedWithinTheWindowAndRenewedAfterIt) {
    DnsChecker::SetProbeAddress(true, "127.0.0.1");
    DnsChecker checker;
    EXPECT_TRUE(checker.is_ipv4_reachable());
    // Within the window the stored answer stands even though the route changed.
    DnsChecker::SetProbeAddress(true, "not an address");
    CVTestClock::Advance(DnsChecker::kDefaultWindowMs);
    EXPECT_TRUE(checker.is_ipv4_reachable());
    EXPECT_EQ(checker.probe_count(), 1);
    CVTestClock::Advance(1);
    EXPECT_FALSE(checker.is_ipv4_reachable());
    EXPECT_EQ(checker.probe_count(), 2);
}

TEST_F(DnsCheckerTest, FamiliesKeepWindowsAndResultsOfTheirOwn) {
    DnsChecker::SetProbeAddress(true, "127.0.0.1");
    DnsChecker::SetProbeAddress(false, "::1");
    DnsChecker::SetProbeWindow(false, 10);
    DnsChecker checker;
    EXPECT_TRUE(checker.is_ipv4_reachable());
    EXPECT_TRUE(checker.is_ipv6_reachable());  // the first call of a family always probes
    EXPECT_EQ(checker.probe_count(), 2);
    CVTestClock::Advance(11);
    EXPECT_TRUE(checker.is_ipv4_reachable());
    EXPECT_EQ(checker.probe_count(), 2);
    EXPECT_TRUE(checker.is_ipv6_reachable());
    EXPECT_EQ(checker.probe_count(), 3);
}

TEST_F(DnsCheckerTest, ClockGoingBackEndsTheWindow) {
    DnsChecker::SetProbeAddress(true, "127.0.0.1");
    DnsChecker checker;
    checker.is_ipv4_reachable();
    CVTestClock::Advance(-1);
    checker.is_ipv4_reachable();
    EXPECT_EQ(checker.probe_count(), 2);
}

TEST_F(DnsCheckerTest, OverlongAddressIsRefusedAndTheOldOneKept) {
    ASSERT_TRUE(DnsChecker::SetProbeAddress(true, "127.0.0.1"));
    EXPECT_FALSE(DnsChecker::SetProbeAddress(true, std::string(64, '1').c_str()));
    EXPECT_EQ(DnsChecker::GetProbeAddress(true), "127.0.0.1");
    EXPECT_TRUE(DnsChecker::SetProbeAddress(true, nullptr));
    EXPECT_EQ(DnsChecker::GetProbeAddress(true), "");
    DnsChecker::SetProbeWindow(true, -5);
    EXPECT_EQ(DnsChecker::GetProbeWindow(true), 0);
}

TEST_F(DnsCheckerTest, DeviceServiceAnswersFromOneCheckerPerFamilyOnAnyThread) {
    using _tavmo_vi::vi_map::CVUtilsNetwork;
    DnsChecker::SetProbeAddress(true, "127.0.0.1");
    DnsChecker::SetProbeAddress(false, "::1");
    DnsChecker::SetProbeWindow(true, 0);
    DnsChecker::SetProbeWindow(false, 0);
    int before = OpenDescriptors();
    std::vector<std::thread> threads;
    std::vector<int> answers(8, -1);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&answers, i] {
            answers[i] = i % 2 ? CVUtilsNetwork::IsIpv6Reachable() : CVUtilsNetwork::IsIpv4Reachable();
        });
    }
    for (std::thread& t : threads) t.join();
    for (int a : answers) EXPECT_EQ(a, 1);
    EXPECT_EQ(OpenDescriptors(), before);
    DnsChecker::SetProbeAddress(false, "not-an-address");
    CVTestClock::Advance(1);
    EXPECT_EQ(CVUtilsNetwork::IsIpv6Reachable(), 0);
    EXPECT_EQ(CVUtilsNetwork::IsIpv4Reachable(), 1);
}

// The device service and the DNS cache say the same of a family: one without
// a probe address is not known, so usable; one with an address is what the
// probe finds.
TEST_F(DnsCheckerTest, DeviceServiceAndDnsCacheAgreeOnEveryFamily) {
    using _tavmo_vi::CVDNSCache;
    using _tavmo_vi::vi_map::CVUtilsNetwork;
    struct Case {
        const char* v4;
        const char* v6;
        int v4Answer, v6Answer;
    } cases[] = {
        {"", "", 1, 1},
        {"127.0.0.1", "", 1, 1},
        {"", "::1", 1, 1},
        {"", "not-an-address", 1, 0},
        {"not-an-address", "::1", 0, 1},
    };
    CVDNSCache* cache = CVDNSCache::Instance();
    cache->SetForceNotIPv6(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("v4 '") + c.v4 + "' v6 '" + c.v6 + "'");
        DnsChecker::SetProbeAddress(true, c.v4);
        DnsChecker::SetProbeAddress(false, c.v6);
        CVTestClock::Advance(std::max(DnsChecker::kDefaultWindowMs, CVDNSCache::kProbeWindowMs) + 1);
        EXPECT_EQ(CVUtilsNetwork::IsIpv4Reachable(), c.v4Answer);
        EXPECT_EQ(CVUtilsNetwork::IsIpv6Reachable(), c.v6Answer);
        // The cache keeps to IPv4 exactly when IPv6 is not usable.
        EXPECT_EQ(cache->IsForceNotIPv6(), c.v6Answer ? 0 : 1);
    }
    cache->SetForceNotIPv6(1);
}
