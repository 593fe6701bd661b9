#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "walk_map_fixture.h"

using namespace walk_navi;
using namespace walkmaptest;
using Calls = std::vector<std::string>;

TEST_F(WalkMapTest, ZoomStepsStopAtTheirLimitsAndNoticeOnlyChanges) {
    LevelNotices notices;
    const struct {
        bool in;
        float from;
        int result;
        float level;
        int flag;
        int notices;
    } rows[] = {
        {true, 20.5f, 0, 21.0f, 1, 1}, {true, 21.0f, 3, 21.0f, 1, 0}, {true, 15.0f, 0, 16.0f, 0, 1},
        {false, 3.5f, 0, 3.0f, 1, 1},  {false, 3.0f, 3, 3.0f, 1, 0},  {false, 15.0f, 0, 14.0f, 0, 1},
    };
    for (const auto& r : rows) {
        With([](CMapStatus& s) { s.level = 0; });
        CMapStatus s = Status();
        s.level = r.from;
        map->SetStatus(s);
        map->Take();
        const int before = notices.Settled();
        int flag = -1;
        const int result = r.in ? NL_Map_ZoomIn(h, flag) : NL_Map_ZoomOut(h, flag);
        SCOPED_TRACE(std::string(r.in ? "in from " : "out from ") + std::to_string(r.from));
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(flag, r.flag);
        EXPECT_EQ(Status().level, r.level);
        EXPECT_EQ(notices.Settled() - before, r.notices);
        // A changed level also refreshes the route layers.
        const Calls want = r.result == 0 ? Calls{"SetMapStatus:0,1000", "UpdataLayers:walknaviroute",
                                                 "UpdataLayers:walkindoorroute"}
                                         : Calls{};
        EXPECT_EQ(map->Take(), want);
    }
}

TEST_F(WalkMapTest, SetLevelGoesThroughTheControlAndRefusesNonPositiveLevels) {
    LevelNotices notices;
    const int before = notices.Settled();
    EXPECT_EQ(NL_Map_SetLevel(h, 0.0f), -1);
    EXPECT_EQ(NL_Map_SetLevel(h, -2.0f), -1);
    EXPECT_EQ(NL_Map_SetLevel(h, std::nanf("")), -1);
    EXPECT_TRUE(map->Take().empty());
    EXPECT_EQ(notices.Settled(), before);
    EXPECT_EQ(NL_Map_SetLevel(h, 30.0f), 0);
    EXPECT_EQ(Status().level, 21.0f);
    EXPECT_EQ(notices.Settled() - before, 1);
}

TEST_F(WalkMapTest, RotationAndTiltSteps) {
    const struct {
        const char* what;
        std::function<int(void*)> op;
        float rotation, overlooking;  // before
        float wantRotation, wantOverlooking;
        int result;
    } rows[] = {
        {"rotate 10 by 30", [](void* m) { return NL_Map_Rotate(m, NE_Map_Rotate_Rotation, 30); }, 10, 0, 340, 0, 0},
        {"rotate 10 by -30", [](void* m) { return NL_Map_Rotate(m, NE_Map_Rotate_Rotation, -30); }, 10, 0, 40, 0, 0},
        {"rotate 10 by 390", [](void* m) { return NL_Map_Rotate(m, NE_Map_Rotate_Rotation, 390); }, 10, 0, 340, 0, 0},
        {"tilt -40 by -20", [](void* m) { return NL_Map_Rotate(m, NE_Map_Rotate_Overlooking, -20); }, 0, -40, 0, -52, 0},
        {"tilt -40 by 60", [](void* m) { return NL_Map_Rotate(m, NE_Map_Rotate_Overlooking, 60); }, 0, -40, 0, 0, 0},
        {"rotate type 3", [](void* m) { return NL_Map_Rotate(m, static_cast<_NE_Map_Rotate_Type_Enum>(3), 5); }, 10,
         -5, 10, -5, -1},
        {"set -90", [](void* m) { return NL_Map_SetRotateAngle(m, NE_Map_Rotate_Rotation, -90); }, 5, 0, 270, 0, 0},
        {"set 720", [](void* m) { return NL_Map_SetRotateAngle(m, NE_Map_Rotate_Rotation, 720); }, 5, 0, 0, 0, 0},
        {"set tilt -70", [](void* m) { return NL_Map_SetRotateAngle(m, NE_Map_Rotate_Overlooking, -70); }, 0, 0, 0,
         -52, 0},
        {"set tilt 9", [](void* m) { return NL_Map_SetRotateAngle(m, NE_Map_Rotate_Overlooking, 9); }, 0, -9, 0, 0, 0},
        {"small map type 3",
         [](void* m) { return NL_SmallMap_SetRotateAngleAnimation(m, static_cast<_NE_Map_Rotate_Type_Enum>(3), 5); }, 7,
         0, 7, 0, -1},
    };
    for (const auto& r : rows) {
        CMapStatus s = Status();
        s.rotation = r.rotation;
        s.overlooking = r.overlooking;
        map->SetStatus(s);
        EXPECT_EQ(r.op(h), r.result) << r.what;
        EXPECT_EQ(Status().rotation, r.wantRotation) << r.what;
        EXPECT_EQ(Status().overlooking, r.wantOverlooking) << r.what;
    }
}

TEST_F(WalkMapTest, AnimatedTurnsTakeLongerForWiderGaps) {
    const struct {
        int to;
        unsigned ms;
    } rows[] = {{5, 200}, {40, 800}, {41, 1230}, {180, 3000}};
    for (const auto& r : rows) {
        With([](CMapStatus& s) { s.rotation = 0.0f; });
        ASSERT_EQ(NL_Map_SetRotateAngleAnimation(h, NE_Map_Rotate_Rotation, r.to), 0);
        EXPECT_EQ(Status().rotation, static_cast<float>(r.to));
        EXPECT_EQ(map->Last().animation, 1) << r.to;
        EXPECT_EQ(map->Last().duration, r.ms) << r.to;
    }
}

TEST_F(WalkMapTest, ConcurrentZoomAndRotateLoseNoStep) {
    map->quiet = true;
    With([](CMapStatus& s) {
        s.level = 10.0f;
        s.rotation = 0.0f;
    });
    std::thread zoom([&] {
        for (int i = 0; i < 500; ++i) {
            int flag = 0;
            if (i % 2 == 0)
                NL_Map_ZoomIn(h, flag);
            else
                NL_Map_ZoomOut(h, flag);
        }
    });
    std::thread turn([&] {
        for (int i = 0; i < 500; ++i) NL_Map_Rotate(h, NE_Map_Rotate_Rotation, -1);
    });
    zoom.join();
    turn.join();
    EXPECT_EQ(Status().level, 10.0f);
    EXPECT_EQ(Status().rotation, 140.0f);  // 500 degrees
}

TEST_F(WalkMapTest, PointsAndPositionsAgreeWithTheConverters) {
    // Centre: truncated, then from Mercator to GCJ-02.
    With([](CMapStatus& s) {
        s.centerX = 12958000.7;
        s.centerY = 4825900.9;
    });
    _NE_Pos_t centre{};
    ASSERT_EQ(NL_Map_GetCenterPoint(h, centre), 0);
    _NE_Pos_t want{};
    ASSERT_EQ(CoordSysChange_MC2LL(_NE_Pos_Ex_t{12958000, 4825900}, want), 1);
    EXPECT_EQ(centre.x, want.x);
    EXPECT_EQ(centre.y, want.y);

    // GCJ-02 to screen: the integer Mercator point goes to the controller.
    const _NE_Pos_t gcj{116.4, 39.9};
    _NE_Pos_Ex_t mc{};
    CoordSysChange_LL2MC(gcj, mc);
    map->Take();
    _NE_Map_Point_t scr{};
    ASSERT_EQ(NL_Map_GetScreenPosByGeoPos(h, gcj, scr), 0);
    EXPECT_EQ(map->Take(), Calls{"GeoPointToScrpt:" + std::to_string(mc.x) + "," + std::to_string(mc.y)});
    EXPECT_EQ(scr.x, mc.x / 100);
    map->scrAnswer = 0;
    EXPECT_EQ(NL_Map_GetScreenPosByGeoPos(h, gcj, scr), 3);
    EXPECT_EQ(NL_Map_GetScreenPosByGeoPos(h, _NE_Pos_t{std::nan(""), 1.0}, scr), 3);
    map->scrAnswer = 1;

    // Screen to GCJ-02, and the AR projection truncated toward zero.
    map->scrGeo = _VDPoint{12958000.9, 4825900.2};
    _NE_Pos_t geo{};
    ASSERT_EQ(NL_Map_GetGeoPosByScreenPos(h, _NE_Map_Point_t{0, 0}, geo), 0);
    EXPECT_EQ(geo.x, want.x);
    _NE_Map_Point_t ar{};
    ASSERT_EQ(NL_Map_GeoPointToScrPtForAR(h, _NE_Map_Point_t{10, 10}, ar), 0);
    EXPECT_EQ(ar.x, 3);
    EXPECT_EQ(ar.y, -3);

    // Locate: centre at the Mercator point, no animation.
    map->Take();
    ASSERT_EQ(NL_Map_Locate(h, gcj), 0);
    EXPECT_EQ(Status().centerX, static_cast<double>(mc.x));
    EXPECT_EQ(Status().centerY, static_cast<double>(mc.y));
    EXPECT_EQ(map->Take(), Calls{"SetMapStatus:0,300"});
}

TEST_F(WalkMapTest, ZoomToRectAndMoves) {
    LevelNotices notices;
    const int before = notices.Settled();
    const _NE_Rect_t r{116.3, 40.0, 116.5, 39.8};
    _NE_Pos_Ex_t a{}, b{};
    CoordSysChange_LL2MC(_NE_Pos_t{r.left, r.bottom}, a);
    CoordSysChange_LL2MC(_NE_Pos_t{r.right, r.top}, b);
    map->Take();
    ASSERT_EQ(NL_Map_ZoomToRect(h, r, 1), 0);
    EXPECT_EQ(map->Take(), (Calls{"GetZoomToBound:" + std::to_string(a.x) + "," + std::to_string(b.y) + "," +
                                      std::to_string(b.x) + "," + std::to_string(a.y),
                                  "SetMapStatus:0,1000", "UpdataLayers:walknaviroute",
                                  "UpdataLayers:walkindoorroute"}));
    EXPECT_EQ(Status().level, 15.5f);
    EXPECT_EQ(Status().centerX, static_cast<double>((a.x + b.x) / 2));
    EXPECT_EQ(notices.Settled() - before, 1);

    // Move: the centre goes against the drag, in Mercator units.
    With([](CMapStatus& s) {
        s.centerX = 1000.0;
        s.centerY = 2000.0;
    });
    map->scrGeo = _VDPoint{0, 0};
    ASSERT_EQ(NL_Map_Move(h, _NE_Map_Point_t{10, 10}, _NE_Map_Point_t{15, 30}), 0);
    EXPECT_EQ(Status().centerX, 995.0);
    EXPECT_EQ(Status().centerY, 1980.0);
    ASSERT_EQ(NL_Map_MoveTo(h, _NE_Map_Point_t{7, 8}, 0), 0);
    EXPECT_EQ(Status().centerX, 7.0);
    EXPECT_EQ(map->Last().duration, 1000u);
    ASSERT_EQ(NL_Map_MoveTo(h, _NE_Map_Point_t{9, 8}, 450), 0);
    EXPECT_EQ(map->Last().animation, 1);
    EXPECT_EQ(map->Last().duration, 450u);
    ASSERT_EQ(NL_Map_MoveTo(h, _VDPoint{123.5, 456.5}), 0);
    EXPECT_EQ(Status().centerX, 123.5);
}

TEST_F(WalkMapTest, ANullHandleTouchesNothing) {
    map->Take();
    CMapStatus s;
    float f = 0;
    int flag = 0;
    _NE_Pos_t pos{};
    _NE_Map_Point_t pt{};
    const _NE_Rect_t rect{};
    const struct {
        const char* what;
        std::function<int()> op;
        int want;
    } rows[] = {
        {"PrepareToRelease", [] { return NL_Map_PrepareToRelease(nullptr); }, -1},
        {"Release", [] { return NL_Map_Release(nullptr); }, -1},
        {"Init", [] { return NL_Map_Init(nullptr, Config(TheWorld().map)); }, 3},
        {"FocusItem", [] { return NL_Map_FocusItem(nullptr, NE_Map_Layer_NaviRoute, 1, 2); }, -1},
        {"ShowLayer", [] { return NL_Map_ShowLayer(nullptr, NE_Map_Layer_NaviRoute, 1); }, -1},
        {"UpdateLayers", [] { return NL_Map_UpdateLayers(nullptr, NE_Map_Layer_NaviRoute); }, -1},
        {"ClearLayer", [] { return NL_Map_ClearLayer(nullptr, NE_Map_Layer_NaviRoute); }, -1},
        {"HideAllLayers", [] { return NL_Map_HideAllLayers(nullptr); }, -1},
        {"LayerIsShow", [&] { return NL_Map_LayerIsShow(nullptr, NE_Map_Layer_NaviRoute, flag); }, -1},
        {"GetLevel", [&] { return NL_Map_GetLevel(nullptr, f); }, -1},
        {"GetCenterPoint", [&] { return NL_Map_GetCenterPoint(nullptr, pos); }, -1},
        {"ScrPtToGeoPoint", [&] { return NL_Map_ScrPtToGeoPoint(nullptr, pt, pt); }, -1},
        {"GetScreenPosByGeoPos", [&] { return NL_Map_GetScreenPosByGeoPos(nullptr, pos, pt); }, -1},
        {"SetLevel", [] { return NL_Map_SetLevel(nullptr, 10.0f); }, -1},
        {"ZoomIn", [&] { return NL_Map_ZoomIn(nullptr, flag); }, -1},
        {"ZoomOut", [&] { return NL_Map_ZoomOut(nullptr, flag); }, -1},
        {"ZoomToRect", [&] { return NL_Map_ZoomToRect(nullptr, rect, 1); }, -1},
        {"Move", [&] { return NL_Map_Move(nullptr, pt, pt); }, -1},
        {"MoveTo", [&] { return NL_Map_MoveTo(nullptr, pt, 5); }, -1},
        {"Rotate", [] { return NL_Map_Rotate(nullptr, NE_Map_Rotate_Rotation, 5); }, -1},
        {"SetRotateAngleAnimation", [] { return NL_Map_SetRotateAngleAnimation(nullptr, NE_Map_Rotate_Rotation, 5); },
         -1},
        {"Locate", [&] { return NL_Map_Locate(nullptr, pos); }, -1},
        {"SaveScreen", [] { return NL_Map_SaveScreen(nullptr, nullptr); }, -1},
        {"GetMapStatus", [&] { return NL_Map_GetMapStatus(nullptr, s); }, 0},
        {"SetMapStatus", [&] { return NL_Map_SetMapStatus(nullptr, s); }, 0},
        {"MoveToMapStatus", [&] { return NL_Map_MoveToMapStatus(nullptr, s, 10); }, 0},
        {"IsMapAnimating", [] { return NL_Map_IsMapAnimating(nullptr); }, 0},
        {"SmallMap Release", [] { return NL_SmallMap_Release(nullptr); }, 2},
        {"SmallMap Init", [] { return NL_SmallMap_Init(nullptr, Config(TheWorld().map)); }, 2},
        {"SmallMap Locate", [&] { return NL_SmallMap_Locate(nullptr, pos); }, -1},
        {"Create", [] { return NL_Map_Create(nullptr); }, -1},
        {"SmallMap Create", [] { return NL_SmallMap_Create(nullptr); }, -1},
    };
    for (const auto& r : rows) EXPECT_EQ(r.op(), r.want) << r.what;
    NL_Map_SetMapOffset(nullptr, 1);
    NL_Map_ShowBaseLayers(nullptr, 1);
    NL_Map_SetArMapStatusLimits(nullptr);
    EXPECT_EQ(NL_Map_GetZoomToBound(nullptr, CVRect()), 0.0f);
    EXPECT_TRUE(map->Take().empty());
}
