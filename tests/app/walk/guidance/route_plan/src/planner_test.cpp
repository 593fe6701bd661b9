#include <gtest/gtest.h>

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_if.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using _tavmo_vi::CVMem;

namespace {

CRouteLeg* Leg(double length) {
    CRouteLeg* leg = NNew<CRouteLeg>(1, __FILE__, __LINE__);
    leg->m_length = length;
    return leg;
}

_NE_RouteNode_t Node(int cityId) {
    _NE_RouteNode_t n{};
    n.cityId = cityId;
    n.pos = _NE_Pos_t{7.42, 43.73};
    return n;
}

}  // namespace

TEST(RoutePlanner, OriginCityIdKeepsTheLastNonZero) {
    CRoutePlan plan;
    EXPECT_EQ(plan.SetOrigNode(Node(131)), 1);
    EXPECT_EQ(plan.SetOrigNode(Node(0)), 1);
    EXPECT_EQ(plan.GetOrigCityId(), 131);
    _NE_RouteNode_t got{};
    plan.GetOrigNode(got);
    EXPECT_EQ(got.cityId, 0);
}

TEST(RoutePlanner, RouteObjectLifecycle) {
    long live = CVMem::LiveBlocks();
    {
        CRoutePlan plan;
        CRPConfig config;
        plan.Init(&config);
        CRoute* route = nullptr;
        EXPECT_EQ(plan.GetRoute(NE_RoutePlan_Mode_None, nullptr), 3);
        EXPECT_EQ(plan.GetRoute(NE_RoutePlan_Mode_None, &route), 1);
        EXPECT_EQ(route, nullptr);
        EXPECT_EQ(plan.GetRouteStartNode(), nullptr);
        EXPECT_EQ(plan.JudgWaypointsPassed(10), 0);

        ASSERT_EQ(plan.SetCalcMode(static_cast<_NE_RoutePlan_Mode_Enum>(2)), 1);
        ASSERT_EQ(plan.GetRoute(static_cast<_NE_RoutePlan_Mode_Enum>(7), &route), 1);  // any mode: the one route
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->GetPlanMode(), 2);
        EXPECT_EQ(plan.GetRouteStartNode(), &route->GetStartNode());
        route->AddLeg(Leg(100));
        // The front always starts a fresh route object.
        ASSERT_EQ(plan.SetCalcMode(static_cast<_NE_RoutePlan_Mode_Enum>(3)), 1);
        plan.GetRoute(NE_RoutePlan_Mode_None, &route);
        EXPECT_EQ(route->GetLegSize(), 0);
        _NE_RoutePlan_Mode_Enum mode = NE_RoutePlan_Mode_None;
        plan.GetCalcMode(mode);
        EXPECT_EQ(mode, 3);

        EXPECT_EQ(plan.RemoveRoute(), 1);
        EXPECT_EQ(plan.RemoveRoute(), 1);
        plan.GetRoute(NE_RoutePlan_Mode_None, &route);
        EXPECT_EQ(route, nullptr);
        plan.SetCalcMode(NE_RoutePlan_Mode_None);
        plan.Uninit();
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST(RoutePlanner, MultiRoutePlanKeepsItsRouteOnlyWhenAsked) {
    CRouteFactoryOnline factory;
    factory.SetRoutePolicyIndex(4);
    factory.Uninit();
    EXPECT_EQ(factory.GetRoutePolicyIndex(), -2);
    ASSERT_EQ(factory.SetCalcMode(NE_RoutePlan_Mode_None, 0), 1);
    CRoute* route = nullptr;
    factory.GetRoute(NE_RoutePlan_Mode_None, &route);
    route->AddLeg(Leg(50));
    factory.SetMultiRouteFlag(1);
    ASSERT_EQ(factory.SetCalcMode(NE_RoutePlan_Mode_None, 1), 1);
    factory.GetRoute(NE_RoutePlan_Mode_None, &route);
    EXPECT_EQ(route->GetLegSize(), 1);
    ASSERT_EQ(factory.SetCalcMode(NE_RoutePlan_Mode_None, 0), 1);
    factory.GetRoute(NE_RoutePlan_Mode_None, &route);
    EXPECT_EQ(route->GetLegSize(), 0);

    CVMem::SetFailAfter(1);
    EXPECT_EQ(factory.SetCalcMode(NE_RoutePlan_Mode_None, 0), 4);
    CVMem::SetFailAfter(0);
    factory.GetRoute(NE_RoutePlan_Mode_None, &route);
    EXPECT_EQ(route, nullptr);
    CVArray<_NE_Poi_t> pois;
    EXPECT_EQ(factory.GetPois(pois), 0);
}

TEST(RoutePlanner, WayPointPassedWithinTenMetresOfTheLegEnd) {
    struct Case {
        int legs;
        unsigned dist;
        int passed;
    } cases[] = {{2, 90, 1}, {2, 89, 0}, {2, 200, 1}, {1, 200, 0}};
    for (const Case& c : cases) {
        CRoutePlan plan;
        plan.SetCalcMode(NE_RoutePlan_Mode_None);
        CRoute* route = nullptr;
        plan.GetRoute(NE_RoutePlan_Mode_None, &route);
        route->AddLeg(Leg(100));
        if (c.legs == 2) route->AddLeg(Leg(300));
        CVArray<_NE_RouteNode_t> via;
        via.Add(Node(0));
        plan.SetViaNaviNodes(via);
        EXPECT_EQ(plan.JudgWaypointsPassed(c.dist), 1);
        plan.GetViaNaviNodes(via);
        ASSERT_EQ(via.GetSize(), 1);
        EXPECT_EQ(via[0].passed, c.passed) << c.legs << " legs at " << c.dist;
    }
}

TEST(RoutePlanner, WithoutStoreRoomOrFactoryNothingHappens) {
    long live = CVMem::LiveBlocks();
    {
        CVMem::SetFailAfter(1);
        CRoutePlan none;
        CVMem::SetFailAfter(0);
        EXPECT_EQ(none.SetOrigNode(Node(1)), 2);
        EXPECT_EQ(none.GetOrigCityId(), 2);
        EXPECT_EQ(none.SetCalcMode(NE_RoutePlan_Mode_None), 2);
        EXPECT_EQ(none.RemoveRoute(), 2);
        EXPECT_EQ(none.GetRouteEndNode(), nullptr);
        CRPConfig config;
        none.Init(&config);

        CVMem::SetFailAfter(2);  // the store room, not its factory
        CRoutePlan empty;
        CVMem::SetFailAfter(0);
        EXPECT_EQ(empty.SetOrigNode(Node(1)), 0);
        EXPECT_EQ(empty.RemoveRoute(), 0);
        CVArray<_NE_TrafficFacilities> facilities;
        EXPECT_EQ(empty.GetTrafficFacilities(facilities), 1);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}
