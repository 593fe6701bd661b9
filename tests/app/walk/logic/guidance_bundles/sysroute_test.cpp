// Route rectangles, zoom to route, angle smoothing and the AR view of the
// sensor self-message, and the small route operations of the guidance
// control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/guidance_control/logic_fixture.h"
#include "app/walk/logic/src/map/walk_navi_map_api.h"

using namespace walk_navi;
using namespace walklogictest;

namespace {

// Ten points over 2,000 x 1,000 m from (x0, y0) metres, as Mercator x100.
CVArray<_NE_Pos_t> TenPoints(double x0, double y0) {
    CVArray<_NE_Pos_t> out;
    for (int i = 0; i < 10; ++i) out.Add(_NE_Pos_t{(x0 + i * 2000.0 / 9) * 100.0, (y0 + i * 1000.0 / 9) * 100.0});
    return out;
}

class WalkRouteBounds : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        ctl = static_cast<CNaviGuidanceControl*>(guidance);
    }
    CNaviGuidanceControl* ctl = nullptr;
};

std::vector<int> Numbers(const std::string& call) {
    std::vector<int> out;
    std::stringstream s(call.substr(call.find(':') + 1));
    std::string part;
    while (std::getline(s, part, ',')) out.push_back(std::stoi(part));
    return out;
}

}  // namespace

TEST_F(WalkRouteBounds, RouteRectanglesAndTheirMargins) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(TenPoints(826000, 5420000), CVArray<_NE_Route_DataSeparation_t>());
    CVRect r;
    ASSERT_EQ(NL_Guidance_GetNaviRouteBound(guidance, r), 0);
    EXPECT_EQ(r.left, 826000 - 100);
    EXPECT_EQ(r.right, 828000 + 100);
    EXPECT_EQ(r.top, 5421000 + 333);
    EXPECT_EQ(r.bottom, 5420000 - 142);
    ASSERT_EQ(NL_Guidance_GetNaviRouteBoundWithNoMargin(guidance, r), 0);
    EXPECT_EQ(r, CVRect(826000, 5421000, 828000, 5420000));
    ASSERT_EQ(ctl->GetNaviRouteBoundFullView(r, 0), 1);
    EXPECT_EQ(r, CVRect(826000, 5421000 + 250, 828000, 5420000));

    // The rest of the route from the walker's index, with the walker.
    c.SetWalker({827500.0 * 100, 5419000.0 * 100}, {}, 5, 0, 0);
    ASSERT_EQ(NL_Guidance_GetLeftNaviRouteBound(guidance, r), 0);
    EXPECT_EQ(r.left, static_cast<int>(826000 + 5 * 2000.0 / 9));
    EXPECT_EQ(r.bottom, 5419000);
    // The index at the point count: 3, the rectangle kept.
    c.SetWalker({827500.0 * 100, 5419000.0 * 100}, {}, 10, 0, 0);
    const CVRect kept = r;
    EXPECT_EQ(NL_Guidance_GetLeftNaviRouteBound(guidance, r), 3);
    EXPECT_EQ(r, kept);

    // A route whose points are all zero still has the first point's rectangle.
    CVArray<_NE_Pos_t> zeros;
    zeros.Add(_NE_Pos_t{0, 0});
    zeros.Add(_NE_Pos_t{0, 0});
    c.SetRoute(zeros, CVArray<_NE_Route_DataSeparation_t>());
    r = CVRect(1, 2, 3, 4);
    ASSERT_EQ(NL_Guidance_GetNaviRouteBoundWithNoMargin(guidance, r), 0);
    EXPECT_EQ(r, CVRect(0, 0, 0, 0));
    // No route at all: 3.
    c.SetRoute(CVArray<_NE_Pos_t>(), CVArray<_NE_Route_DataSeparation_t>());
    EXPECT_EQ(NL_Guidance_GetNaviRouteBound(guidance, r), 3);
    EXPECT_EQ(NL_Guidance_ZoomToRouteBound(guidance), 3);
}

TEST_F(WalkRouteBounds, SegmentRectangleOfARouteNode) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(TenPoints(826000, 5420000), CVArray<_NE_Route_DataSeparation_t>());
    c.SetRouteInfo({{"a", 0, {}}, {"b", 5, {}}, {"c", 10, {}}}, {});
    CVRect r;
    _NE_Pos_t node{};
    EXPECT_EQ(ctl->GetNaviRouteNodeBound(r, 2, node), 0) << "below the item count";
    EXPECT_EQ(ctl->GetNaviRouteNodeBound(r, 5, node), 0) << "2n - 1";
    ASSERT_EQ(ctl->GetNaviRouteNodeBound(r, 3, node), 1);
    EXPECT_DOUBLE_EQ(node.x, 826000.0);
    const int right = static_cast<int>(826000 + 5 * 2000.0 / 9);
    EXPECT_EQ(r.left, 826000 - (right - 826000) / 20);
    EXPECT_EQ(r.right, right + (right - 826000) / 20);
    // The segment ends beyond the last point: no rectangle.
    EXPECT_EQ(ctl->GetNaviRouteNodeBound(r, 4, node), 0);
}

TEST_F(WalkRouteBounds, ZoomToRouteFitsTheMainMap) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(TenPoints(826000, 5420000), CVArray<_NE_Route_DataSeparation_t>());
    CMapStatus s;
    s.rotation = 40;
    s.overlooking = -30;
    map->SetStatus(s);
    map->Take();
    ASSERT_EQ(NL_Guidance_ZoomToRouteBound(guidance), 0);
    const auto zoom = map->Calls("GetZoomToBound:");
    ASSERT_FALSE(zoom.empty());
    const std::vector<int> b = Numbers(zoom.front());
    ASSERT_GE(b.size(), 4u);
    // Degrees and back: within a metre or two.
    EXPECT_NEAR(b[0], 826000 - 100, 2);
    EXPECT_NEAR(b[1], 5421000 + 333, 2);
    EXPECT_NEAR(b[2], 828000 + 100, 2);
    EXPECT_NEAR(b[3], 5420000 - 142, 2);
    const CMapStatus after = map->Status();
    EXPECT_NEAR(after.centerX, 827000, 3);
    EXPECT_NEAR(after.centerY, (5421333 + 5419858) / 2.0, 3);
    EXPECT_FLOAT_EQ(after.rotation, 0.0f);
    EXPECT_FLOAT_EQ(after.overlooking, 0.0f);
}

TEST(WalkAngleSmoothing, SmoothRotateAndPitch) {
    void* h = nullptr;
    ASSERT_EQ(NL_Guidance_Create(&h), 0);
    CNaviGuidanceControl& c = *static_cast<CNaviGuidanceControl*>(h);
    EXPECT_EQ(c.CalcSmoothAngle(0.5f), 0.0f);
    EXPECT_EQ(c.CalcSmoothAngle(-0.9f), 0.0f);
    EXPECT_NEAR(c.CalcSmoothAngle(90.0f), 63.64f, 0.01f);
    EXPECT_NEAR(c.CalcSmoothAngle(-90.0f), -63.64f, 0.01f);
    EXPECT_NEAR(c.CalcSmoothAngle(270.0f), 296.36f, 0.01f);
    EXPECT_NEAR(c.CalcSmoothAngle(180.0f), 180.0f, 0.001f);
    c.SetRotateMode(Navi_Rotate_Mode_North);
    EXPECT_NEAR(c.CalcSmoothAngle(90.0f), 51.70f, 0.01f) << "exponent 0.8";
    c.SetRotateMode(Navi_Rotate_Mode_Follow);

    EXPECT_EQ(c.CalcRotateAngle(10.0f, 9.5f), 0.0f);
    EXPECT_EQ(c.CalcRotateAngle(10.0f, 11.0f), 0.0f);
    EXPECT_NEAR(c.CalcRotateAngle(100.0f, 10.0f), -63.64f, 0.01f) << "not truncated";
    EXPECT_EQ(c.CalcRotateAngle(10.0f, 100.0f), 63.0f) << "truncated";
    EXPECT_EQ(c.CalcRotateAngle(10.0f, 300.0f), -44.0f) << "beyond 180 turns the other way";
    EXPECT_NEAR(c.CalcRotateAngle(300.0f, 10.0f), 360.0f - 316.35f, 0.01f);

    EXPECT_FLOAT_EQ(CNaviGuidanceControl::CalcARPitchSmoothAngle(90.0f), 90.0f);
    EXPECT_FLOAT_EQ(CNaviGuidanceControl::CalcARPitchSmoothAngle(0.0f), 0.0f);
    EXPECT_NEAR(CNaviGuidanceControl::CalcARPitchSmoothAngle(30.0f), 41.01f, 0.01f);
    NL_Guidance_Release(h);
}

TEST(WalkAngleSmoothing, ThePointAlongASegment) {
    struct Case {
        _VPoint from, to;
        int distance;
        _VPoint out;
    } cases[] = {{{0, 0}, {10, 0}, 3, {3, 0}},
                 {{0, 0}, {3, 4}, 10, {6, 8}},
                 {{5, 5}, {5, -5}, 2, {5, 3}},
                 {{7, 7}, {7, 7}, 3, {-1, -1}}};  // under one unit apart: kept
    for (const Case& k : cases) {
        _VPoint out{-1, -1};
        CNaviGuidanceControl::GetThePoint(k.from, k.to, k.distance, out);
        EXPECT_EQ(out.x, k.out.x);
        EXPECT_EQ(out.y, k.out.y);
    }
}

// In AR navigation the sensor self-message smooths the main map's pitch and
// turns it toward the AR route direction.
TEST_F(WalkRouteBounds, SensorMessageSmoothsTheArView) {
    CNaviEngineControlPeer peer(Engine());
    peer.SetNaviMode(1);
    CMapStatus s;
    s.rotation = 0;
    map->SetStatus(s);
    map->Take();
    _NE_Sensor_Info_t sensor{};
    sensor.heading = 30.0f;
    sensor.words[1] = -30;
    ASSERT_EQ(NL_Guidance_TriggerSensorInfo(guidance, sensor), 0);
    float a = -1, b = -1, c = -1;
    NL_Map_GetRouteDirection(mainMap, a, b, c);
    float expected = a + ctl->CalcRotateAngle(a, 30.0f);
    if (expected > 360) expected -= 360;
    else if (expected < 0) expected += 360;
    const CMapStatus after = map->Status();
    EXPECT_NEAR(after.overlooking, -41.01f, 0.01f);
    EXPECT_NEAR(after.rotation, expected, 0.01f);
    EXPECT_EQ(map->Last().animation, 0);
    EXPECT_EQ(map->Last().duration, 0u);
    // Outside AR the sensor only refreshes the node layer.
    peer.SetNaviMode(0);
    map->SetStatus(CMapStatus());
    map->Take();
    ASSERT_EQ(NL_Guidance_TriggerSensorInfo(guidance, sensor), 0);
    EXPECT_TRUE(map->Calls("SetMapStatus").empty());
}

TEST_F(WalkRouteBounds, SoundRouteNodesAndWalkData) {
    // PlaySound: null and empty texts queue nothing.
    static const unsigned short kEmpty[] = {0};
    static const unsigned short kHello[] = {'h', 'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(NL_Guidance_PlaySound(guidance, nullptr), 3);
    EXPECT_EQ(NL_Guidance_PlaySound(guidance, kEmpty), 3);
    EXPECT_EQ(NL_Guidance_PlaySound(guidance, kHello), 0);
    const auto heard = speech.WaitFor(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, "hello");

    // One route node is not a route.
    CVArray<NLG_RouteNode_t> one;
    one.Add(NLG_RouteNode_t{});
    EXPECT_EQ(NL_Guidance_SetNaviNodes(guidance, one), 3);

    // Footmark data from the engine's walk count.
    CVBundle walk;
    EXPECT_EQ(NL_Guidance_GetWalkCountData(guidance, walk), 1);
    for (const char* key : {"fCalorie", "fAverageSpeed", "fFastestSpeed", "dDistance", "dTime", "dWalkDistance",
                            "arrPoints"})
        EXPECT_TRUE(walk.ContainsKey(CVString(key))) << key;

    CNaviGuidanceControlPeer(guidance).SetWalker({}, {}, 0, 0, 0, 123.5f);
    double angle = 0;
    EXPECT_EQ(NL_Guidance_GetCarRotateAngle(guidance, angle), 0);
    EXPECT_DOUBLE_EQ(angle, 123.5);
}

TEST(WalkRouteOperations, WithoutEngineAnswerZero) {
    void* h = nullptr;
    ASSERT_EQ(NL_Guidance_Create(&h), 0);
    CVBundle walk;
    EXPECT_EQ(NL_Guidance_GetWalkCountData(h, walk), 0);
    EXPECT_EQ(walk.GetSize(), 0);
    _NE_TravelData_t travel;
    std::memset(&travel, 0x5A, sizeof(travel));
    EXPECT_EQ(NL_Guidance_GetTravelData(h, travel), 0);
    EXPECT_EQ(travel.routeDist, 0);
    EXPECT_EQ(travel.curSpeed, 0.0f);
    static const unsigned short kHello[] = {'h', 'i', 0};
    EXPECT_EQ(NL_Guidance_PlaySound(h, kHello), 3) << "no voice before Init";
    CVArray<NLG_RouteNode_t> two;
    two.Add(NLG_RouteNode_t{});
    two.Add(NLG_RouteNode_t{});
    EXPECT_EQ(NL_Guidance_SetNaviNodes(h, two), 3);
    EXPECT_EQ(NL_Guidance_SetARRouteResID(h, 209, 210), 1);
    EXPECT_EQ(NL_Guidance_Release(h), 0);
    // Null handles.
    CVRect r;
    EXPECT_EQ(NL_Guidance_GetNaviRouteBound(nullptr, r), 2);
    EXPECT_EQ(NL_Guidance_ZoomToRouteBound(nullptr), 2);
    EXPECT_EQ(NL_Guidance_GetWalkCountData(nullptr, walk), 0);
    CVBundle out;
    void* extra = nullptr;
    EXPECT_EQ(NLG_GetShowNaviData(nullptr, NLG_ShowGuideData_NaviRoute, out, 0, extra), 3);
    EXPECT_EQ(NLA_GetArRouteData(nullptr, out, 0, extra), 3);
    CVArray<CVBundle> boards;
    EXPECT_EQ(NLG_GetGuideboardData(nullptr, boards), -1);
}
