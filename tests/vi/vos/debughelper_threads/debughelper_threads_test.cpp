#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vi/vos/VDebugHelper.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_vi;

namespace {

TEST(DebugHelperThreads, RewritesWhileOverridesAndTheModeChange) {
    TempDir dir;
    CVDebugHelper helper;
    int mode = -1;
    ASSERT_EQ(1, helper.Init(CVString(dir.path().c_str()), mode));
    helper.AddAllowedHost(CVString("127.0.0.1"));
    ASSERT_EQ(1, helper.EnterEngineeringMode());

    std::atomic<int> heard{0};
    std::atomic<bool> stop{false};
    std::atomic<int> rewritten{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            const CVString url("http://api.example.com/a?qt=1");
            while (!stop.load()) {
                CVString newUrl, newHost;
                if (helper.PreSetUrl(url, newUrl, newHost)) {
                    // Only ever a complete rewrite to one of the stored addresses.
                    EXPECT_TRUE(newUrl == "http://127.0.0.1/a?qt=1" || newUrl == "http://127.0.0.1/b?qt=1");
                    EXPECT_TRUE(newHost == "127.0.0.1");
                    ++rewritten;
                }
                CVMapStringToString all;
                helper.GetTestAddress(all);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        helper.SetCallBack(CVString("api.example.com"), new CVDebugHelperCallBack([&heard](int) { ++heard; }));
        EXPECT_EQ(1, helper.SetTestAddress(CVString("api.example.com"), CVString(i % 2 ? "127.0.0.1/a" : "127.0.0.1/b")));
        if (i % 50 == 49) {
            EXPECT_EQ(1, helper.QuitEngineeringMode());
            EXPECT_EQ(1, helper.EnterEngineeringMode());
        }
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_GE(heard.load(), 200);
}

}  // namespace
