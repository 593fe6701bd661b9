// Holds the process-wide parameter cache for a test: one reference taken
// through the factory, dropped at the end (which destroys the cache).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "support/vitest/text.h"

namespace cachetest {

class CacheHolder {
protected:
    void Take() {
        void* out = nullptr;
        ASSERT_EQ(_tavmo_framework::IVCommonMemCacheFactory::CreateInstance(
                      CVString(_tavmo_framework::kCommonMemCacheInterfaceId), &out),
                  _tavmo_vi::V_S_OK);
        cache = static_cast<_tavmo_framework::IVCommonMemCacheInterface*>(out);
    }
    void Drop() {
        if (cache) {
            EXPECT_EQ(cache->Release(), 0) << "the test holds the only reference";
        }
        cache = nullptr;
    }
    // A fresh cache: the last Release destroys the old one.
    void Renew() {
        Drop();
        Take();
    }
    void Set(const char* key, const std::string& value) { cache->SetKey(CVString(key), CVString(value.c_str())); }
    // The string under key, or "<none>".
    std::string Str(const char* key) {
        CVString v("<none>");
        cache->GetKey(CVString(key), v);
        return vitest::Utf8(v);
    }
    int Int(const char* key) {
        int v = -12345;
        cache->GetKey(CVString(key), v);
        return v;
    }

    _tavmo_framework::IVCommonMemCacheInterface* cache = nullptr;
};

class CacheTest : public ::testing::Test, protected CacheHolder {
protected:
    void SetUp() override { Take(); }
    void TearDown() override { Drop(); }
};

}  // namespace cachetest
