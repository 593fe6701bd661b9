#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vi/vos/VTime.h"
#include "walk_map_fixture.h"

using namespace walk_navi;
using namespace walkmaptest;
using Calls = std::vector<std::string>;

TEST_F(WalkMapTest, InitMakesNineHiddenLayersInTableOrderAndReleaseRemovesThem) {
    ASSERT_EQ(NL_Map_Release(h), 0);
    h = nullptr;
    map->Take();
    ASSERT_EQ(NL_Map_Create(&h), 0);
    ASSERT_EQ(NL_Map_Init(h, Config(map)), 0);
    const struct {
        const char* add;
        const char* tag;
    } rows[] = {
        {"InsertNavigationLayerAt:2:walknaviroute:0,0", "walknaviroute"},
        {"AddLayer:walkindoorroute:0,0", "walkindoorroute"},
        {"AddLayer:guideline:0,0", "guideline"},
        {"AddLayer:startinoordoorguideline:0,0", "startinoordoorguideline"},
        {"AddLayer:destinoordoorguideline:0,0", "destinoordoorguideline"},
        {"InsertWalkNaviLayerAt:-1:walknavi:4,200", "walknavi"},
        {"AddLayer:navinode:0,0", "navinode"},
        {"AddLayer:walkarroute:0,0", "walkarroute"},
        {"AddLayer:walkarnode:0,0", "walkarnode"},
    };
    Calls want;
    for (const auto& r : rows) {
        want.push_back(r.add);
        want.push_back(std::string("ShowLayers:") + r.tag + ":0");
        want.push_back(std::string("SetLayersClickable:") + r.tag + ":0");
    }
    want.push_back("OnResume");
    EXPECT_EQ(map->Take(), want);

    // Every handle is a listed layer of the controller, of the component
    // its tag selects.
    auto* c = static_cast<CVNaviLogicMapControl*>(h);
    const struct {
        int type;
        const char* component;
    } layers[] = {{0, "navinode"}, {1, "navigation"}, {2, "extension"}, {3, "extension"}, {4, "extension"},
                  {5, "walknavi"}, {7, "walkindoor"}, {9, "walkarroute"}, {10, "walkarnode"}};
    for (const auto& l : layers) {
        const unsigned long handle = c->GetLayerIdByType(l.type);
        ASSERT_NE(handle, 0ul) << l.type;
        EXPECT_GE(map->Real()->GetLayerPos(handle), 0) << l.type;
        auto* layer = reinterpret_cast<CBaseLayer*>(handle);
        std::string name = "?";
        if (auto* fake = dynamic_cast<mapfakes::FakeLayer*>(layer)) name = fake->name;
        if (auto* ar = dynamic_cast<mapfakes::FakeWalkArLayer*>(layer)) name = ar->name;
        EXPECT_EQ(name, l.component) << l.type;
    }
    for (int none : {6, 8, 11, -1}) EXPECT_EQ(c->GetLayerIdByType(none), 0ul) << none;

    EXPECT_EQ(NL_Map_Release(h), 0);
    h = nullptr;
    const Calls removed = {"RemoveLayer:navinode",
                           "RemoveLayer:walknaviroute",
                           "RemoveLayer:guideline",
                           "RemoveLayer:destinoordoorguideline",
                           "RemoveLayer:startinoordoorguideline",
                           "RemoveLayer:walkarroute",
                           "RemoveLayer:walkarnode",
                           "RemoveLayer:walknavi",
                           "RemoveLayer:walkindoorroute"};
    EXPECT_EQ(map->Take(), removed);
}

TEST_F(WalkMapTest, DataCallbacksAskTheirGetterUntilPrepareToRelease) {
    void* extra = nullptr;
    CVBundle out;
    using C = CVNaviLogicMapControl;
    const struct {
        int (*cb)(CVBundle&, unsigned long, void*&);
        const char* asked;
    } rows[] = {
        {&C::GetNaviRouteDataCallback, "showNavi:3:1"},
        {&C::GetNaviNodeDataCallback, "showNavi:1:1"},
        {&C::GetGuideLineDataCallback, "GuideLine:1"},
        {&C::GetStartIndoorDoorGuideLineDataCallback, "StartDoor:1"},
        {&C::GetDestIndoorDoorGuideLineDataCallback, "DestDoor:1"},
        {&C::GetArRouteDataCallback, "ArRoute:1"},
        {&C::GetArNodeDataCallback, "ArNode:1"},
        {&C::GetIndoorRouteDataCallback, "IndoorRoute:1"},
        {&C::GetGuidePopLayerDataCallback, "boards"},
    };
    for (const auto& r : rows) {
        Getters().calls.clear();
        Getters().answer = 0;
        EXPECT_EQ(r.cb(out, 0, extra), 1) << r.asked;
        EXPECT_EQ(Getters().calls, Calls{r.asked});
        Getters().answer = 3;
        EXPECT_EQ(r.cb(out, 0, extra), 0) << r.asked;
    }
    // The pop-up layer gets the boards as its dataset.
    Getters().answer = 0;
    CVBundle pop;
    ASSERT_EQ(C::GetGuidePopLayerDataCallback(pop, 0, extra), 1);
    ASSERT_NE(pop.GetBundleArray(CVString("dataset")), nullptr);
    EXPECT_EQ(pop.GetBundleArray(CVString("dataset"))->GetSize(), 1);

    EXPECT_EQ(NL_Map_PrepareToRelease(h), 0);
    Getters().calls.clear();
    for (const auto& r : rows) EXPECT_EQ(r.cb(out, 0, extra), 0) << r.asked;
    EXPECT_TRUE(Getters().calls.empty());
}

TEST_F(WalkMapTest, StatusOperationsClampAndNormalise) {
    auto* c = static_cast<CVNaviLogicMapControl*>(h);
    const struct {
        const char* what;
        int (*op)(CVNaviLogicMapControl*);
        float CMapStatus::*field;
        float want;
        int animation;
    } rows[] = {
        {"SetLevel(25)", [](CVNaviLogicMapControl* m) { return m->SetLevel(25.0f); }, &CMapStatus::level, 21.0f, 0},
        {"SetLevel(1.5)", [](CVNaviLogicMapControl* m) { return m->SetLevel(1.5f); }, &CMapStatus::level, 3.0f, 0},
        {"ZoomTo(2)", [](CVNaviLogicMapControl* m) { return m->ZoomTo(2); }, &CMapStatus::level, 3.0f, 1},
        {"ZoomTo(21)", [](CVNaviLogicMapControl* m) { return m->ZoomTo(21); }, &CMapStatus::level, 20.0f, 1},
        {"ZoomTo(25)", [](CVNaviLogicMapControl* m) { return m->ZoomTo(25); }, &CMapStatus::level, 20.0f, 1},
        {"SetOverlook(-60)", [](CVNaviLogicMapControl* m) { return m->SetOverlook(-60.0f); }, &CMapStatus::overlooking,
         -45.0f, 1},
        {"SetOverlook(10)", [](CVNaviLogicMapControl* m) { return m->SetOverlook(10.0f); }, &CMapStatus::overlooking,
         0.0f, 1},
        {"SetRotate(-90)", [](CVNaviLogicMapControl* m) { return m->SetRotate(-90.0f); }, &CMapStatus::rotation,
         270.0f, 0},
        {"SetRotate(450)", [](CVNaviLogicMapControl* m) { return m->SetRotate(450.0f); }, &CMapStatus::rotation, 90.0f,
         0},
        // One remainder: 720 is 0 and -400 is 320 (not 360 and -40).
        {"SetRotate(720)", [](CVNaviLogicMapControl* m) { return m->SetRotate(720.0f); }, &CMapStatus::rotation, 0.0f,
         0},
        {"SetRotate(-400)", [](CVNaviLogicMapControl* m) { return m->SetRotate(-400.0f); }, &CMapStatus::rotation,
         320.0f, 0},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(r.op(c), 1) << r.what;
        EXPECT_EQ(Status().*(r.field), r.want) << r.what;
        EXPECT_EQ(map->Last().animation, r.animation) << r.what;
        EXPECT_EQ(map->Last().duration, 300u) << r.what;
    }

    // A level change refreshes the route, node and indoor layers.
    map->Take();
    c->SetLevel(12.0f);
    EXPECT_EQ(map->Calls("UpdataLayers"),
              (Calls{"UpdataLayers:walknaviroute", "UpdataLayers:navinode", "UpdataLayers:walkindoorroute"}));

    // The y offset is a fifth of the screen's height with flag 1, else 0.
    With([](CMapStatus& s) {
        s.screenRect = CVRect(0, 1000, 800, 0);
        s.xOffset = 7.0f;
    });
    c->SetMapOffset(1);
    EXPECT_EQ(Status().yOffset, 200.0f);
    EXPECT_EQ(Status().xOffset, 0.0f);
    c->SetMapOffset(2);
    EXPECT_EQ(Status().yOffset, 0.0f);

    // Screen size: right and top from the size, the controller resized first.
    map->Take();
    CVRect size(0, 0, 640, 480);
    ASSERT_EQ(c->SetScreenSize(size), 1);
    EXPECT_EQ(Status().screenRect.right, 640);
    EXPECT_EQ(Status().screenRect.top, 480);
    EXPECT_EQ(map->Take(), (Calls{"OnResize:640,480", "SetMapStatus:1,300"}));
}

TEST_F(WalkMapTest, LayersByTypeAndTheStatusLimits) {
    auto* c = static_cast<CVNaviLogicMapControl*>(h);
    EXPECT_EQ(c->ShowLayers(5, 1), 1);
    EXPECT_EQ(c->ShowLayers(6, 1), 0);
    EXPECT_EQ(c->ShowLayers(1, 1), 1);
    EXPECT_EQ(map->Take(), (Calls{"ShowWalkNaviLayer:1", "ShowLayers:walknaviroute:1"}));
    c->ShowBaseLayers(0);
    c->ShowArLayers(1);
    EXPECT_EQ(map->Take(), (Calls{"ShowLayers:4:0", "ShowLayers:5:0", "ShowLayers:6:0", "ShowLayers:7:0",
                                  "ShowLayers:walkarroute:1", "ShowLayers:walkarnode:1"}));
    c->SetArMapStatusLimits();
    c->ResetMapStatusLimits();
    EXPECT_EQ(map->Take(), (Calls{"SetMapStatusLimits:26,-361", "SetMapStatusLimits:21,-45"}));

    // The update type reaches the layer itself.
    ASSERT_EQ(c->SetDataUpdataType(9, static_cast<EEXTENSIONUPDATATYPE>(2), 500), 1);
    EXPECT_EQ(reinterpret_cast<CBaseLayer*>(c->GetLayerIdByType(9))->GetUpdateType(), 2u);
    EXPECT_EQ(c->SetDataUpdataType(8, static_cast<EEXTENSIONUPDATATYPE>(2), 500), 0);

    // The AR route layer's direction.
    {
        std::lock_guard<std::mutex> g(mapfakes::S().lock);
        mapfakes::S().arDirection[0] = 1.5f;
        mapfakes::S().arDirection[1] = 2.5f;
        mapfakes::S().arDirection[2] = 3.5f;
    }
    float a = 0, b = 0, d = 0;
    EXPECT_EQ(NL_Map_GetRouteDirection(h, a, b, d), 1);
    EXPECT_EQ(a, 1.5f);
    EXPECT_EQ(d, 3.5f);
    c->HideAllLayers();
    EXPECT_EQ(map->Calls("ShowWalkNaviLayer"), Calls{"ShowWalkNaviLayer:0"});
    EXPECT_EQ(map->Calls("ShowLayers").size(), 8u);
}

TEST_F(WalkMapTest, AnimatingUntilEightyMillisecondsAfterATimedMove) {
    _tavmo_vi::CVTestClock::Freeze();
    EXPECT_EQ(NL_Map_IsMapAnimating(h), 0);
    CMapStatus s = Status();
    ASSERT_EQ(NL_Map_MoveToMapStatus(h, s, 500), 1);
    EXPECT_EQ(map->Last().animation, 1);
    EXPECT_EQ(map->Last().duration, 500u);
    EXPECT_EQ(NL_Map_IsMapAnimating(h), 1);
    _tavmo_vi::CVTestClock::Advance(579);
    EXPECT_EQ(NL_Map_IsMapAnimating(h), 1);
    _tavmo_vi::CVTestClock::Advance(1);
    EXPECT_EQ(NL_Map_IsMapAnimating(h), 0);
    _tavmo_vi::CVTestClock::Reset();
}

TEST_F(WalkMapTest, AnimatingWhileTheControllerRunsAStatusAnimation) {
    map->forwardStatus = true;
    CMapStatus s = map->Real()->GetMapStatus(1);
    s.level = s.level > 10.0f ? s.level - 2.0f : s.level + 2.0f;
    ASSERT_EQ(NL_Map_SetMapStatus(h, s, 1, 5000), 1);
    EXPECT_EQ(map->Real()->IsRunning(), 1);
    EXPECT_EQ(NL_Map_IsMapAnimating(h), 1);
    map->Real()->StopAnimation();
    EXPECT_EQ(map->Real()->IsRunning(), 0);
}

TEST(WalkMap, WithoutAControllerNothingIsMadeAndOperationsFail) {
    void* h = nullptr;
    ASSERT_EQ(NL_Map_Create(&h), 0);
    if (TheWorld().map) TheWorld().map->Take();
    EXPECT_EQ(NL_Map_Init(h, Config(nullptr)), 3);
    auto* c = static_cast<CVNaviLogicMapControl*>(h);
    EXPECT_EQ(c->BaseMapControlIsNull(), 1);
    for (int type = 0; type <= 10; ++type) EXPECT_EQ(c->GetLayerIdByType(type), 0ul);
    EXPECT_EQ(c->SetLevel(10.0f), 0);
    EXPECT_EQ(c->ShowLayers(1, 1), 0);
    EXPECT_EQ(NL_Map_IsMapAnimating(h), 0);
    float level = -1;
    EXPECT_EQ(NL_Map_GetLevel(h, level), 3);
    EXPECT_EQ(NL_Map_MoveTo(h, _VDPoint{1, 2}), -1);
    if (TheWorld().map) {
        EXPECT_TRUE(TheWorld().map->Take().empty());
    }
    // A second holder keeps the control.
    void* again = nullptr;
    ASSERT_EQ(NL_Map_Create(&again), 0);
    EXPECT_EQ(again, h);
    EXPECT_EQ(NL_Map_Release(h), 3);
    EXPECT_EQ(NL_Map_Release(again), 0);
}
