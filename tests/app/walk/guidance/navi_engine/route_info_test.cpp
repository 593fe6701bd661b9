#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "generator_fixture.h"
#include "vi/vos/VMem.h"

namespace walk_navi {
namespace {

using _tavmo_vi::CVMem;
using RouteInfo = GeneratorTest;

TEST_F(RouteInfo, BeforeAnyPlanTheCopyIsEmpty) {
    _NE_RouteInfo_t info{};
    EXPECT_EQ(m_engine->GetRouteInfo(NE_RoutePlan_Mode_None, info), 1);
    EXPECT_EQ(info.shapePointCount, 0u);
    EXPECT_EQ(info.shapePoints, nullptr);
    EXPECT_EQ(info.itemCount, 0u);
    EXPECT_EQ(info.items, nullptr);
    EXPECT_EQ(info.wayNodes.GetSize(), 0);
    CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
}

// Two legs: north 120 m, then east 80 m (the leg's end, a way point), then
// north 300 m. The third step starts at a way point, whose item is left out.
void TwoLegRoute(walkroute::RouteBuilder& rb) {
    rb.Route().ClearLeg();
    rb.AddLeg();
    rb.AddStep(2);
    rb.AddLink({{0, 0}, {0, 120}});
    rb.AddStep(3);
    rb.AddLink({{0, 120}, {80, 120}});
    rb.AddLeg();
    rb.AddStep(1);
    CRPLink* link = rb.AddLink({{80, 120}, {80, 420}});
    link->m_existPanorama = 1;
    rb.Route().AddLength(0, 500);
    rb.AddWayNode(80, 120, u"W");
}

TEST_F(RouteInfo, BuiltFromTheRoutesItemsOfGuideTypesOneAndTwo) {
    MakeRoute(TwoLegRoute);
    ASSERT_EQ(m_peer->BuildRouteInfo(m_route), 1);
    _NE_RouteInfo_t info{};
    ASSERT_EQ(m_engine->GetRouteInfo(NE_RoutePlan_Mode_None, info), 1);
    int dist = 0;
    int time = 0;
    CNaviUtility::AdjustDist(static_cast<int>(m_route->GetLength()), &dist);
    CNaviUtility::AdjustTime(static_cast<int>(m_route->GetPassTime()), &time);
    EXPECT_EQ(info.distance, dist);
    EXPECT_EQ(info.time, time);
    EXPECT_GT(info.distance, 0);
    ASSERT_EQ(info.itemCount, 2u);
    ASSERT_NE(info.items, nullptr);
    EXPECT_EQ(info.items[0].maneuverKind, 1);
    _NE_Maneuver_Kind_Enum second = NE_Maneuver_None;
    const _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(2);
    const _RP_Walk_Kind_Enum walk = RP_Walk_None;
    CNaviUtility::ChangeGuideCode(turn, walk, 0, second);
    EXPECT_EQ(info.items[1].maneuverKind, second);
    EXPECT_NEAR(info.items[0].length, 120, 1);
    EXPECT_NEAR(info.items[1].length, 80, 1);
    EXPECT_EQ(info.shapePointCount, 6u);
    EXPECT_NE(info.shapePoints, nullptr);
    EXPECT_EQ(info.wayNodes.GetSize(), 1);
    CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
    EXPECT_EQ(info.items, nullptr);
    EXPECT_EQ(info.shapePoints, nullptr);
}

TEST_F(RouteInfo, CloneTreatsEmptyArraysAsSuccessAndReportsFailedBlocks) {
    _NE_RouteInfo_t from{};
    from.distance = 100;
    _NE_RouteInfo_t to{};
    EXPECT_EQ(CNaviEngineControl::CloneRouteInfo(from, to), 1);
    EXPECT_EQ(to.distance, 100);
    EXPECT_EQ(to.items, nullptr);

    _NE_RouteInfoItem_t item{};
    item.length = 7;
    from.items = &item;
    from.itemCount = 1;
    CVMem::SetFailAfter(1);
    EXPECT_EQ(CNaviEngineControl::CloneRouteInfo(from, to), 5);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(to.items, nullptr);
    EXPECT_EQ(to.itemCount, 0u);
    EXPECT_EQ(CNaviEngineControl::CloneRouteInfo(from, to), 1);
    ASSERT_NE(to.items, nullptr);
    EXPECT_EQ(to.items[0].length, 7);
    CNaviEngineGuidanceIF::ReleaseRouteInfo(to);
}

TEST_F(RouteInfo, PoiPanoramaTableByCapacity) {
    unsigned count = 2;
    _NE_POIPanoramaPosInfo_t table[3];
    std::memset(table, 0xff, sizeof table);
    EXPECT_EQ(m_engine->GetPOIPanoramaPosInfoTable(count, table), 2);  // no plan
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(table[0].name[0], 0);
    EXPECT_EQ(table[1].pos.x, 0.0);

    walkroute::RouteBuilder rb;
    rb.AddLeg();
    rb.AddStep();
    rb.AddLink({{0, 0}, {0, 100}});
    for (int i = 0; i < 3; ++i) {
        CGuideInfo* g = rb.AddGuide(0x1u, 0, 20 * i);
        g->m_guide.poi.pos = rb.At(10, 20.0 * i);
        g->m_guide.poi.projPos = rb.At(0, 20.0 * i);
        // A long name fills the model's 32 units without a terminator.
        for (int k = 0; k < 32; ++k) g->m_guide.poi.name[k] = u'店';
    }
    rb.AddStep();
    rb.AddLink({{0, 100}, {50, 100}});
    m_route = rb.Finish();
    m_peer->SetRoute(m_route);

    count = 2;
    EXPECT_EQ(m_engine->GetPOIPanoramaPosInfoTable(count, table), 2);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Wide(table[0].name).size(), 31u);
    EXPECT_EQ(table[0].name[31], 0);
    EXPECT_NEAR(table[1].bearing, 270.0, 1.0);  // from the POI west to the route
    EXPECT_EQ(table[2].name[0], 0xffff);        // past the capacity: untouched

    count = 0;
    EXPECT_EQ(m_engine->GetPOIPanoramaPosInfoTable(count, nullptr), 1);
    EXPECT_EQ(count, 3u);
}

TEST_F(RouteInfo, ItemPanoramaNeedsAPlanAndAPanoramaItem) {
    _NE_PanoramaRequestData_t request{};
    EXPECT_EQ(m_engine->GetRouteInfoItemPano(0, request), 2);
    MakeRoute(TwoLegRoute);
    ASSERT_EQ(m_peer->BuildRouteInfo(m_route), 1);
    EXPECT_EQ(m_engine->GetRouteInfoItemPano(0, request), 2);  // no panorama on its link
    EXPECT_EQ(m_engine->GetRouteInfoItemPano(2, request), 2);  // past the items
}

// Steps of 20 m north, 480 m east and 50 m east, with panorama on every link
// and its points already loaded: one point every 10 m named by its route
// distance ("d470"), so the answer tells where the engine asked.
void LoadedPanoramaRoute(walkroute::RouteBuilder& rb) {
    rb.Route().ClearLeg();
    rb.AddLeg();
    const struct {
        double x0, y0, dx, dy;
        int metres;
        int start;
    } steps[] = {{0, 0, 0, 1, 20, 0}, {0, 20, 1, 0, 480, 20}, {480, 20, 1, 0, 50, 500}};
    for (const auto& st : steps) {
        rb.AddStep();
        std::vector<std::pair<double, double>> points;
        for (int m = 0; m <= st.metres; m += 10) points.push_back({st.x0 + st.dx * m, st.y0 + st.dy * m});
        CRPLink* link = rb.AddLink(points);
        link->m_existPanorama = 1;
        link->m_panoDataStatus = RP_Link_PanoData_Loaded;
        for (int m = 0; m <= st.metres; m += 10) {
            _PD_PanoNode_t node{};
            std::snprintf(node.panoId, sizeof node.panoId, "d%d", st.start + m);
            const _NE_Pos_t at = rb.At(st.x0 + st.dx * m, st.y0 + st.dy * m);
            double x = 0, y = 0;
            coordtrans("gcj02ll", "zq09mc", at.x, at.y, x, y);
            node.panoX = static_cast<int>(x * 100);
            node.panoY = static_cast<int>(y * 100);
            link->m_panoNodes.Add(node);
        }
    }
}

TEST_F(RouteInfo, ItemPanoramaIsAskedLookingBackFromTheItemsEnd) {
    MakeRoute(LoadedPanoramaRoute);
    ASSERT_EQ(m_peer->BuildRouteInfo(m_route), 1);
    struct Case {
        unsigned index;
        const char* id;  // item 0 ends at 20 m: asked at 0; item 1 ends at 500 m: at 470
    } cases[] = {{0, "d0"}, {1, "d470"}, {2, "d520"}};
    for (const Case& c : cases) {
        _NE_PanoramaRequestData_t request{};
        EXPECT_EQ(m_engine->GetRouteInfoItemPano(c.index, request), 1) << c.index;
        EXPECT_STREQ(request.panoId, c.id) << c.index;
        EXPECT_FLOAT_EQ(request.fov, 60.0f);
    }
}

// A caller's panorama queries while the engine thread switches between two
// routes of the same shape: each answer comes whole from one of them.
TEST_F(RouteInfo, PanoramaQueriesFromACallerWhileTheEngineSwitchesRoutes) {
    MakeRoute(LoadedPanoramaRoute);
    ASSERT_EQ(m_peer->BuildRouteInfo(m_route), 1);
    walkroute::RouteBuilder rb;
    LoadedPanoramaRoute(rb);
    CRoute* other = rb.Finish();
    std::atomic<bool> done{false};
    std::thread engineThread([&] {
        for (int i = 0; i < 400; ++i) m_peer->SetRoute(i % 2 ? other : m_route);
        m_peer->SetRoute(m_route);
        done = true;
    });
    int answered = 0;
    while (!done) {
        _NE_PanoramaRequestData_t request{};
        if (m_engine->GetRouteInfoItemPano(1, request) != 1) continue;
        ++answered;
        EXPECT_STREQ(request.panoId, "d470");
        _NE_PanoramaRoute_t points{};
        if (m_engine->GetCurPanoramaRoute(At(100, 20), 30, points) == 1) {
            EXPECT_GT(points.count, 0u);
        }
        m_engine->ReleasePanoramaRoute(points);
    }
    engineThread.join();
    EXPECT_GT(answered, 0);
    NDelete(other);
}

TEST_F(RouteInfo, ReleasePanoramaRouteSaysWhetherItFreedPoints) {
    _NE_PanoramaRoute_t route{};
    EXPECT_EQ(m_engine->ReleasePanoramaRoute(route), 2);
    route.points =
        static_cast<_NE_PanoramaRoutePoint_t*>(NMalloc(2 * sizeof(_NE_PanoramaRoutePoint_t), __FILE__, __LINE__));
    route.count = 2;
    EXPECT_EQ(m_engine->ReleasePanoramaRoute(route), 1);
    EXPECT_EQ(route.points, nullptr);
    EXPECT_EQ(route.count, 0u);
}

TEST_F(RouteInfo, RouteQueriesNeedTheCurrentRoute) {
    const CVArray<_NE_RouteNode_t>* nodes = nullptr;
    CVArray<CVArray<double>> org;
    CVArray<_NE_Pos_t> gcj;
    EXPECT_EQ(m_engine->GetWayPoints(&nodes), 2);
    EXPECT_EQ(m_engine->GetRouteStepOrgPos(org), 2);
    EXPECT_EQ(m_engine->GetRouteDataOfGCJ(gcj), 0);
    EXPECT_EQ(m_engine->PositionNearbyRoute(At(0, 10), 100), 0);
    EXPECT_EQ(m_engine->GetFirstStepShapeCounts(), 0);

    MakeRoute(TwoLegRoute);
    ASSERT_EQ(m_engine->GetWayPoints(&nodes), 1);
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(nodes->GetSize(), 1);
    EXPECT_EQ(m_engine->GetRouteStepOrgPos(org), 1);
    EXPECT_EQ(org.GetSize(), 3);
    EXPECT_EQ(m_engine->GetRouteDataOfGCJ(gcj), 1);
    EXPECT_GT(gcj.GetSize(), 0);
    EXPECT_EQ(m_engine->PositionNearbyRoute(At(1, 10), 100), 1);
    EXPECT_EQ(m_engine->PositionNearbyRoute(At(3000, 3000), 100), 0);
    EXPECT_EQ(m_engine->GetFirstStepShapeCounts(), m_route->GetFirstStepShapeCounts());
}

TEST_F(RouteInfo, StatusAndPositionQueries) {
    EXPECT_EQ(m_engine->GetNaviStatus(nullptr), 2);
    _NE_Guide_Status_t status{};
    m_engine->GetNaviStatus(&status);
    EXPECT_EQ(status.browseStatus, 1);
    EXPECT_EQ(status.paused, 1);
    int direction = 0;
    EXPECT_EQ(m_engine->GetCurCorrectDirection(direction), 1);
    EXPECT_EQ(direction, -1);
    _NE_CurPosInfo_t pos{};
    EXPECT_EQ(m_engine->GetCurPosInfo(pos), 1);
    EXPECT_EQ(m_engine->IsCanSetStartPos(), 1);
    m_engine->Stop();
    EXPECT_EQ(m_engine->GetCurPosInfo(pos), 2);
    EXPECT_EQ(m_engine->IsCanSetStartPos(), 0);
    _Navi_Ver_t ver;
    std::memset(&ver, 0x33, sizeof ver);
    m_engine->GetVerInfo(ver);
    EXPECT_EQ(ver.text[0], 0x33);
}

}  // namespace
}  // namespace walk_navi
