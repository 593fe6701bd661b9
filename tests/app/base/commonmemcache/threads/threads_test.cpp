// The cache under eight threads (also run under ThreadSanitizer): writers
// and readers of the query-string tail, and creations racing the last
// Release.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../cache_fixture.h"
#include "support/vitest/text.h"

using namespace _tavmo_framework;

namespace {

const int kThreads = 8;

typedef cachetest::CacheTest CacheThreads;

// The value of key in a query string, or "<none>".
std::string ValueOf(const std::string& query, const std::string& key) {
    std::string probe = "&" + key + "=";
    size_t at = query.find(probe);
    if (at == std::string::npos) return "<none>";
    at += probe.size();
    return query.substr(at, query.find('&', at) - at);
}

}  // namespace

TEST_F(CacheThreads, KeysSetTogetherNeverDisagreeInAnyForm) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &failures] {
            for (int i = 0; i < 200; ++i) {
                std::string tag = std::to_string(t) + "x" + std::to_string(i);
                if (i % 2 == 0) {
                    // "mb" and "cuid" are only ever replaced together.
                    CVBundle params;
                    params.SetString(CVString("mb"), CVString(tag.c_str()));
                    params.SetString(CVString("cuid"), CVString(tag.c_str()));
                    params.SetString(CVString("os"), CVString("13"));
                    for (const char* key : {"screen_x", "screen_y", "dpi_x", "dpi_y"}) params.SetInt(CVString(key), 2);
                    cache->Init(params);
                } else {
                    cache->SetKey(CVString("channel"), CVString(tag.c_str()));
                }
                CVString out;
                int encode = i % 2, shortForm = (i / 2) % 2;
                if (cache->GetPhoneInfoUrl(out, encode, shortForm, 0) != 1) ++failures;
                std::string s = vitest::Utf8(out);
                if (!shortForm && ValueOf(s, "mb") != ValueOf(s, "cuid")) ++failures;
                if (ValueOf(s, "ver") != "1") ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(CacheLifetime, CreationsRacingTheLastReleaseNeverShareADyingInstance) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures] {
            for (int i = 0; i < 300; ++i) {
                void* out = nullptr;
                if (IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheInterfaceId), &out) != 0) {
                    ++failures;
                    continue;
                }
                auto* cache = static_cast<IVCommonMemCacheInterface*>(out);
                cache->SetKey(CVString("k"), i);
                int v = 0;
                cache->GetKey(CVString("k"), v);
                if (cache->AddRef() < 2) ++failures;
                cache->Release();
                cache->Release();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    void* out = nullptr;
    ASSERT_EQ(IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheInterfaceId), &out), 0);
    EXPECT_EQ(static_cast<IVCommonMemCacheInterface*>(out)->Release(), 0) << "every reference was given back";
}
