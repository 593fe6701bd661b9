// Component registry, the controller's factory and reference counting, and
// the slot order and default answers of the controller interface.
#include <gtest/gtest.h>

#include "support/mapfakes/bare_mapbase.h"
#include "support/mapfakes/mapfakes.h"

#include <cstdint>
#include <cstring>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"

namespace {

int g_firstCalls = 0;
int g_secondCalls = 0;
int g_dummy = 0;

VHRESULT FirstFactory(const CVString&, void** out) {
    ++g_firstCalls;
    *out = &g_dummy;
    return V_S_OK;
}
VHRESULT SecondFactory(const CVString&, void**) {
    ++g_secondCalls;
    return V_S_OK;
}
// Registers and creates another component while the registry lock is held.
VHRESULT ReentrantFactory(const CVString& iid, void** out) {
    VHRESULT r = CVComServer::ComRegist(CVString("test_inner_0"), &FirstFactory);
    if (r != V_S_OK) return r;
    return CVComServer::ComCreateInstance(CVString("test_inner_0"), iid, out);
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        CVComServer::UnitComServer();
        g_firstCalls = g_secondCalls = 0;
    }
    void TearDown() override { CVComServer::UnitComServer(); }
};

TEST_F(Registry, RefusesEverythingBeforeInit) {
    void* out = &g_dummy;
    EXPECT_EQ(V_E_FAIL, CVComServer::ComRegist(CVString("test_a_0"), &FirstFactory));
    EXPECT_EQ(V_E_FAIL, CVComServer::ComCreateInstance(CVString("test_a_0"), CVString("x"), &out));
    EXPECT_EQ(&g_dummy, out);
}

TEST_F(Registry, SecondRegistrationFailsAndKeepsTheFirstFactory) {
    ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
    EXPECT_EQ(V_S_OK, CVComServer::InitComServer());
    EXPECT_EQ(V_S_OK, CVComServer::ComRegist(CVString("test_a_0"), &FirstFactory));
    EXPECT_EQ(V_E_FAIL, CVComServer::ComRegist(CVString("test_a_0"), &SecondFactory));
    void* out = nullptr;
    EXPECT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString("test_a_0"), CVString("x"), &out));
    EXPECT_EQ(1, g_firstCalls);
    EXPECT_EQ(0, g_secondCalls);
    EXPECT_EQ(&g_dummy, out);
}

TEST_F(Registry, UnknownClassLeavesOutPointerAlone) {
    ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString("test_a_0"), &FirstFactory));
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(V_E_FAIL, CVComServer::ComCreateInstance(CVString("test_a_1"), CVString("x"), &out));
    EXPECT_EQ(reinterpret_cast<void*>(0x1234), out);
}

TEST_F(Registry, FactoryMayReenterTheRegistry) {
    ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString("test_outer_0"), &ReentrantFactory));
    void* out = nullptr;
    EXPECT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString("test_outer_0"), CVString("x"), &out));
    EXPECT_EQ(&g_dummy, out);
}

TEST_F(Registry, NotImplementedFactoriesNeverWrite) {
    struct Case {
        VHRESULT (*fn)(const CVString&, void**);
        const char* own;
    } cases[] = {
        {&IVDiagnoseFactory::CreateInstance, "tavmo_map_diagnose_interface"},
        {&IVDiagnoseMonitorFactory::CreateInstance, "tavmo_map_diagnosemonitor_interface"},
        {&IVMsgCenterFactory::CreateInstance, "tavmo_map_msgcenter_control"},
        {&IVUserInfoSecuryFactory::CreateInstance, "tavmo_map_userinfosecure_interface"},
        {&IVIntegralFactory::CreateInstance, "tavmo_map_integral_interface"},
        {&IVSyncDataFactory::CreateInstance, "tavmo_map_syncdata_control"},
    };
    for (const Case& c : cases) {
        void* out = &g_dummy;
        EXPECT_EQ(V_E_NOTIMPL, c.fn(CVString(c.own), &out)) << c.own;
        EXPECT_EQ(V_E_NOTIMPL, c.fn(CVString("other"), &out)) << c.own;
        EXPECT_EQ(V_E_NOTIMPL, c.fn(CVString(c.own), nullptr)) << c.own;
        EXPECT_EQ(&g_dummy, out) << c.own;
    }
}

TEST_F(Registry, MapControllerFactoryHandsOutTheFirstControllerCounted) {
    ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
    // The controller's creation step needs its layers and engines.
    mapfakes::RegisterInto();
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance));

    // A wrong interface id is refused before anything is built.
    void* out = &g_dummy;
    EXPECT_EQ(V_E_NOTIMPL,
              CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId), CVString("x"), &out));
    EXPECT_EQ(&g_dummy, out);

    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                     CVString(CVMapControl::kInterfaceId), &a));
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                     CVString(CVMapControl::kInterfaceId), &b));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    auto* c = static_cast<IVMapbaseInterface*>(a);
    EXPECT_EQ(3, c->AddRef());
    EXPECT_EQ(2, c->Release());
    EXPECT_EQ(1, c->Release());
    EXPECT_EQ(0, c->Release());  // destruction is queued on a scheduler worker

    void* again = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                     CVString(CVMapControl::kInterfaceId), &again));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0, static_cast<IVMapbaseInterface*>(again)->Release());
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

TEST(MapControl, QueryInterfaceAnswersOnlyItsOwnId) {
    CVMapControl* c = VNew<CVMapControl>(1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, c);
    void* out = &g_dummy;
    EXPECT_EQ(V_E_NOTIMPL, c->QueryInterface(CVString("tavmo_map_style_engine"), &out));
    EXPECT_EQ(&g_dummy, out);
    EXPECT_EQ(V_E_NOTIMPL, c->QueryInterface(CVString(CVMapControl::kInterfaceId), nullptr));
    EXPECT_EQ(V_S_OK, c->QueryInterface(CVString(CVMapControl::kInterfaceId), &out));
    EXPECT_EQ(static_cast<IVMapbaseInterface*>(c), out);
    // The last release destroys even a controller that never ran Init.
    const long live = CVMem::LiveBlocks();
    EXPECT_EQ(0, c->Release());
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    EXPECT_LT(CVMem::LiveBlocks(), live);
}

// Overrides only the pure operations.
using Bare = BareMapbase;

TEST(MapbaseInterface, DefaultAnswers) {
    Bare b;
    void* out = &g_dummy;
    EXPECT_EQ(V_E_NOTIMPL, b.QueryInterface(CVString(CVMapControl::kInterfaceId), &out));
    EXPECT_EQ(&g_dummy, out);
    EXPECT_EQ(-1, b.Draw());
    EXPECT_EQ(static_cast<unsigned long>(-1), b.GetLayerIDByTag(CVString("base")));
    EXPECT_EQ(-1, b.GetLayerPosByTag(CVString("base")));
    EXPECT_EQ(0.0f, b.GetZoomToBound(CVRect(), CVRect()));
    EXPECT_EQ(0.0f, b.GetZoomToBound(CVRect(), 1, 1));
    EXPECT_EQ(1, b.IsNeedDraw());
    EXPECT_EQ(-1, b.GetCacheSize(EN_MAPLAYER_TYPE{}));
    EXPECT_EQ(1, b.EnterIndoorNavi(CVString("f1")));
    EXPECT_EQ(1, b.GetDrawHouseHeightEnable());
    EXPECT_EQ(-1, b.Update(39u, 1000u, 0));
    EXPECT_EQ(-1, b.GetScaleLevel(1, 2));
    EXPECT_EQ(nullptr, b.CreateDuplicate());
    MapStatusLimits l = b.GetMapStatusLimits();
    EXPECT_EQ(0, l.maxLevel);
    EXPECT_EQ(0, l.minCoory);
    CMapStatus s = b.GetMapStatus(0);
    EXPECT_EQ(0x00100001, s.reservedWord);
    EXPECT_EQ(1.0f, s.dpiScale);
}

// Slot of a virtual member function pointer (x86-64 C++ ABI: 1 + byte offset
// in the vtable).
template <class M>
long Slot(M m) {
    static_assert(sizeof(M) == 2 * sizeof(uintptr_t), "virtual member pointer layout");
    uintptr_t raw[2];
    std::memcpy(raw, &m, sizeof raw);
    return static_cast<long>((raw[0] - 1) / sizeof(void*));
}

TEST(MapbaseInterface, OperationsKeepTheirSlots) {
    typedef IVMapbaseInterface I;
    EXPECT_EQ(0, Slot(&I::QueryInterface));
    EXPECT_EQ(1, Slot(&I::Release));
    EXPECT_EQ(2, Slot(&I::AddRef));
    EXPECT_EQ(3, Slot(&I::Init));
    EXPECT_EQ(11, Slot(static_cast<void (I::*)(CMapStatus&, int, unsigned int, int)>(&I::SetMapStatus)));
    EXPECT_EQ(19, Slot(&I::ShowSatelliteMap));
    EXPECT_EQ(38, Slot(&I::ShowLayers));
    EXPECT_EQ(57, Slot(&I::GetNearlyObjID));
    EXPECT_EQ(61, Slot(&I::ScrPtToGeoPoint));
    EXPECT_EQ(68, Slot(&I::SetItsPreTime));
    EXPECT_EQ(85, Slot(&I::SetStyleMode));
    EXPECT_EQ(95, Slot(&I::AddPopupData));
    EXPECT_EQ(103, Slot(&I::IsRunning));
    EXPECT_EQ(110, Slot(&I::GetStreetCityInfo));
    EXPECT_EQ(140, Slot(&I::CreateDuplicate));
    EXPECT_EQ(141, Slot(static_cast<int (I::*)(unsigned int, unsigned int, int)>(&I::Update)));
    EXPECT_EQ(159, Slot(&I::SetNaviStatus));
    EXPECT_EQ(168, Slot(&I::SaveScreenToBuffer));
    EXPECT_EQ(176, Slot(&I::SetNaviMapStatus));
    EXPECT_EQ(182, Slot(&I::IsNeedDraw));
    EXPECT_EQ(201, Slot(&I::GetVisibleItemData));
    EXPECT_EQ(217, Slot(&I::InitRenderEngine));
    EXPECT_EQ(220, Slot(&I::SetRecommendPOIScene));
    EXPECT_EQ(236, Slot(&I::surfaceDestroyed));
}

}  // namespace
