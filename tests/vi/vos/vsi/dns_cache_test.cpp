#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/vitest/wait.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VDNSParse.h"
#include "vi/vos/vsi/VDnsChecker.h"

using namespace _tavmo_vi;

namespace {

// "a.b.c.d:port" or "[v6]:port" of a cached address.
std::string Text(const st_addrinfo& a) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.ai_family == AF_INET) {
        sockaddr_in s;
        memcpy(&s, a.ai_addr, sizeof(s));
        inet_ntop(AF_INET, &s.sin_addr, buf, sizeof(buf));
        return std::string(buf) + ":" + std::to_string(ntohs(s.sin_port));
    }
    sockaddr_in6 s;
    memcpy(&s, a.ai_addr, sizeof(s));
    inet_ntop(AF_INET6, &s.sin6_addr, buf, sizeof(buf));
    return "[" + std::string(buf) + "]:" + std::to_string(ntohs(s.sin6_port));
}

std::string Lookup(const char* host, unsigned port) {
    st_addrinfo a;
    if (!CVDNSCache::Instance()->GetHostByName(CVString(host), port, a)) return "miss";
    return Text(a);
}

CVArray<CVString> Texts(std::initializer_list<const char*> list) {
    CVArray<CVString> out;
    for (const char* t : list) out.Add(CVString(t));
    return out;
}

tag_DomainParam Task(const char* host, unsigned port) {
    tag_DomainParam t{};
    strncpy(t.host, host, sizeof(t.host) - 1);
    t.port = port;
    return t;
}

bool ThreadNamed(const char* name) {
    DIR* d = opendir("/proc/self/task");
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == name) found = true;
    }
    closedir(d);
    return found;
}

class DnsCacheTest : public ::testing::Test {
protected:
    void SetUp() override { CVTestClock::Freeze(); }
    void TearDown() override {
        CVTestClock::Reset();
        CVDNSCache::Instance()->SetForceNotIPv6(1);
        CVDNSCache::SetEntryTTL(CVDNSCache::kDefaultTtlMs);
        smarthttpdns::DnsChecker::SetProbeAddress(true, "");
        smarthttpdns::DnsChecker::SetProbeAddress(false, "");
    }
};

}  // namespace

TEST_F(DnsCacheTest, HostKey) {
    CVString key;
    EXPECT_EQ(CVDNSCache::GetHostKey(CVString("h"), 443, key), 1);
    EXPECT_TRUE(key == CVString("h[443]"));
    EXPECT_EQ(CVDNSCache::GetHostKey(CVString(""), 443, key), 0);
}

TEST_F(DnsCacheTest, HttpDnsResistsResolverForFiveMinutesThenYields) {
    CVDNSCache* cache = CVDNSCache::Instance();
    auto v4 = Texts({"10.0.0.1"});
    cache->AddHttpDNS(CVString("protect.test"), 80, &v4, nullptr, 0);

    auto resolverResult = [&] {
        auto addr = Texts({"10.0.0.2"});
        std::vector<st_addrinfo> list;
        st_addrinfo a{};
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_port = htons(80);
        inet_pton(AF_INET, "10.0.0.2", &s.sin_addr);
        a.ai_family = AF_INET;
        a.ai_addrlen = sizeof(s);
        memcpy(a.ai_addr, &s, sizeof(s));
        list.push_back(a);
        cache->AddHostAndName(CVString("protect.test"), list, 80, DOMAIN_SOURCE_RESOLVER);
    };
    CVTestClock::Advance(299000);
    resolverResult();
    EXPECT_EQ(Lookup("protect.test", 80), "10.0.0.1:80");
    CVTestClock::Advance(2000);
    resolverResult();
    EXPECT_EQ(Lookup("protect.test", 80), "10.0.0.2:80");
    // HTTP-DNS always replaces.
    v4 = Texts({"10.0.0.3"});
    cache->AddHttpDNS(CVString("protect.test"), 80, &v4, nullptr, 0);
    EXPECT_EQ(Lookup("protect.test", 80), "10.0.0.3:80");
}

TEST_F(DnsCacheTest, HttpDnsKeepsOnePreferredAndAllOthers) {
    CVDNSCache* cache = CVDNSCache::Instance();
    cache->SetForceNotIPv6(0);
    struct Case {
        const char* host;
        std::initializer_list<const char*> v4, v6;
        int preferV6;
        const char* first;
    } cases[] = {
        {"two4.test", {"bad", "10.1.0.1", "10.1.0.2"}, {}, 0, "10.1.0.1:443"},
        {"mixed.test", {"10.2.0.1"}, {"2001:db8::1", "2001:db8::2"}, 0, "10.2.0.1:443"},
        {"v6first.test", {"10.3.0.1"}, {"nope", "2001:db8::3", "2001:db8::4"}, 1, "[2001:db8::3]:443"},
    };
    for (const auto& c : cases) {
        auto v4 = Texts(c.v4);
        auto v6 = Texts(c.v6);
        cache->AddHttpDNS(CVString(c.host), 443, &v4, &v6, c.preferV6);
        EXPECT_EQ(Lookup(c.host, 443), c.first) << c.host;
    }
    // Nothing parses: nothing stored.
    auto junk = Texts({"x"});
    cache->AddHttpDNS(CVString("junk.test"), 443, &junk, nullptr, 0);
    EXPECT_EQ(Lookup("junk.test", 443), "miss");
    EXPECT_EQ(Lookup("two4.test", 80), "miss");  // another port is another entry
}

TEST_F(DnsCacheTest, StoredCountsAndOrderOfHttpDns) {
    CVDNSCache* cache = CVDNSCache::Instance();
    // One of two IPv4 texts; three of one IPv4 and two IPv6, IPv4 first:
    // visible through the exchange of a later resolver-free replacement.
    auto v4two = Texts({"10.4.0.1", "10.4.0.2"});
    cache->AddHttpDNS(CVString("count.test"), 1, &v4two, nullptr, 0);
    std::vector<st_addrinfo> none;
    cache->AddHostAndName(CVString("count.test"), none, 1, DOMAIN_SOURCE_HTTPDNS);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(Text(none[0]), "10.4.0.1:1");

    auto v4 = Texts({"10.5.0.1"});
    auto v6 = Texts({"2001:db8::5", "2001:db8::6"});
    cache->AddHttpDNS(CVString("count6.test"), 2, &v4, &v6, 0);
    std::vector<st_addrinfo> got;
    cache->AddHostAndName(CVString("count6.test"), got, 2, DOMAIN_SOURCE_HTTPDNS);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(Text(got[0]), "10.5.0.1:2");
    EXPECT_EQ(Text(got[1]), "[2001:db8::5]:2");
    EXPECT_EQ(Text(got[2]), "[2001:db8::6]:2");
}

TEST_F(DnsCacheTest, IPv6PolicyWithUnknownAndKnownReachability) {
    CVDNSCache* cache = CVDNSCache::Instance();
    auto v4 = Texts({"10.6.0.1"});
    auto v6 = Texts({"2001:db8::7"});
    cache->AddHttpDNS(CVString("policy.test"), 80, &v4, &v6, 1);  // IPv6 first
    auto only6 = Texts({"2001:db8::8"});
    cache->AddHttpDNS(CVString("only6.test"), 80, nullptr, &only6, 1);

    // No probe address: both families unknown, so usable; the switch decides.
    cache->SetForceNotIPv6(1);
    EXPECT_EQ(Lookup("policy.test", 80), "10.6.0.1:80");
    EXPECT_EQ(Lookup("only6.test", 80), "[2001:db8::8]:80");  // no IPv4 to prefer
    cache->SetForceNotIPv6(0);
    EXPECT_EQ(Lookup("policy.test", 80), "[2001:db8::7]:80");

    // A probe address that cannot be reached makes IPv6 unusable whatever the switch.
    smarthttpdns::DnsChecker::SetProbeAddress(false, "not-an-address");
    CVTestClock::Advance(CVDNSCache::kProbeWindowMs + 1);
    EXPECT_EQ(cache->IsForceNotIPv6(), 1);
    EXPECT_EQ(Lookup("policy.test", 80), "10.6.0.1:80");
}

TEST_F(DnsCacheTest, EntriesPastTheTtlMiss) {
    CVDNSCache* cache = CVDNSCache::Instance();
    auto v4 = Texts({"10.7.0.1"});
    cache->AddHttpDNS(CVString("ttl.test"), 80, &v4, nullptr, 0);
    CVTestClock::Advance(CVDNSCache::kDefaultTtlMs - 1000);
    EXPECT_EQ(Lookup("ttl.test", 80), "10.7.0.1:80");
    CVTestClock::Advance(2000);
    EXPECT_EQ(Lookup("ttl.test", 80), "miss");
    CVDNSCache::SetEntryTTL(0);  // 0: no expiry
    EXPECT_EQ(Lookup("ttl.test", 80), "10.7.0.1:80");
}

TEST_F(DnsCacheTest, IpTable) {
    CVDNSCache* cache = CVDNSCache::Instance();
    auto v4 = Texts({"10.8.0.1"});
    auto v6 = Texts({"2001:db8::9"});
    auto empty = Texts({});
    EXPECT_EQ(cache->SetHostToIP(CVString("ip.test"), &v4, &v6, 1), 1);
    EXPECT_EQ(cache->SetHostToIP(CVString("ip.test"), &empty, &v6, 0), 0);  // keeps the older pair
    CVString ip;
    cache->SetForceNotIPv6(1);  // dual stack with the default switch: IPv4
    ASSERT_EQ(cache->GetIPByHost(CVString("ip.test"), ip), 1);
    EXPECT_TRUE(ip == CVString("10.8.0.1"));
    cache->SetForceNotIPv6(0);
    ASSERT_EQ(cache->GetIPByHost(CVString("ip.test"), ip), 1);
    EXPECT_TRUE(ip == CVString("2001:db8::9"));
    EXPECT_EQ(cache->GetIPByHost(CVString("unknown.test"), ip), 0);
    EXPECT_EQ(cache->GetIPByHost(CVString(""), ip), 0);
}

TEST_F(DnsCacheTest, OlderPlainHostInterface) {
    CVDNSCache* cache = CVDNSCache::Instance();
    CVString host("plain.test");
    unsigned ip = 0;
    EXPECT_EQ(cache->GetHostByName(host, ip), 0);
    EXPECT_EQ(cache->AddHostAndName(host, 0x0A000001u, 80, DOMAIN_SOURCE_RESOLVER, 0), 1);
    EXPECT_EQ(cache->AddHostAndName(host, 0x0A000002u, 80, DOMAIN_SOURCE_RESOLVER, 0), 1);  // young: left
    ASSERT_EQ(cache->GetHostByName(host, ip), 1);
    EXPECT_EQ(ip, 0x0A000001u);
    EXPECT_EQ(cache->AddHostAndName(host, 0x0A000003u, 80, DOMAIN_SOURCE_RESOLVER, 1), 1);  // priority wins
    ASSERT_EQ(cache->GetHostByName(host, ip), 1);
    EXPECT_EQ(ip, 0x0A000003u);
    EXPECT_EQ(cache->RemoveHostByName(host), 1);
    EXPECT_EQ(cache->GetHostByName(host, ip), 0);
}

TEST_F(DnsCacheTest, ResolverThreadFillsTheCacheAndSurvivesExit) {
    CVTestClock::Reset();  // the resolver's retry window runs on the real clock
    CVDNSParse* parse = CVDNSParse::GetInstance();
    const unsigned port = 40123;
    parse->Hold(true);
    tag_DomainParam a = Task("localhost", port), b = Task("localhost", port), c = Task("localhost", port + 1);
    parse->AddDNSTask(a);
    parse->AddDNSTask(b);
    EXPECT_EQ(parse->GetTaskCount(), 1);  // one task per host and port
    parse->AddDNSTask(c);
    EXPECT_EQ(parse->GetTaskCount(), 2);
    tag_DomainParam empty = Task("", port);
    parse->AddDNSTask(empty);
    EXPECT_EQ(parse->GetTaskCount(), 2);
    EXPECT_TRUE(vitest::WaitFor([] { return ThreadNamed("Quvex-Dns"); }));
    parse->Hold(false);

    ASSERT_TRUE(vitest::WaitFor([&] { return Lookup("localhost", port) != "miss"; }));
    EXPECT_EQ(Lookup("localhost", port), "127.0.0.1:" + std::to_string(port));
    CVString key;
    CVDNSCache::GetHostKey(CVString("localhost"), port, key);
    EXPECT_TRUE(key == CVString(("localhost[" + std::to_string(port) + "]").c_str()));

    parse->Exit();
    ASSERT_TRUE(vitest::WaitFor([&] { return !parse->IsRunning(); }));
    EXPECT_EQ(Lookup("localhost", port), "127.0.0.1:" + std::to_string(port));  // the cache stays

    tag_DomainParam d = Task("localhost", port + 2);
    parse->AddDNSTask(d);
    ASSERT_TRUE(vitest::WaitFor([&] { return Lookup("localhost", port + 2) != "miss"; }));
    EXPECT_EQ(Lookup("localhost", port), "127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(parse->IsRunning());

    // A name that cannot resolve leaves no entry and its task goes.
    tag_DomainParam bad = Task("no-such-host.invalid", port);
    parse->AddDNSTask(bad);
    ASSERT_TRUE(vitest::WaitFor([&] { return parse->GetTaskCount() == 0; }));
    EXPECT_EQ(Lookup("no-such-host.invalid", port), "miss");
}
