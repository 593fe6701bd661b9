#include <gtest/gtest.h>

#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "support/walkroute/route_builder.h"

using namespace walk_navi;
using walkroute::RouteBuilder;

namespace {

const _RG_GP_Kind_t kAllKinds = RG_GP_Cross | RG_GP_Start | RG_GP_Dest | RG_GP_Construction | RG_GP_CrossFront;

// A link running north from metre `from` to `to`, with its exact length.
void Link(RouteBuilder& b, double from, double to) { b.AddLink({{0, from}, {0, to}})->m_length = to - from; }

// The maneuver at the end of link `linkIdx` that starts at `linkStart`.
CGuideInfo* Maneuver(RouteBuilder& b, int linkIdx, double linkStart, int guideType, double length = 0) {
    CGuideInfo* g = b.AddGuide(kGuideManeuver, linkIdx);
    g->m_addDist = linkStart;
    g->m_guide.guideType = guideType;
    g->m_guide.turnPointDist = length;
    return g;
}

// Crosses at 8 m, 10.5 m and 300 m (length 20), landmarks 100 m and 200 m
// after the 300 m cross, a leg end at 600 m and the destination at 700 m.
CRoute* MakePlanRoute() {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep(3);
    Link(b, 0, 8);
    Maneuver(b, 0, 0, 1);
    b.AddStep(3);
    Link(b, 8, 10.5);
    Maneuver(b, 0, 8, 1);
    b.AddStep(6);
    Link(b, 10.5, 300);
    Maneuver(b, 0, 10.5, 1, 20);
    b.AddStep(1);
    Link(b, 300, 350);
    Link(b, 350, 600);
    b.AddGuide(kGuideConstruction, 1, 50);   // 400 m
    b.AddGuide(kGuideConstruction, 1, 150);  // 500 m
    Maneuver(b, 1, 350, 4);
    b.AddLeg();
    b.AddStep(1);
    Link(b, 600, 700);
    Maneuver(b, 0, 600, 3);
    _NE_RouteNode_t end{};
    end.pos = b.At(10, 710);
    b.Route().SetEndNode(end);
    return b.Finish();
}

struct RouteDeleter {
    void operator()(CRoute* r) const { NDelete(r); }
};

}  // namespace

class GuidePointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        route.reset(MakePlanRoute());
        ASSERT_TRUE(route->IsValid());
        gps.SetConfig(&config);
        ASSERT_EQ(1, gps.Build(&gpConfig, route.get(), RG_GP_RemoveMode_Limit));
    }
    std::vector<CRGGuidePoint> All() {
        std::vector<CRGGuidePoint> out;
        _RG_GP_Kind_t k = kAllKinds | RG_GP_Waypoint;
        CRGGuidePoint gp;
        int r = gps.GetFirstGuidePoint(&k, gp);
        while (r == 1 || r == 6) {
            out.push_back(gp);
            _Route_GuideID_t id{};
            gp.GetID(id);
            r = gps.GetNextGuidePoint(&k, id, gp);
        }
        return out;
    }

    std::unique_ptr<CRoute, RouteDeleter> route;
    CRGConfig config;
    _RG_GP_Config_t gpConfig{100, kAllKinds};
    CRGGuidePoints gps;
};

TEST_F(GuidePointsTest, BuildMakesPointsInRouteOrderAndMergesCloseLandmarks) {
    ASSERT_TRUE(gps.IsAllBuilt());
    ASSERT_EQ(6, gps.GetCount());
    CRGGuidePoint gp;
    _RG_GP_Kind_t any = kAllKinds;
    ASSERT_EQ(1, gps.GetFirstGuidePoint(&any, gp));
    EXPECT_TRUE(gp.IsStart());
    EXPECT_EQ(0, gp.GetAddDist());

    struct Want {
        int addDist;
        unsigned kind;
    } want[] = {{0, RG_GP_Start},
                {10, RG_GP_Cross},
                {300, RG_GP_Cross | RG_GP_Construction},
                {500, RG_GP_Construction},
                {600, RG_GP_Waypoint | RG_GP_Cross},
                {700, RG_GP_Dest}};
    for (const Want& w : want) {
        CRGGuidePoint p;
        ASSERT_EQ(1, gps.GetGuidePointByAddDist(static_cast<unsigned>(w.addDist), p)) << w.addDist;
        EXPECT_EQ(w.kind, p.GetKind() & ~RG_GP_FacePoi) << w.addDist;
    }
    CRGGuidePoint none;
    EXPECT_EQ(9, gps.GetGuidePointByAddDist(8, none));
    EXPECT_EQ(9, gps.GetGuidePointByAddDist(301, none));

    CRGGuidePoint merged;
    ASSERT_EQ(1, gps.GetGuidePointByAddDist(300, merged));
    EXPECT_EQ(20, merged.GetLength());
    EXPECT_EQ(400, merged.GetConstructionInfo()->addDist);

    CRGGuidePoint dest;
    ASSERT_EQ(1, gps.GetDestGuidePoint(dest));
    _Route_ShapeID_t sid{};
    _NE_Pos_t last{};
    ASSERT_EQ(1, route->GetLastShape(sid, last));
    EXPECT_EQ(static_cast<int>(CGeoMath::Geo_VectorAngle(last, route->GetEndNode().pos)),
              dest.GetPanoMapDirAngle());
}

TEST_F(GuidePointsTest, QueryCodes) {
    auto all = All();
    ASSERT_EQ(6u, all.size());
    _Route_GuideID_t lastId{};
    all.back().GetID(lastId);
    _RG_GP_Kind_t k = kAllKinds;
    CRGGuidePoint gp;
    EXPECT_EQ(5, gps.GetNextGuidePoint(&k, lastId, gp));
    _Route_GuideID_t unknown{9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(8, gps.GetNextGuidePoint(&k, unknown, gp));
    _RG_GP_Kind_t none = 0;
    EXPECT_EQ(4, gps.GetNextGuidePoint(&none, lastId, gp));
    EXPECT_EQ(4, gps.GetFirstGuidePoint(nullptr, gp));

    _Route_GuideID_t secondId{};
    all[1].GetID(secondId);
    EXPECT_EQ(6, gps.GetPreGuidePoint(&k, secondId, gp));
    EXPECT_TRUE(gp.IsStart());
    _Route_GuideID_t startId{};
    all[0].GetID(startId);
    EXPECT_EQ(9, gps.GetPreGuidePoint(&k, startId, gp));

    _RG_GP_Kind_t dest = RG_GP_Dest;
    EXPECT_EQ(6, gps.GetFirstGuidePoint(&dest, gp));
    EXPECT_EQ(700, gp.GetAddDist());

    CVArray<CRGGuidePoint> found;
    _RG_GP_Kind_t cross = RG_GP_Cross;
    // Both ends are excluded.
    EXPECT_EQ(9, gps.GetGuidePointByDist(&cross, _RG_GP_FetchDist_t{10, 290}, found));
    EXPECT_EQ(1, gps.GetGuidePointByDist(&cross, _RG_GP_FetchDist_t{9, 292}, found));
    ASSERT_EQ(2, found.GetSize());
    EXPECT_EQ(10, found[0].GetAddDist());
    EXPECT_EQ(300, found[1].GetAddDist());
}

TEST(GuidePoint, FCrossDistBounds) {
    struct Case {
        int dist;
        int between;
        int less;
    } cases[] = {{29, 0, 1}, {30, 1, 0}, {50, 1, 0}, {51, 0, 0}};
    for (const Case& c : cases) {
        _RG_GP_Info_t info{};
        info.cross.fCrossDistToTurn = c.dist;
        CRGGuidePoint gp;
        gp.SetGPInfo(nullptr, info);
        EXPECT_EQ(c.between, gp.FCrossDistToTurnBetween30mAnd50m()) << c.dist;
        EXPECT_EQ(c.less, gp.FCrossDistToTurnLessThan30m()) << c.dist;
    }
}

TEST(GuidePoints, EmptyListQueries) {
    CRGGuidePoints gps;
    _RG_GP_Kind_t k = RG_GP_Cross;
    CRGGuidePoint gp;
    _Route_GuideID_t id{};
    EXPECT_EQ(8, gps.GetNextGuidePoint(&k, id, gp));
    EXPECT_EQ(8, gps.GetPreGuidePoint(&k, id, gp));
    EXPECT_EQ(7, gps.GetGuidePointbyID(id, gp));
    EXPECT_EQ(9, gps.GetGuidePointByAddDist(0, gp));
    EXPECT_EQ(4, gps.GetDestGuidePoint(gp));
    EXPECT_EQ(0, gps.GetFirstUnpassedGuidePointByDist(100, gp));
    EXPECT_EQ(0u, gps.GetIndoorGPCount(0));
    EXPECT_EQ(4, gps.GetIndoorGP(0, 0, gp));
    EXPECT_EQ(2, gps.Build(nullptr, nullptr, RG_GP_RemoveMode_Limit));
}

TEST(GuidePoints, RouteWithoutLinksHasNoStartPoint) {
    RouteBuilder b;
    b.AddLeg();
    CRoute* r = b.Finish();
    CRGGuidePoints gps;
    _RG_GP_Config_t cfg{100, kAllKinds};
    gps.Build(&cfg, r, RG_GP_RemoveMode_Limit);
    _RG_GP_Kind_t start = RG_GP_Start;
    CRGGuidePoint gp;
    EXPECT_NE(1, gps.GetFirstGuidePoint(&start, gp));
    EXPECT_EQ(0, gps.GetCount());
    NDelete(r);
}

TEST(GPHandler, StepsAndBuildsOnTheRoute) {
    std::unique_ptr<CRoute, RouteDeleter> route(MakePlanRoute());
    _RG_GP_Config_t cfg{100, RG_GP_CrossFront};
    CRGGPHandler h;
    h.SetInfo(route.get(), &cfg);
    _Route_GuideID_t id{0, 0, 0, -1, 0, 0, 0};
    EXPECT_EQ(1, h.GetNextRoutePos(id));
    EXPECT_EQ(0, id.legIdx);
    EXPECT_EQ(0, id.stepIdx);
    EXPECT_EQ(0, id.guideIdx);
    EXPECT_EQ(5, h.GetPreRoutePos(id));

    CRGGuidePoint gp;
    EXPECT_EQ(2, CRGGPHandler().BuildGP(id, gp));  // no route
    // Only cross fronts are requested: the leg end still makes a waypoint (the
    // mask is not asked for it); crosses and landmarks are skipped.
    gp.Reset();
    EXPECT_EQ(1, h.GetNextGP(gp));
    ASSERT_TRUE(gp.IsValid());
    EXPECT_EQ(RG_GP_Waypoint, gp.GetKind());
    EXPECT_EQ(600, gp.GetAddDist());
    EXPECT_EQ(6, h.GetNextGP(gp));
    EXPECT_FALSE(gp.IsValid());
}
