#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/walk/logic/src/guidance/walk_navi_interface.h"
#include "logic_fixture.h"

using namespace walk_navi;
using namespace walklogictest;
using Calls = std::vector<std::string>;

TEST(WalkLogicManagerLife, CountedRecordForeignReleaseAndSubSystemHandles) {
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(NL_LogicManger_Create(&a), 0);
    ASSERT_EQ(NL_LogicManger_Create(&b), 0);
    ASSERT_EQ(a, b);
    void* guidance = nullptr;
    void* map = nullptr;
    ASSERT_EQ(NL_LogicManger_GetSubSysHandle(a, NL_SubSys_Guidance, &guidance), 0);
    ASSERT_EQ(NL_LogicManger_GetSubSysHandle(a, NL_SubSys_Map, &map), 0);
    EXPECT_NE(guidance, nullptr);
    EXPECT_NE(map, nullptr);

    // Small map before SmallMapCreate: null written; an unknown type leaves the output.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(NL_LogicManger_GetSubSysHandle(a, NL_SubSys_SmallMap, &out), 0);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(NL_LogicManger_GetSubSysHandle(a, static_cast<_NL_SubSys_Type_Enum>(3), &out), 0);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(NL_LogicManger_GetSubSysHandle(a, NL_SubSys_Map, nullptr), 3);
    EXPECT_EQ(NL_LogicManger_GetSubSysHandle(nullptr, NL_SubSys_Map, &out), 3);

    // A foreign pointer is refused and the count kept.
    _NL_LogicManager_t foreign{};
    EXPECT_EQ(NL_LogicManger_Release(&foreign), 3);
    EXPECT_EQ(NL_LogicManger_Release(nullptr), 3);

    // One release keeps record and handles.
    EXPECT_EQ(NL_LogicManger_Release(a), 0);
    void* again = nullptr;
    ASSERT_EQ(NL_LogicManger_GetSubSysHandle(a, NL_SubSys_Guidance, &again), 0);
    EXPECT_EQ(again, guidance);
    EXPECT_EQ(NL_Guidance_GetNaviType(guidance), 0);

    // The second destroys it; a third answers 3.
    EXPECT_EQ(NL_LogicManger_Release(a), 0);
    EXPECT_EQ(NL_LogicManger_Release(a), 3);

    // A new record after the last release.
    void* c = nullptr;
    ASSERT_EQ(NL_LogicManger_Create(&c), 0);
    EXPECT_EQ(NL_LogicManger_SmallMapRelease(c), 3);
    EXPECT_EQ(NL_LogicManger_Release(c), 0);
}

TEST(WalkLogicManagerLife, NullManagerAnswers) {
    _NL_Config_t config{};
    EXPECT_EQ(NL_LogicManger_Init(nullptr, config), 3);
    EXPECT_EQ(NL_LogicManger_SmallMapCreate(nullptr), -1);
    EXPECT_EQ(NL_LogicManger_SmallMapInit(nullptr, config), 3);
    EXPECT_EQ(NL_LogicManger_SmallMapRelease(nullptr), -1);
    _NE_Pos_t pos{7.42, 43.73};
    EXPECT_EQ(NLM_Locate(nullptr, pos, NL_LogicMap_Main), -1);
    EXPECT_EQ(NLM_RotateAnimation(nullptr, 10, NL_LogicMap_Main), 3);
    EXPECT_EQ(NLM_ShowNaviLayer(nullptr, 1, NL_LogicMap_Main), 3);
    EXPECT_EQ(NLM_IsMapAnimating(nullptr, NL_LogicMap_Main), 0);
    EXPECT_EQ(NLM_IsBrowseStatusImp(nullptr), 1);
    _NL_UI_Message_Content_t m{4100, 5, 6};
    EXPECT_EQ(NLM_PostMessageToUI(nullptr, m), -1);
    float a = 9, b = 9, c = 9;
    EXPECT_EQ(NLM_GetArRouteDirection(nullptr, a, b, c), 0);
    EXPECT_EQ(a, 9.0f);
}

TEST(WalkLogicManagerComponent, QueryAddsReferenceAndLastReleaseFreesTheManager) {
    void* out = nullptr;
    // A foreign id: null out, nothing left behind. Threads of earlier tests
    // (the HTTP socket thread) may allocate meanwhile; a leak would show in
    // every try.
    long grown = 0;
    for (int i = 0; i < 10; ++i) {
        const long before = _tavmo_vi::CVMem::LiveBlocks();
        out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(IVWalkNaviFactory::CreateInstance(CVString("other_VCUID"), &out),
                  static_cast<VHRESULT>(0x80004001u));
        EXPECT_EQ(out, nullptr);
        grown = _tavmo_vi::CVMem::LiveBlocks() - before;
        if (grown == 0) break;
    }
    EXPECT_EQ(grown, 0);

    ASSERT_EQ(IVWalkNaviFactory::CreateInstance(CVString(kWalkNaviEngineIID), &out), 0);
    auto* c = static_cast<IVWalkNaviInterface*>(out);
    void* second = nullptr;
    EXPECT_EQ(c->QueryInterface(CVString(kWalkNaviEngineIID), &second), 0);
    EXPECT_EQ(second, out);
    EXPECT_EQ(c->QueryInterface(CVString("x"), &second), static_cast<VHRESULT>(0x80004001u));
    EXPECT_EQ(c->AddRef(), 3);
    EXPECT_EQ(c->Release(), 2);
    // The manager lives while the component does.
    void* m = nullptr;
    ASSERT_EQ(NL_LogicManger_Create(&m), 0);
    EXPECT_EQ(NL_LogicManger_Release(m), 0);
    EXPECT_EQ(c->Release(), 1);
    EXPECT_EQ(c->Release(), 0);
    // The last release released the manager: nothing to release.
    EXPECT_EQ(NL_LogicManger_Release(m), 3);
}

// Two host threads create the manager at once, one initialising it at
// once: both hold the one record, and the map side keeps serving the
// initialised guidance (a second record's release would disconnect it).
TEST(WalkLogicManagerRace, TwoCreatorsShareOneRecordAndTheMapKeepsItsGetters) {
    _tavmo_vi::vi_map::CVMsg::GlobalInit();
    walktest::RecordingMap* map = walkmaptest::TheWorld().map;
    ASSERT_NE(map, nullptr);
    map->quiet = true;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        void* made[2] = {nullptr, nullptr};
        int codes[2] = {-9, -9};
        int initCode = -9;
        const int initialiser = round % 2;
        auto creator = [&](int i) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            codes[i] = NL_LogicManger_Create(&made[i]);
            if (i == initialiser) initCode = NL_LogicManger_Init(made[i], HostConfig(map, 0));
        };
        std::thread a(creator, 0);
        std::thread b(creator, 1);
        a.join();
        b.join();
        ASSERT_EQ(codes[0], 0);
        ASSERT_EQ(codes[1], 0);
        ASSERT_NE(made[0], nullptr);
        EXPECT_EQ(made[0], made[1]);
        EXPECT_EQ(initCode, 0);
        CVBundle out;
        void* extra = nullptr;
        EXPECT_EQ(CVNaviLogicMapControl::GetGuideLineDataCallback(out, 0, extra), 1)
            << "the map's getters reach the initialised manager";
        EXPECT_EQ(NL_LogicManger_Release(made[0]), 0);
        EXPECT_EQ(NL_LogicManger_Release(made[0]), 0);
        EXPECT_EQ(NL_LogicManger_Release(made[0]), 3);
        if (::testing::Test::HasFailure()) break;
    }
    map->quiet = false;
    map->Take();
}

class WalkLogicManagerMap : public LogicTest {};

TEST_F(WalkLogicManagerMap, UpdateLayerTypesOutsideTheTableDoNothing) {
    const std::string route = Tag(mainMap, NE_Map_Layer_NaviRoute);
    EXPECT_EQ(NLM_UpdateLayer(manager, NE_Map_Layer_NaviRoute, NL_LogicMap_Main), 0);
    EXPECT_EQ(map->Take(), (Calls{"UpdataLayers:" + route}));
    EXPECT_EQ(NLM_UpdateLayer(manager, static_cast<_NE_Map_Layer_Type_Enum>(11), NL_LogicMap_Main), 11);
    EXPECT_EQ(NLM_UpdateLayer(manager, static_cast<_NE_Map_Layer_Type_Enum>(-1), NL_LogicMap_Main), -1);
    // A selector naming no map passes a null handle.
    EXPECT_EQ(NLM_UpdateLayer(manager, NE_Map_Layer_NaviRoute, static_cast<_NL_LogicMap_Enum>(5)), -1);
    EXPECT_TRUE(map->Take().empty());
}

TEST_F(WalkLogicManagerMap, PostMessageToUIPostsItsIdWithZeros) {
    _NL_UI_Message_Content_t m{4100, 5, 6};
    EXPECT_EQ(NLM_PostMessageToUI(manager, m), 0);
    EXPECT_EQ(bus.Of(4100), (std::vector<BusRecorder::Msg>{{4100, 0, 0}}));
}

TEST_F(WalkLogicManagerMap, ShowNaviLayerShowsIndoorRouteWhileWalking) {
    EXPECT_EQ(NLM_ShowNaviLayer(manager, 1, NL_LogicMap_Main), 0);
    Calls want;
    for (int t : {1, 0, 2, 4, 3, 7}) want.push_back("ShowLayers:" + Tag(mainMap, t) + ":1");
    EXPECT_EQ(Only(map->Take(), {"ShowLayers", "ShowWalkNaviLayer"}), want);
}

TEST_F(WalkLogicManagerMap, ShowNaviLayerShowsThePopUpLayerWhileCycling) {
    ASSERT_EQ(NL_Guidance_SetNaviType(guidance, NE_NaviType_Cycle), 0);
    map->Take();
    EXPECT_EQ(NLM_ShowNaviLayer(manager, 1, NL_LogicMap_Main), 0);
    Calls want;
    for (int t : {1, 0, 2, 4, 3}) want.push_back("ShowLayers:" + Tag(mainMap, t) + ":1");
    want.push_back("ShowWalkNaviLayer:1");
    EXPECT_EQ(Only(map->Take(), {"ShowLayers", "ShowWalkNaviLayer"}), want);
}

TEST_F(WalkLogicManagerMap, MapStatusRoundTripsThroughTheSelectedMap) {
    CMapStatus s = NLM_GetMapStatus(manager, NL_LogicMap_Main);
    s.rotation = 33.0f;
    EXPECT_EQ(NLM_SetMapStatus(manager, s, 0, 20, NL_LogicMap_Main), 1);
    EXPECT_FLOAT_EQ(map->Status().rotation, 33.0f);
    EXPECT_EQ(map->Last().duration, 20u);
    EXPECT_EQ(NLM_HideAllLayers(manager, NL_LogicMap_Main), 0);
    EXPECT_FALSE(map->Calls("ShowLayers:").empty());
}
