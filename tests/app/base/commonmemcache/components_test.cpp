// The shared shape of the base-service components through the registry:
// one-per-process creation and reference counts, refused interface ids, and
// the services this build does not provide.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/base/common/VBaseServices.h"
#include "app/base/common/VNetworkDetect.h"
#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/base/location/CloudControl.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/text.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using vitest::Narrow;

namespace {

const VHRESULT kNotImpl = static_cast<VHRESULT>(0x80004001);

class BaseComponents : public ::testing::Test {
protected:
    void SetUp() override {
        CVComServer::UnitComServer();
        ASSERT_EQ(CVComServer::InitComServer(), V_S_OK);
    }
    void TearDown() override { CVComServer::UnitComServer(); }

    static VHRESULT Create(const char* clsid, const char* iid, void** out) {
        return CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), out);
    }
    static long LiveCaches() { return CVMem::LiveBlocksFrom("common/VComponentInstance.h"); }
};

}  // namespace

TEST_F(BaseComponents, StartupRegistersTheServicesThisBuildCarriesOnce) {
    EXPECT_EQ(RegisterBaseServices(), 7);
    EXPECT_EQ(RegisterBaseServices(), 0);
    void* out = nullptr;
    EXPECT_EQ(Create(kCommonMemCacheClassId, kCommonMemCacheInterfaceId, &out), V_S_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<IVCommonMemCacheInterface*>(out)->Release(), 0);
    // Not registered at start-up: their consumers register them.
    EXPECT_EQ(Create("tavmo_base_httpengine_0", "tavmo_base_httpengine_interface", &out), V_E_FAIL);
    EXPECT_EQ(Create(kCloudControlClassId, kCloudControlInterfaceId, &out), V_E_FAIL);
}

TEST_F(BaseComponents, CacheIsOnePerProcessUntilItsLastRelease) {
    RegisterBaseServices();
    if (CVMem::KeepsLiveTable()) {
        EXPECT_EQ(LiveCaches(), 0);
    }
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(Create(kCommonMemCacheClassId, kCommonMemCacheInterfaceId, &first), V_S_OK);
    ASSERT_EQ(Create(kCommonMemCacheClassId, kCommonMemCacheInterfaceId, &second), V_S_OK);
    ASSERT_EQ(first, second);
    auto* cache = static_cast<IVCommonMemCacheInterface*>(first);
    cache->SetKey(CVString("cuid"), CVString("first"));
    if (CVMem::KeepsLiveTable()) {
        EXPECT_EQ(LiveCaches(), 1);
    }

    // Count 2: the first Release leaves one, the second destroys.
    EXPECT_EQ(cache->Release(), 1);
    CVString cuid;
    EXPECT_EQ(cache->GetKey(CVString("cuid"), cuid), 1);
    EXPECT_EQ(Narrow(cuid), "first");
    EXPECT_EQ(cache->Release(), 0);
    if (CVMem::KeepsLiveTable()) {
        EXPECT_EQ(LiveCaches(), 0);
    }

    void* third = nullptr;
    ASSERT_EQ(Create(kCommonMemCacheClassId, kCommonMemCacheInterfaceId, &third), V_S_OK);
    auto* fresh = static_cast<IVCommonMemCacheInterface*>(third);
    cuid = "kept";
    EXPECT_EQ(fresh->GetKey(CVString("cuid"), cuid), 0);
    EXPECT_EQ(Narrow(cuid), "kept");
    EXPECT_EQ(fresh->Release(), 0);
}

TEST_F(BaseComponents, OtherInterfaceIdsAndNullOutAreRefusedWithTheTargetUntouched) {
    RegisterBaseServices();
    int marker = 0;
    const struct {
        const char* iid;
        bool nullOut;
    } cases[] = {
        {"tavmo_base_httpclientpool_control", false},
        {"tavmo_base_commonmemcache_interface ", false},
        {"TAVMO_BASE_COMMONMEMCACHE_INTERFACE", false},
        {"", false},
        {kCommonMemCacheInterfaceId, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iid);
        void* out = &marker;
        EXPECT_EQ(Create(kCommonMemCacheClassId, c.iid, c.nullOut ? nullptr : &out), kNotImpl);
        EXPECT_EQ(IVCommonMemCacheFactory::CreateInstance(CVString(c.iid), c.nullOut ? nullptr : &out), kNotImpl);
        EXPECT_EQ(out, &marker);
    }
    if (CVMem::KeepsLiveTable()) {
        EXPECT_EQ(LiveCaches(), 0) << "a refused creation builds nothing";
    }

    // The instance itself answers only its own id, and keeps its count.
    void* out = nullptr;
    ASSERT_EQ(Create(kCommonMemCacheClassId, kCommonMemCacheInterfaceId, &out), V_S_OK);
    auto* cache = static_cast<IVCommonMemCacheInterface*>(out);
    void* other = &marker;
    EXPECT_EQ(cache->QueryInterface(CVString("tavmo_base_httpclientpool_control"), &other), kNotImpl);
    EXPECT_EQ(cache->QueryInterface(CVString(kCommonMemCacheInterfaceId), nullptr), kNotImpl);
    EXPECT_EQ(other, &marker);
    EXPECT_EQ(cache->Release(), 0);
}

TEST_F(BaseComponents, ServicesNotInThisBuildRefuseEvenTheirOwnIds) {
    RegisterBaseServices();
    CVComServer::ComRegist(CVString(kCloudControlClassId), &IVCloudControlFactory::CreateInstance);
    int marker = 0;
    const struct {
        const char* clsid;
        const char* iid;
    } cases[] = {
        {kCloudControlClassId, kCloudControlInterfaceId},
        {kCloudControlClassId, "other"},
        {kNetworkDetectClassId, kNetworkDetectInterfaceId},
        {kNetworkDetectClassId, kCommonMemCacheInterfaceId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clsid) + " " + c.iid);
        void* out = &marker;
        EXPECT_EQ(Create(c.clsid, c.iid, &out), kNotImpl);
        EXPECT_EQ(Create(c.clsid, c.iid, nullptr), kNotImpl);
        EXPECT_EQ(out, &marker);
    }
}

TEST(BaseComponentDefaults, InterfaceClassesAnswerTheirDefaults) {
    struct Bare : IVCommonMemCacheInterface {
    } bare;
    void* out = nullptr;
    EXPECT_EQ(bare.QueryInterface(CVString(kCommonMemCacheInterfaceId), &out), kNotImpl);
    CVString s("kept");
    EXPECT_EQ(bare.GetPhoneInfoUrl(s, 1, 0, 0), 0);
    EXPECT_EQ(bare.EnCrypt(CVString("a"), s, CVString("zquid")), 0);
    EXPECT_EQ(Narrow(s), "kept");
    EXPECT_EQ(bare.GetChangeCount(), 0u) << "no count: readers read every time";
}
