#include <gtest/gtest.h>

#include "app/walk/guidance/util/walk_service_hosts.h"

using namespace walk_navi;

TEST(WalkServiceHosts, OnlyHttpsOrLoopbackHttpBases) {
    struct Case {
        const char* base;
        int valid;
    } cases[] = {
        {"https://plan.example.com", 1},  {"https://plan.example.com:8443", 1}, {"http://127.0.0.1:8080", 1},
        {"http://localhost", 1},          {"http://[::1]:9000", 1},             {"https://[::1]", 1},
        {"http://plan.example.com", 0},   {"http://10.0.0.1:80", 0},            {"ftp://127.0.0.1", 0},
        {"https://", 0},                  {"https://host:0", 0},                {"https://host:65536", 0},
        {"https://host/path", 0},         {"https://ho st", 0},                 {"http://127.0.0.1.evil.com", 0},
        {"https://[::2]", 0},             {"http://localhost:80x", 0},          {nullptr, 0},
        {"http://127.0.0.2:8080", 1},     {"http://[0::1]", 1},                 {"http://127.example.org", 0},
        {"http://localhost.example", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CWalkServiceHosts::IsValidBase(c.base), c.valid) << (c.base ? c.base : "null");
}

TEST(WalkServiceHosts, RefusedBasesKeepTheOldValue) {
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "http://127.0.0.1:7000"), 1);
    EXPECT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "http://example.com"), 0);
    EXPECT_EQ(CWalkServiceHosts::GetHost(CWalkServiceHosts::kNewer).Compare(_tavmo_vi::CVString("http://127.0.0.1:7000")), 0);
    EXPECT_TRUE(CWalkServiceHosts::GetHost(CWalkServiceHosts::kClassic).IsEmpty());
    EXPECT_EQ(CWalkServiceHosts::SetHost(3, "https://a.b"), 0);
    EXPECT_TRUE(CWalkServiceHosts::GetHost(3).IsEmpty());
    EXPECT_EQ(CWalkServiceHosts::SetHost(-1, "https://a.b"), 0);
    EXPECT_TRUE(CWalkServiceHosts::GetHost(CWalkServiceHosts::kPanoImage).IsEmpty());
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kPanoImage, "https://pano.example.com"), 1);
    EXPECT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kPanoImage, "http://pano.example.com"), 0);
    EXPECT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kPanoImage, ""), 1);
    EXPECT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, ""), 1);
    EXPECT_TRUE(CWalkServiceHosts::GetHost(CWalkServiceHosts::kNewer).IsEmpty());
}
