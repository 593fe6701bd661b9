#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "vi/vos/VDebugHelper.h"
#include "vi/vos/VFile.h"

using namespace _tavmo_vi;

namespace {

class DebugHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        helper_.reset(new CVDebugHelper());
        int mode = -1;
        ASSERT_EQ(1, helper_->Init(CVString(dir_.path().c_str()), mode));
        EXPECT_EQ(0, mode);
    }

    void On() {
        ASSERT_EQ(1, helper_->EnterEngineeringMode());
        helper_->AddAllowedHost(CVString("127.0.0.1"));
        helper_->AddAllowedHost(CVString("localhost:9000"));
    }

    std::string DbPath() const { return dir_ / "dh.sdb"; }

    TempDir dir_;
    std::unique_ptr<CVDebugHelper> helper_;
};

TEST_F(DebugHelperTest, ModeOffLeavesUrlsAlone) {
    CVString newUrl("sentinel"), newHost("sentinel");
    EXPECT_FALSE(helper_->PreSetUrl(CVString("http://a.example.com/x?y=1"), newUrl, newHost));
    EXPECT_TRUE(newUrl == "sentinel");
    EXPECT_TRUE(newHost == "sentinel");
    EXPECT_EQ(0, helper_->SetTestAddress(CVString("a.example.com"), CVString("127.0.0.1")));
    EXPECT_EQ(1, helper_->QuitEngineeringMode());  // already off

    CVDebugHelper uninitialised;
    EXPECT_EQ(0, uninitialised.EnterEngineeringMode());
    EXPECT_EQ(0, uninitialised.QuitEngineeringMode());
}

struct UrlCase {
    const char* key;
    const char* address;
    const char* url;
    const char* newUrl;  // null: no match
    const char* newHost;
};

TEST_F(DebugHelperTest, PreSetUrlRewritesMatchingUrls) {
    const UrlCase cases[] = {
        // An address without "//" goes after the request's scheme; the path is
        // dropped, the query string kept.
        {"api.example.com", "127.0.0.1:8080/svc", "https://api.example.com/a/b?qt=1&x=2",
         "https://127.0.0.1:8080/svc?qt=1&x=2", "127.0.0.1:8080"},
        // An address with "//" and nothing after its host gets a "/".
        {"api.example.com", "http://localhost:9000", "https://api.example.com/a?qt=1",
         "http://localhost:9000/?qt=1", "localhost:9000"},
        // Trailing "?" of the address are removed; no query, nothing appended.
        {"api.example.com", "http://127.0.0.1/p/q??", "http://api.example.com/path", "http://127.0.0.1/p/q",
         "127.0.0.1"},
        // Every word of the key, anywhere and in any order.
        {"qt=tile example", "127.0.0.1/t", "http://x.example.org/v?qt=tile&z=3", "http://127.0.0.1/t?qt=tile&z=3",
         "127.0.0.1"},
        {"qt=tile example", "127.0.0.1/t", "http://x.other.org/v?qt=tile", nullptr, nullptr},
        // A key that ends with a blank never matches.
        {"example ", "127.0.0.1/t", "http://x.example.org/v", nullptr, nullptr},
    };
    On();
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_EQ(1, helper_->SetTestAddress(CVString(c.key), CVString(c.address)));
        CVString newUrl("none"), newHost("none");
        bool matched = helper_->PreSetUrl(CVString(c.url), newUrl, newHost);
        if (c.newUrl == nullptr) {
            EXPECT_FALSE(matched);
            EXPECT_TRUE(newUrl == "none");
        } else {
            ASSERT_TRUE(matched);
            EXPECT_TRUE(newUrl == c.newUrl) << std::string(c.newUrl);
            EXPECT_TRUE(newHost == c.newHost);
        }
        ASSERT_EQ(1, helper_->DelTestAddress(CVString(c.key)));
    }
}

TEST_F(DebugHelperTest, OnlyConfiguredHostsAreAccepted) {
    On();
    EXPECT_EQ(0, helper_->SetTestAddress(CVString("example"), CVString("http://evil.example.net/x")));
    EXPECT_EQ(0, helper_->SetTestAddress(CVString("example"), CVString("127.0.0.1.evil.net/x")));
    EXPECT_EQ(0, helper_->SetTestAddress(CVString("example"), CVString("127.0.0.1@evil.net/x")));
    EXPECT_EQ(0, helper_->SetTestAddress(CVString("example"), CVString("localhost:9001/x")));  // other port
    EXPECT_EQ(0, helper_->SetTestAddress(CVString("example"), CVString("   ")));
    CVString address;
    EXPECT_FALSE(helper_->GetTestAddress(CVString("example"), address));
    EXPECT_EQ(1, helper_->SetTestAddress(CVString("example"), CVString("  127.0.0.1:1234/x  ")));
    ASSERT_TRUE(helper_->GetTestAddress(CVString("example"), address));
    EXPECT_TRUE(address == "127.0.0.1:1234/x");

    // A host removed from the list stops the override from applying.
    helper_->ClearAllowedHosts();
    CVString newUrl, newHost;
    EXPECT_FALSE(helper_->PreSetUrl(CVString("http://example/a"), newUrl, newHost));
}

TEST_F(DebugHelperTest, CallbacksHearSetDeleteAndQuit) {
    On();
    std::vector<int> events;
    helper_->SetCallBack(CVString("k"), new CVDebugHelperCallBack([&events](int e) { events.push_back(e); }));
    helper_->SetCallBack(CVString("empty"), new CVDebugHelperCallBack());  // no target: never called

    EXPECT_EQ(1, helper_->SetTestAddress(CVString("k"), CVString("127.0.0.1/a")));
    EXPECT_EQ(1, helper_->SetTestAddress(CVString("k"), CVString("127.0.0.1/a")));  // unchanged: no event
    EXPECT_EQ(1, helper_->SetTestAddress(CVString("k"), CVString("127.0.0.1/b")));
    EXPECT_EQ((std::vector<int>{0, 0}), events);

    EXPECT_EQ(1, helper_->DelTestAddress(CVString("k")));
    EXPECT_EQ(0, helper_->DelTestAddress(CVString("k")));
    EXPECT_EQ((std::vector<int>{0, 0, 1}), events);

    ASSERT_TRUE(CVFile::IsFileExist(CVString(DbPath().c_str())));
    EXPECT_EQ(1, helper_->QuitEngineeringMode());
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1}), events);
    EXPECT_FALSE(CVFile::IsFileExist(CVString(DbPath().c_str())));
    EXPECT_FALSE(helper_->IsEngineeringMode());
}

TEST_F(DebugHelperTest, OverridesAreStoredAsBoundValues) {
    On();
    const CVString key("x'); DROP TABLE tb_test_addr; --");
    ASSERT_EQ(1, helper_->SetTestAddress(key, CVString("127.0.0.1/q")));
    int status = 0;
    std::string out = RunCommand("sqlite3 '" + DbPath() + "' 'select key, value from tb_test_addr'", &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("x'); DROP TABLE tb_test_addr; --|127.0.0.1/q\n", out);

    CVMapStringToString all;
    EXPECT_TRUE(helper_->GetTestAddress(all));
    CVString v;
    EXPECT_TRUE(all.Lookup(key, v));
}

TEST_F(DebugHelperTest, RestartOnTheSameDirectoryStartsWithTheModeOff) {
    On();
    ASSERT_EQ(1, helper_->SetTestAddress(CVString("api.example.com"), CVString("127.0.0.1/x")));
    CVString newUrl, newHost;
    ASSERT_TRUE(helper_->PreSetUrl(CVString("http://api.example.com/a?b=1"), newUrl, newHost));
    helper_.reset();  // the process ends with the mode on
    ASSERT_TRUE(CVFile::IsFileExist(CVString(DbPath().c_str())));

    CVDebugHelper restarted;
    int mode = -1;
    ASSERT_EQ(1, restarted.Init(CVString(dir_.path().c_str()), mode));
    EXPECT_EQ(0, mode);
    EXPECT_FALSE(restarted.IsEngineeringMode());
    restarted.AddAllowedHost(CVString("127.0.0.1"));
    EXPECT_FALSE(restarted.PreSetUrl(CVString("http://api.example.com/a?b=1"), newUrl, newHost));
    CVString address;
    EXPECT_FALSE(restarted.GetTestAddress(CVString("api.example.com"), address));

    // Switched on again by the call, it starts empty.
    ASSERT_EQ(1, restarted.EnterEngineeringMode());
    EXPECT_FALSE(restarted.PreSetUrl(CVString("http://api.example.com/a?b=1"), newUrl, newHost));
    ASSERT_EQ(1, restarted.SetTestAddress(CVString("api.example.com"), CVString("127.0.0.1/y")));
    ASSERT_TRUE(restarted.PreSetUrl(CVString("http://api.example.com/a?b=1"), newUrl, newHost));
    EXPECT_TRUE(newUrl == "http://127.0.0.1/y?b=1");

    int again = -1;
    EXPECT_EQ(0, restarted.Init(CVString(dir_.path().c_str()), again));  // already initialised
    EXPECT_EQ(1, again);
}

TEST(DebugHelper, InitCreatesTheDirectoryAndRefusesAnEmptyOne) {
    TempDir dir;
    CVDebugHelper helper;
    int mode = -1;
    EXPECT_EQ(0, helper.Init(CVString(""), mode));
    EXPECT_EQ(0, mode);
    std::string sub = dir / "a\\b";
    ASSERT_EQ(1, helper.Init(CVString(sub.c_str()), mode));
    EXPECT_TRUE(CVFile::IsDirectoryExist(CVString((dir / "a/b").c_str())));
    ASSERT_EQ(1, helper.EnterEngineeringMode());
    EXPECT_TRUE(CVFile::IsFileExist(CVString((dir / "a/b/dh.sdb").c_str())));
    EXPECT_EQ(1, helper.EnterEngineeringMode());
}

TEST(DebugHelper, ProcessWideInstanceIsOneObject) {
    EXPECT_EQ(CVDebugHelper::GetInstance(), CVDebugHelper::GetInstance());
    CVString newUrl, newHost;
    EXPECT_FALSE(CVDebugHelper::GetInstance()->PreSetUrl(CVString("http://x/y"), newUrl, newHost));
}

}  // namespace
