#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVHttpEventObserver;
using _tavmo_vi::vi_map::tag_MessageExtParam;

namespace {

constexpr int kChurnRounds = 200;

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
    int Lent() { return static_cast<CVHttpClientPool*>(pool_)->GetLentCount(); }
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
    EXPECT_EQ(Size(), 30);
}

// Only a lent client comes back, once; a refused return changes no count.
TEST_F(HttpClientPoolTest, ReturnsOnlyWhatWasLentAndOnlyOnce) {
    CVHttpClient* a = pool_->GetHttpClient();
    CVHttpClient* b = pool_->GetHttpClient();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Lent(), 2);
    EXPECT_EQ(pool_->ReleaseHttpClient(b), 1);
    EXPECT_EQ(Lent(), 1);
    CVHttpClient stranger;
    struct Case {
        const char* name;
        CVHttpClient* client;
    } refused[] = {{"returned twice", b}, {"never lent by this pool", &stranger}, {"null", nullptr}};
    for (const Case& k : refused) {
        EXPECT_EQ(pool_->ReleaseHttpClient(k.client), 0) << k.name;
        EXPECT_EQ(Lent(), 1) << k.name;
        EXPECT_EQ(Size(), 30) << k.name;
    }
    // b is lent again only after every never-lent client, and a stays lent.
    std::set<CVHttpClient*> lent;
    for (int i = 0; i < 28; ++i) lent.insert(pool_->GetHttpClient());
    EXPECT_EQ(lent.count(b), 0u);
    EXPECT_EQ(lent.count(a), 0u);
    EXPECT_EQ(pool_->GetHttpClient(), b);
    EXPECT_EQ(Size(), 30);
}

TEST_F(HttpClientPoolTest, LendsAtMostTheLimitAndSaysSo) {
    struct Restore {
        ~Restore() { CVHttpClientPool::SetMaxLent(CVHttpClientPool::kDefaultMaxLent); }
    } restore;
    CVHttpClientPool::SetMaxLent(33);
    CVLogCapture::Clear();
    std::vector<CVHttpClient*> lent;
    for (int i = 0; i < 33; ++i) {
        lent.push_back(pool_->GetHttpClient());
        ASSERT_NE(lent.back(), nullptr) << i;
    }
    EXPECT_EQ(pool_->GetHttpClient(), nullptr);
    EXPECT_EQ(pool_->GetHttpClient(), nullptr);
    EXPECT_TRUE(CVLogCapture::Contains("limit"));
    EXPECT_EQ(Lent(), 33);
    EXPECT_EQ(Size(), 40);
    ASSERT_EQ(pool_->ReleaseHttpClient(lent[5]), 1);
    EXPECT_NE(pool_->GetHttpClient(), nullptr);
}

TEST_F(HttpClientPoolTest, InitHttpPoolAnswersZeroWhenTheListCannotGrow) {
    auto* pool = static_cast<CVHttpClientPool*>(pool_);
    _tavmo_vi::CVMem::SetFailAfter(1);
    const int grown = pool->InitHttpPool();
    _tavmo_vi::CVMem::SetFailAfter(0);
    EXPECT_EQ(grown, 0);
    EXPECT_EQ(Size(), 30);
    EXPECT_EQ(pool->InitHttpPool(), 1);
    EXPECT_EQ(Size(), 60);
}

// The last Release of one thread races the factory of another: the factory
// hands out a live pool with its own reference, or a new one.
TEST(HttpClientPoolFactory, ReferenceIsTakenBeforeALastReleaseCanFreeThePool) {
    CVHttpClientPool::SetMaxLent(CVHttpClientPool::kDefaultMaxLent);
    auto churn = [] {
        for (int i = 0; i < kChurnRounds; ++i) {
            void* out = nullptr;
            if (IVHttpClientPoolFactory::CreateInstance(CVString(kHttpClientPoolInterfaceId), &out) != 0 || !out) {
                ADD_FAILURE() << "no pool";
                return;
            }
            auto* pool = static_cast<IVHttpClientPoolInterface*>(out);
            CVHttpClient* c = pool->GetHttpClient();
            if (c) pool->ReleaseHttpClient(c);
            pool->Release();
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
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
    c->m_bRangeInUrl = 1;
    ASSERT_EQ(pool_->ReleaseHttpClient(c), 1);
    EXPECT_EQ(c->m_bRangeInUrl.load(), 0);
    EXPECT_EQ(c->IsHttpRequestUseGzip(), 0);
    EXPECT_TRUE(c->GetHostName().IsEmpty());
    EXPECT_EQ(c->DetachHttpEventObserver(&obs), 0);  // already detached
    EXPECT_EQ(obs.events, 0);                        // 1010 is never delivered
    EXPECT_EQ(c->IsBusy(), 0);
}

}  // namespace
