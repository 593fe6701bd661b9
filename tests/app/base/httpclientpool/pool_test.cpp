#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/base/httpclientpool/VHttpClientPool.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVHttpEventObserver;
using _tavmo_vi::vi_map::tag_MessageExtParam;

namespace {

class Counter : public CVHttpEventObserver {
public:
    int Update(void*, unsigned int, void*, unsigned int, const tag_MessageExtParam&) override {
        ++events;
        return 0;
    }
    int events = 0;
};

class HttpClientPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        void* out = nullptr;
        ASSERT_EQ(IVHttpClientPoolFactory::CreateInstance(CVString(kHttpClientPoolInterfaceId), &out), 0);
        pool_ = static_cast<IVHttpClientPoolInterface*>(out);
        ASSERT_NE(pool_, nullptr);
    }
    void TearDown() override {
        if (pool_) {
            EXPECT_EQ(pool_->Release(), 0);
        }
    }
    int Size() { return static_cast<CVHttpClientPool*>(pool_)->GetPoolSize(); }
    IVHttpClientPoolInterface* pool_ = nullptr;
};

TEST(HttpClientPoolFactory, RefusesOtherInterfacesAndNullOut) {
    void* out = nullptr;
    EXPECT_EQ(IVHttpClientPoolFactory::CreateInstance(CVString("tavmo_base_httpclientpool_other"), &out),
              static_cast<int32_t>(0x80004001));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(IVHttpClientPoolFactory::CreateInstance(CVString(kHttpClientPoolInterfaceId), nullptr),
              static_cast<int32_t>(0x80004001));
}

TEST_F(HttpClientPoolTest, FactoryHandsOutOneSharedPoolWithReferences) {
    void* again = nullptr;
    ASSERT_EQ(IVHttpClientPoolFactory::CreateInstance(CVString(kHttpClientPoolInterfaceId), &again), 0);
    EXPECT_EQ(again, pool_);
    EXPECT_EQ(static_cast<IVHttpClientPoolInterface*>(again)->Release(), 1);
    void* q = nullptr;
    EXPECT_EQ(pool_->QueryInterface(CVString("nope"), &q), static_cast<int32_t>(0x80004002));
}

TEST_F(HttpClientPoolTest, LendsDistinctClientsAndGrowsByTen) {
    std::set<CVHttpClient*> seen;
    for (int i = 0; i < 30; ++i) {
        CVHttpClient* c = pool_->GetHttpClient();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetSocketCount(), 3);
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 30u);
    EXPECT_EQ(Size(), 30);
    CVHttpClient* extra = pool_->GetHttpClient();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(seen.count(extra), 0u);
    EXPECT_EQ(Size(), 40);
}

TEST_F(HttpClientPoolTest, ReturnedClientsQueueBehindNeverLentOnes) {
    CVHttpClient* a = pool_->GetHttpClient();
    CVHttpClient* b = pool_->GetHttpClient();
    CVHttpClient* c = pool_->GetHttpClient();
    EXPECT_EQ(pool_->ReleaseHttpClient(a), 1);
    CVHttpClient* d = pool_->GetHttpClient();
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_NE(d, c);
    // Twice returned: one item, both answers 1.
    EXPECT_EQ(pool_->ReleaseHttpClient(b), 1);
    EXPECT_EQ(pool_->ReleaseHttpClient(b), 1);
    EXPECT_EQ(Size(), 30);
    CVHttpClient stranger;
    EXPECT_EQ(pool_->ReleaseHttpClient(&stranger), 0);
    EXPECT_EQ(pool_->ReleaseHttpClient(nullptr), 0);
    EXPECT_EQ(Size(), 30);
}

TEST_F(HttpClientPoolTest, ReturnedClientIsResetToDefaults) {
    CVHttpClient* c = pool_->GetHttpClient();
    Counter obs;
    c->AttachHttpEventObserver(&obs);
    c->SetUseGzip(1);
    c->SetKeepAlive(1);
    c->SetTimeOut(500);
    CVString name("X-A"), value("1"), host("example.test");
    c->AddRequestHeader(name, value);
    c->AddPostParam(name, value);
    c->SetHostName(host);
    ASSERT_EQ(pool_->ReleaseHttpClient(c), 1);
    EXPECT_EQ(c->IsHttpRequestUseGzip(), 0);
    EXPECT_TRUE(c->GetHostName().IsEmpty());
    EXPECT_EQ(c->DetachHttpEventObserver(&obs), 0);  // already detached
    EXPECT_EQ(obs.events, 0);                        // 1010 is never delivered
    EXPECT_EQ(c->IsBusy(), 0);
}

}  // namespace
