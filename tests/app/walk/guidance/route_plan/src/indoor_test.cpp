#include <gtest/gtest.h>

#include <cstring>

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using walkroute::RouteBuilder;

namespace {

// An indoor route of one leg and one step with count points on floor.
CIndoorRoute* Indoor(int count, const char* floor) {
    CIndoorRoute* indoor = NNew<CIndoorRoute>(1, __FILE__, __LINE__);
    CIndoorLeg* leg = NNew<CIndoorLeg>(1, __FILE__, __LINE__);
    CIndoorStep* step = NNew<CIndoorStep>(1, __FILE__, __LINE__);
    for (int i = 0; i < count; ++i) step->m_shapePoints.Add(_NE_Pos_t{116.0 + i * 1e-5, 40.0});
    std::strncpy(step->m_floorId, floor, sizeof step->m_floorId - 1);
    std::strncpy(step->m_buildingId, "B-1001", sizeof step->m_buildingId - 1);
    CIndoorPoi poi;
    poi.SetType(3);
    step->m_pois.Add(poi);
    leg->AddStep(step);
    indoor->AddLeg(leg);
    return indoor;
}

}  // namespace

TEST(WalkIndoor, OrderOfIndoorStartOutdoorAndIndoorDestination) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {0, 50}});
    CRoute* r = b.Finish();
    ASSERT_EQ(r->AddIndoorRoute(Indoor(3, "F1")), 1);
    ASSERT_EQ(r->AddIndoorRoute(Indoor(2, "F2")), 1);
    (*r)[0]->m_linkedPrev = 0;
    (*r)[0]->m_linkedNext = 1;
    r->BuildRouteId();
    EXPECT_EQ(r->GetIndoorRoute(0)->GetOrder(), 0);
    EXPECT_EQ(r->GetRouteOrder(), 1);
    EXPECT_EQ(r->GetIndoorRoute(1)->GetOrder(), 2);
    EXPECT_EQ(r->FirstRouteIsIndoor(), 1);
    EXPECT_EQ(r->IsFinalRoute(), 0);
    EXPECT_EQ(r->IsFinalRoute(0), 0);
    EXPECT_EQ(r->IsFinalRoute(1), 1);
    EXPECT_EQ(r->IsFinalRoute(2), 0);

    for (int kind : {0, 1, 2}) {
        _RouteID_t id{kind, 1};
        r->SetPassedById(id, 1);
        EXPECT_EQ(r->IsRoutePassed(id), kind == 2 ? 0 : 1) << kind;
    }
    EXPECT_EQ(r->IsRoutePassed(_RouteID_t{1, 0}), 0);
    EXPECT_EQ(r->IsRoutePassed(_RouteID_t{1, 5}), 0);

    // A copy holds its own indoor routes.
    CRoute copy;
    copy = *r;
    ASSERT_EQ(copy.GetIndoorCount(), 2);
    EXPECT_NE(copy.GetIndoorRoute(0), r->GetIndoorRoute(0));
    EXPECT_EQ(copy.GetIndoorRoute(1)->GetLeg(0)->GetStep(0)->GetShapePointCnt(), 2);
    NDelete(r);
}

TEST(WalkIndoor, ValidityShapesAndFloorTexts) {
    long live = CVMem::LiveBlocks();
    {
        CRoute onlyIndoor;
        ASSERT_EQ(onlyIndoor.AddIndoorRoute(Indoor(0, "F1")), 1);
        EXPECT_EQ(onlyIndoor.IsValid(), 0);
        EXPECT_EQ(onlyIndoor.GetIndoorRoute(0)->IsValid(), 0);
        CRoute good;
        good.AddIndoorRoute(Indoor(4, "B2"));
        good.BuildRouteId();
        EXPECT_EQ(good.IsValid(), 1);
        EXPECT_EQ(good.FirstRouteIsIndoor(), 1);
        EXPECT_EQ(good.IsFinalRoute(0), 1);

        const CIndoorRoute* indoor = good.GetIndoorRoute(0);
        _NE_Pos_t first{}, last{};
        EXPECT_EQ(indoor->GetFirstShape(first), 1);
        EXPECT_EQ(indoor->GetLastShape(last), 1);
        EXPECT_NEAR(last.x - first.x, 3e-5, 1e-12);
        EXPECT_EQ(indoor->RouteShapeIDIsValid(_Route_ShapeID_t{1, 0, 0, 0, 0, 99, 0}), 1);
        EXPECT_EQ(indoor->RouteShapeIDIsValid(_Route_ShapeID_t{1, 0, 0, 1, 0, 0, 0}), 0);
        unsigned n = 0;
        EXPECT_EQ(indoor->GetRouteInfoItemCnt(n), 1);
        EXPECT_EQ(n, 1u);

        CIndoorStep* step = indoor->GetLeg(0)->GetStep(0);
        std::memcpy(step->m_floorId, "F123456", 8);
        char floor[8] = {};
        ASSERT_EQ(step->GetFloorId(floor, sizeof floor), 1);
        EXPECT_STREQ(floor, "F123456");
        std::memcpy(step->m_floorId, "7floors", 8);
        std::memset(floor, 0, sizeof floor);
        ASSERT_EQ(step->GetFloorId(floor, sizeof floor), 1);
        EXPECT_STREQ(floor, "7floors");
        EXPECT_EQ(step->GetFloorId(floor, 1), 0);
        EXPECT_EQ(step->GetBuildingId(nullptr, 8), 0);
        char building[4] = {};
        ASSERT_EQ(step->GetBuildingId(building, sizeof building), 1);
        EXPECT_STREQ(building, "B-1");
        _NE_Pos_t p{};
        EXPECT_EQ(step->GetShapePointByIdx(4, p), 3);
        EXPECT_EQ(step->GetIndoorAllPoi()[0].GetType(), 3);
        good.Clear();
        EXPECT_EQ(good.GetIndoorCount(), 0);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST(WalkIndoor, BuilderIndoorRoutesAndRouteEnds) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep();
    CRPLink* link = b.AddLink({{0, 0}, {0, 50}});
    link->m_name = "Rue Grimaldi";
    CIndoorRoute* indoor = b.AddIndoorRoute({{{0, 50}, {0, 60}}, {{0, 60}, {5, 60}, {5, 70}}}, {"F1", "F2"});
    _NE_RouteNode_t start{};
    start.pos = b.At(0, -10);
    b.Route().SetStartNode(start);
    _NE_RouteNode_t dest{};
    dest.pos = b.At(0, 70);
    b.Route().SetDestNode(dest);
    CRoute* r = b.Finish();
    (*r)[0]->m_linkedNext = 0;
    (*r)[0]->m_destDir = 2;
    r->BuildRouteId();
    EXPECT_EQ(r->GetRouteOrder(), 0);
    EXPECT_EQ(indoor->GetOrder(), 1);
    EXPECT_EQ(r->IsFinalRoute(0), 1);
    char floor[8] = {};
    ASSERT_EQ(indoor->GetLeg(0)->GetStep(1)->GetFloorId(floor, sizeof floor), 1);
    EXPECT_STREQ(floor, "F2");
    EXPECT_EQ(indoor->GetLeg(0)->GetShapePointCount(), 5);

    EXPECT_EQ(r->GetOriginalToRouteStartDist(), CGeoMath::Geo_EarthDistance(start.pos, b.At(0, 0)));
    EXPECT_EQ(r->GetDestToRouteEndDist(), CGeoMath::Geo_EarthDistance(dest.pos, b.At(0, 50)));
    CVString name;
    _Route_Dest_Dir_Enum dir{};
    ASSERT_EQ(r->GetEndInfo(name, dir), 1);
    EXPECT_EQ(name.GetLength(), 12);
    EXPECT_EQ(dir, 2);
    CRoute empty;
    EXPECT_EQ(empty.GetEndInfo(name, dir), 0);
    EXPECT_EQ(empty.GetOriginalToRouteStartDist(), 0.0);
    NDelete(r);
}

// The builder's doors sit on the first leg (start) and the last leg
// (destination), where the indoor routes meet the outdoor route.
TEST(WalkIndoor, BuilderDoorsJoinAnIndoorStartAndDestinationToTheirLegs) {
    struct {
        int legs;
        int finalFirstLeg;  // IsFinalRoute(): only the first leg is asked
    } cases[] = {{1, 0}, {2, 1}};
    for (const auto& c : cases) {
        long live = CVMem::LiveBlocks();
        {
            RouteBuilder b;
            for (int l = 0; l < c.legs; ++l) {
                b.AddLeg();
                b.AddStep();
                b.AddLink({{0, 40.0 * l}, {0, 40.0 * l + 40}});
                if (l == 0) b.AddIndoorStart({{{-20, -10}, {0, -10}}, {{0, -10}, {0, 0}}}, {"B1", "F1"}, "Mall-7");
            }
            const double end = 40.0 * c.legs;
            b.AddIndoorDestination({{{0, end}, {0, end + 15}}, {{0, end + 15}, {8, end + 15}}}, {"F1", "F3"}, "Tower-2");
            CRoute* r = b.Finish();
            r->BuildRouteId();
            EXPECT_EQ(r->GetIndoorRoute(0)->GetOrder(), 0) << c.legs;
            EXPECT_EQ(r->GetRouteOrder(), 1) << c.legs;
            EXPECT_EQ(r->GetIndoorRoute(1)->GetOrder(), 2) << c.legs;
            EXPECT_EQ(r->FirstRouteIsIndoor(), 1) << c.legs;
            EXPECT_EQ(r->IsFinalRoute(), c.finalFirstLeg) << c.legs;
            EXPECT_EQ(r->IsFinalRoute(0), 0) << c.legs;
            EXPECT_EQ(r->IsFinalRoute(1), 1) << c.legs;

            EXPECT_EQ(r->StartIsIndoorDoor(), 1) << c.legs;
            EXPECT_EQ(r->DestIsIndoorDoor(), 1) << c.legs;
            _NE_ConnectedPoi_t start{}, dest{};
            ASSERT_EQ(r->GetStartIndoorConnnetedPoi(start), 1) << c.legs;
            ASSERT_EQ(r->GetDestIndoorConnnetedPoi(dest), 1) << c.legs;
            _NE_Pos_t indoorEnd{}, indoorStart{};
            ASSERT_EQ(r->GetIndoorLastShape(0, indoorEnd), 1);
            ASSERT_EQ(r->GetIndoorFirstShape(1, indoorStart), 1);
            EXPECT_EQ(start.type, kConnectedPoiDoor);
            EXPECT_EQ(start.value, kDoorAtStart);
            EXPECT_EQ(start.pos.x, indoorEnd.x);
            EXPECT_EQ(start.pos.y, indoorEnd.y);
            EXPECT_STREQ(start.floorId, "F1");
            EXPECT_STREQ(start.buildingId, "Mall-7");
            EXPECT_EQ(dest.value, kDoorAtDest);
            EXPECT_EQ(dest.pos.x, indoorStart.x);
            EXPECT_EQ(dest.pos.y, indoorStart.y);
            EXPECT_STREQ(dest.floorId, "F1");
            EXPECT_STREQ(dest.buildingId, "Tower-2");
            CVArray<_NE_ConnectedPoi_t> doors;
            r->GetConnectedPois(doors);
            ASSERT_EQ(doors.GetSize(), 2) << c.legs;
            EXPECT_EQ(doors[0].value, kDoorAtStart);
            EXPECT_EQ(doors[1].value, kDoorAtDest);
            char floor[8] = {};
            ASSERT_EQ(r->GetIndoorRoute(1)->GetLeg(0)->GetStep(1)->GetFloorId(floor, sizeof floor), 1);
            EXPECT_STREQ(floor, "F3");
            NDelete(r);
        }
        EXPECT_EQ(CVMem::LiveBlocks(), live) << c.legs;
    }
}

// Indoor copies: a step carries all but its type, a leg and a route only
// their own values; a route's copy takes its indoor routes whole.
TEST(WalkIndoor, CopiesCarryTheirFieldLists) {
    long live = CVMem::LiveBlocks();
    {
        CIndoorRoute* src = Indoor(3, "F4");
        src->m_passed = 1;
        src->m_routeId.routeIdx = 2;
        src->setIndoorRouteOrder(5);
        src->SetDistance(40);
        src->SetDuration(50);
        src->SetOptionTotal(3);
        src->SetOptionType(1);
        CIndoorLeg* srcLeg = src->GetLeg(0);
        srcLeg->SetDistance(40);
        srcLeg->m_addDist = 7;
        srcLeg->m_legId.legIdx = 0;
        CIndoorStep* srcStep = srcLeg->GetStep(0);
        srcStep->SetType(9);
        srcStep->SetDistance(40);
        srcStep->SetDuration(50);
        srcStep->m_addDist = 7;
        srcStep->SetEndLocation(_NE_Pos_t{116.5, 40.5});

        CIndoorStep step;
        step = *srcStep;
        EXPECT_EQ(step.GetType(), 0);
        EXPECT_EQ(step.GetShapePointCnt(), 3);
        EXPECT_EQ(step.GetDistance(), 40u);
        EXPECT_EQ(step.GetDuration(), 50u);
        EXPECT_EQ(step.GetAddDist(), 7u);
        _NE_Pos_t end{};
        step.GetEndLocation(end);
        EXPECT_EQ(end.y, 40.5);
        ASSERT_EQ(step.GetIndoorAllPoi().GetSize(), 1);
        EXPECT_EQ(step.GetIndoorAllPoi()[0].GetType(), 3);
        EXPECT_STREQ(step.m_floorId, "F4");
        EXPECT_STREQ(step.m_buildingId, "B-1001");

        CIndoorLeg leg;
        leg = *srcLeg;
        EXPECT_EQ(leg.GetStepSize(), 0);
        EXPECT_EQ(leg.GetDistance(), 40u);
        EXPECT_EQ(leg.GetAddDist(), 7u);

        CIndoorRoute route;
        route = *src;
        EXPECT_EQ(route.GetLegSize(), 0);
        EXPECT_EQ(route.m_passed, 1);
        EXPECT_EQ(route.m_routeId.routeIdx, 2);
        EXPECT_EQ(route.GetOrder(), 5);
        EXPECT_EQ(route.GetDistance(), 40u);
        EXPECT_EQ(route.GetDuration(), 50u);
        EXPECT_EQ(route.m_optionTotal, 3);
        EXPECT_EQ(route.m_optionType, 1);

        CRoute holder;
        ASSERT_EQ(holder.AddIndoorRoute(src), 1);
        CRoute copy;
        copy = holder;
        ASSERT_EQ(copy.GetIndoorCount(), 1);
        const CIndoorStep* copied = copy.GetIndoorRoute(0)->GetLeg(0)->GetStep(0);
        ASSERT_NE(copied, nullptr);
        EXPECT_NE(copied, srcStep);
        EXPECT_EQ(copied->GetType(), 9);  // a whole copy keeps the type
        EXPECT_EQ(copied->GetShapePointCnt(), 3);
        EXPECT_EQ(copy.GetIndoorRoute(0)->GetOrder(), 5);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}
