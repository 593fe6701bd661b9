// Parameters of the cache: Init, the typed setters and getters, and
// EnCrypt's choice of key.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "cache_fixture.h"
#include "support/vitest/text.h"
#include "vi/com/util/crypt/VStringCipher.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVStartupDefaults;
using vitest::Narrow;
using vitest::Utf8;

namespace {

typedef cachetest::CacheTest Cache;

}  // namespace

TEST_F(Cache, InitReplacesEveryParameter) {
    cache->SetKey(CVString("cuid"), CVString("old"));
    CVBundle params;
    params.SetString(CVString("mb"), CVString("phone"));
    for (const char* key : {"screen_x", "screen_y", "dpi_x", "dpi_y"}) params.SetInt(CVString(key), 1);
    params.SetString(CVString("os"), CVString("1"));
    cache->Init(params);
    EXPECT_EQ(Str("cuid"), "<none>");
    EXPECT_EQ(Str("mb"), "phone");
}

TEST_F(Cache, SettersStoreByKindAndIgnoreEmptyKeysAndEmptyTexts) {
    const CVString empty;
    EXPECT_EQ(cache->SetKey(empty, 1), 0);
    EXPECT_EQ(cache->SetKey(empty, CVString("v")), 0);
    EXPECT_EQ(cache->SetKey(CVString("os"), CVString("13")), 1);
    EXPECT_EQ(cache->SetKey(CVString("os"), CVString()), 0);
    EXPECT_EQ(Str("os"), "13");

    EXPECT_EQ(cache->SetKey(CVString("u"), 0xFFFFFFFFu), 1);
    EXPECT_EQ(Int("u"), -1) << "same bits";
    EXPECT_EQ(cache->SetKey(CVString("w"), static_cast<unsigned short>(0xFFFF)), 1);
    EXPECT_EQ(Int("w"), 65535) << "zero-extended";
    cache->SetKey(CVString("f"), 2.5f);
    cache->SetKey(CVString("d"), 7.9);
    EXPECT_EQ(Int("f"), 2);
    EXPECT_EQ(Int("d"), 7);
    EXPECT_EQ(Int("missing"), 0);
    EXPECT_EQ(Str("f"), "<none>") << "a number is not a string";

    CVBundle inner;
    inner.SetString(CVString("path"), CVString("/data/log"));
    EXPECT_EQ(cache->SetKey(CVString("logstatistics"), inner), 1);
    inner.SetString(CVString("path"), CVString("changed after"));
    CVBundle got;
    EXPECT_EQ(cache->GetKey(CVString("logstatistics"), got), 1);
    EXPECT_EQ(Utf8(got.GetStringOr(CVString("path"))), "/data/log");
    CVBundle untouched;
    untouched.SetInt(CVString("k"), 1);
    EXPECT_EQ(cache->GetKey(CVString("os"), untouched), 0);
    EXPECT_EQ(untouched.GetInt(CVString("k")), 1);
}

// Readers keep values while the count stands still: every stored change
// must move it, a refused one may not, and a later cache never starts at a
// count an earlier one reached.
TEST_F(Cache, ChangeCountMovesWithEveryStoredChangeAndNeverRepeatsAcrossCaches) {
    struct Case {
        const char* name;
        std::function<int()> change;
        bool moves;
    };
    CVBundle params;
    params.SetString(CVString("os"), CVString("1"));
    const Case cases[] = {
        {"text", [this] { return cache->SetKey(CVString("net"), CVString("wifi")); }, true},
        {"same text again", [this] { return cache->SetKey(CVString("net"), CVString("wifi")); }, true},
        {"integer", [this] { return cache->SetKey(CVString("n"), 3); }, true},
        {"double", [this] { return cache->SetKey(CVString("d"), 1.5); }, true},
        {"bundle", [this] { return cache->SetKey(CVString("b"), CVBundle()); }, true},
        {"init", [this, &params] { cache->Init(params); return 1; }, true},
        {"empty key", [this] { return cache->SetKey(CVString(), 1); }, false},
        {"empty text", [this] { return cache->SetKey(CVString("net"), CVString()); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const unsigned long long before = cache->GetChangeCount();
        EXPECT_NE(before, 0u);
        EXPECT_EQ(k.change(), k.moves ? 1 : 0);
        if (k.moves) {
            EXPECT_GT(cache->GetChangeCount(), before);
        } else {
            EXPECT_EQ(cache->GetChangeCount(), before);
        }
    }
    std::vector<unsigned long long> reached;
    for (int i = 0; i < 3; ++i) {
        cache->SetKey(CVString("net"), CVString("4g"));
        reached.push_back(cache->GetChangeCount());
        Renew();
        for (unsigned long long c : reached) EXPECT_GT(cache->GetChangeCount(), c) << i;
    }
}

TEST_F(Cache, EnCryptTakesTheKeyOfItsKindFromTheSettingsEveryCall) {
    const CVString plain("0123456789abcdef-user-id-\xe5\x9c\xb0");
    struct Case {
        const char* kind;
        _tavmo_vi::VStartupKey key;
    } cases[] = {
        {"kevrant", _tavmo_vi::VSK_PARTNER_KEY_KEVRANT}, {"rolde", _tavmo_vi::VSK_PARTNER_KEY_ROLDE},
        {"zquid", _tavmo_vi::VSK_SERVICE_KEY},           {"other", _tavmo_vi::VSK_SERVICE_KEY},
        {"Rolde", _tavmo_vi::VSK_SERVICE_KEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CVString cipher;
        ASSERT_EQ(cache->EnCrypt(plain, cipher, CVString(c.kind)), 1);
        CVString back;
        ASSERT_TRUE(_tavmo_vi::decrypt(back, cipher, CVStartupDefaults::GetKeyString(c.key)));
        EXPECT_EQ(back, plain);
        for (auto other :
             {_tavmo_vi::VSK_PARTNER_KEY_KEVRANT, _tavmo_vi::VSK_PARTNER_KEY_ROLDE, _tavmo_vi::VSK_SERVICE_KEY}) {
            if (other == c.key) continue;
            EXPECT_FALSE(_tavmo_vi::decrypt(back, cipher, CVStartupDefaults::GetKeyString(other)));
        }
    }

    CVString out("kept");
    EXPECT_EQ(cache->EnCrypt(plain, out, CVString()), 0);
    EXPECT_EQ(Narrow(out), "kept");
    EXPECT_EQ(cache->EnCrypt(CVString(), out, CVString("zquid")), 0) << "the cipher refuses empty text";
    EXPECT_EQ(Narrow(out), "kept");

    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_PARTNER_KEY_ROLDE, "a-new-partner-key"));
    CVString cipher, back;
    ASSERT_EQ(cache->EnCrypt(plain, cipher, CVString("rolde")), 1);
    EXPECT_TRUE(_tavmo_vi::decrypt(back, cipher, CVString("a-new-partner-key")));
    EXPECT_EQ(back, plain);
    CVStartupDefaults::ResetKey(_tavmo_vi::VSK_PARTNER_KEY_ROLDE);
}
