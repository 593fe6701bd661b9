#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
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

// The maneuver at the end of link `linkIdx` (the route's Build places it).
CGuideInfo* Maneuver(RouteBuilder& b, int linkIdx, int guideType, double length = 0) {
    CGuideInfo* g = b.AddGuide(kGuideManeuver, linkIdx);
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
    Maneuver(b, 0, 1);
    b.AddStep(3);
    Link(b, 8, 10.5);
    Maneuver(b, 0, 1);
    b.AddStep(6);
    Link(b, 10.5, 300);
    Maneuver(b, 0, 1, 20);
    b.AddStep(1);
    Link(b, 300, 350);
    Link(b, 350, 600);
    b.AddGuide(kGuideConstruction, 1, 50);   // 400 m
    b.AddGuide(kGuideConstruction, 1, 150);  // 500 m
    Maneuver(b, 1, 4);
    b.AddLeg();
    b.AddStep(1);
    Link(b, 600, 700);
    Maneuver(b, 0, 3);
    _NE_RouteNode_t end{};
    end.pos = b.At(10, 710);
    b.Route().SetEndNode(end);
    return b.Finish();
}

struct GuideRouteDeleter {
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

    std::unique_ptr<CRoute, GuideRouteDeleter> route;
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

// The point found last answers a repeated question: whatever order the
// distances come in, and after the set is built again for another route,
// each answer is the first point at that distance.
TEST_F(GuidePointsTest, PointAtDistanceIsTheFirstThereWhateverWasAskedBefore) {
    auto check = [&](const std::vector<int>& asks) {
        const std::vector<CRGGuidePoint> all = All();
        for (int d : asks) {
            const CRGGuidePoint* want = nullptr;
            for (const CRGGuidePoint& p : all) {
                if (p.GetAddDist() == d) {
                    want = &p;
                    break;
                }
            }
            const CRGGuidePoint* got = gps.GuidePointAtAddDist(static_cast<unsigned>(d));
            ASSERT_EQ(want == nullptr, got == nullptr) << d;
            if (want == nullptr) continue;
            EXPECT_EQ(want->GetAddDist(), got->GetAddDist()) << d;
            EXPECT_EQ(want->GetKind(), got->GetKind()) << d;
            _Route_GuideID_t a{}, b{};
            want->GetID(a);
            got->GetID(b);
            EXPECT_TRUE(a == b) << d;
        }
    };
    check({300, 300, 500, 300, 0, 0, 700, 8, 700, 10, 10, 600, 301, 600, 0});

    // Built again on a route whose points lie elsewhere: the index found
    // last now holds another point.
    RouteBuilder b;
    b.AddLeg();
    b.AddStep(3);
    Link(b, 0, 40);
    Maneuver(b, 0, 1);
    b.AddStep(6);
    Link(b, 40, 600);
    Maneuver(b, 0, 3);
    std::unique_ptr<CRoute, GuideRouteDeleter> other(b.Finish());
    ASSERT_TRUE(other->IsValid());
    ASSERT_EQ(1, gps.Build(&gpConfig, other.get(), RG_GP_RemoveMode_Limit));
    check({600, 40, 600, 300, 500, 0, 40});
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

// A copied or reset point holds exactly the record it should, whatever the
// point written over held before: no part of an earlier point stays behind.
TEST(GuidePoint, CopiesAndResetsLeaveNoEarlierPart) {
    auto text = [](unsigned short* field, const char* t) {
        for (int i = 0; t[i] != 0; ++i) field[i] = static_cast<unsigned short>(t[i]);
    };
    struct Row {
        const char* name;
        unsigned kind;
        std::function<void(_RG_GP_Info_t&)> fill;   // null: a point never set
        std::function<void(CRGGuidePoint&)> later;  // a change made to the point after it was set
    } rows[] = {
        {"fresh", 0, nullptr, nullptr},
        {"cross", RG_GP_Cross, [](_RG_GP_Info_t&) {}, nullptr},
        {"start", RG_GP_Start,
         [&](_RG_GP_Info_t& i) {
             text(i.start.startName, "Place");
             text(i.start.roadName, "Rampe");
             i.start.projDist = 12;
         },
         nullptr},
        {"dest", RG_GP_Dest,
         [&](_RG_GP_Info_t& i) {
             text(i.dest.destName, "Musee");
             i.dest.arriveDir = 90;
         },
         nullptr},
        {"construction", RG_GP_Construction,
         [&](_RG_GP_Info_t& i) {
             text(i.construction.name, "Works");
             i.construction.panoId[0] = 'p';
         },
         nullptr},
        {"waypoint", RG_GP_Waypoint, [&](_RG_GP_Info_t& i) { text(i.waypoint.name, "Via"); }, nullptr},
        {"indoor", RG_GP_Indoor, [](_RG_GP_Info_t& i) { i.indoor.floorId[0] = 'F'; }, nullptr},
        {"every part", RG_GP_Cross | RG_GP_Dest,
         [](_RG_GP_Info_t& i) {
             i.start.startDir = 7;
             i.dest.word = 1;
             i.construction.addDist = 9;
             i.waypoint.word = 2;
             i.indoor.poiType = 3;
         },
         nullptr},
        {"start distance set later", RG_GP_Cross, [](_RG_GP_Info_t&) {},
         [](CRGGuidePoint& gp) { gp.SetStartGPInfoProjDist(33); }},
        {"construction merged later", RG_GP_Cross, [](_RG_GP_Info_t&) {},
         [&](CRGGuidePoint& gp) {
             gp.GetGPInfoRef().kind |= RG_GP_Construction;
             text(gp.GetGPInfoRef().construction.name, "Merged");
         }},
    };
    const int n = static_cast<int>(sizeof rows / sizeof rows[0]);
    // Each point is made in place: the rows compare against these very
    // points, never against copies of them.
    std::vector<CRGGuidePoint> points(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        if (!rows[r].fill) continue;
        _RG_GP_Info_t info{};
        info.id = _Route_GuideID_t{0, 0, 0, 1, 2, 0, 0};
        info.kind = rows[r].kind;
        info.addDist = 40;
        info.cross.turnKind = 3;
        rows[r].fill(info);
        points[static_cast<size_t>(r)].SetGPInfo(nullptr, info);
        if (rows[r].later) rows[r].later(points[static_cast<size_t>(r)]);
    }
    EXPECT_EQ(33, points[8].GetStartInfo()->projDist);

    const CRGGuidePoint fresh;
    auto same = [](const CRGGuidePoint& a, const CRGGuidePoint& b) {
        return std::memcmp(a.GetGPInfo(), b.GetGPInfo(), sizeof(_RG_GP_Info_t)) == 0;
    };
    for (int f = 0; f < n; ++f) {
        const CRGGuidePoint& from = points[static_cast<size_t>(f)];
        for (int o = 0; o < n; ++o) {
            const CRGGuidePoint& over = points[static_cast<size_t>(o)];
            CRGGuidePoint to;
            to = over;
            EXPECT_TRUE(same(to, over)) << rows[o].name << " over a fresh point";
            to = from;
            EXPECT_TRUE(same(to, from)) << rows[f].name << " over " << rows[o].name;
            to.Reset();
            EXPECT_TRUE(same(to, fresh)) << "reset after " << rows[f].name << " over " << rows[o].name;
            to = over;
            EXPECT_TRUE(same(to, over)) << rows[o].name << " over a reset " << rows[f].name;
        }
        // A copy made in memory that held anything else.
        alignas(CRGGuidePoint) unsigned char raw[sizeof(CRGGuidePoint)];
        std::memset(raw, 0xAB, sizeof raw);
        CRGGuidePoint* copy = new (raw) CRGGuidePoint(from);
        EXPECT_TRUE(same(*copy, from)) << "copy of " << rows[f].name;
        copy->~CRGGuidePoint();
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
    std::unique_ptr<CRoute, GuideRouteDeleter> route(MakePlanRoute());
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

namespace {

// Two legs' worth of outdoor route with a face POI 30 m along the first
// link, and two indoor routes (2 and 3 steps).
CRoute* MakeIndoorRoute() {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep(1);
    Link(b, 0, 100);
    CGuideInfo* face = b.AddGuide(kGuideFacePoi, 0, 30);
    NE_CopyWideText(face->m_guide.poi.name, 32, reinterpret_cast<const unsigned short*>(u"Tower"));
    Maneuver(b, 0, 3);
    b.AddIndoorRoute({{{0, 0}, {0, 10}}, {{0, 10}, {5, 10}}}, {"F1", "F2"});
    b.AddIndoorRoute({{{0, 0}, {0, 4}}, {{0, 4}, {3, 4}}, {{3, 4}, {3, 9}}}, {"B1", "B2", "B3"}, "B-2002");
    return b.Finish();
}

}  // namespace

TEST(GuidePoints, StartFacePoiIsPassedOnce) {
    std::unique_ptr<CRoute, GuideRouteDeleter> route(MakeIndoorRoute());
    CRGGuidePoints gps;
    _RG_GP_Config_t cfg{100, kAllKinds};
    ASSERT_EQ(1, gps.Build(&cfg, route.get(), RG_GP_RemoveMode_Limit));
    _RG_GP_Start_Info_t info{};
    ASSERT_EQ(1, gps.GetStartFacePoiInfo(info));
    EXPECT_EQ(30, info.facePoiAddDist);
    EXPECT_TRUE(CVString(info.facePoiName) == "Tower");
    EXPECT_EQ(0, gps.JudgeStartFacePoiPassed(30, info));  // not beyond it yet
    EXPECT_EQ(1, gps.JudgeStartFacePoiPassed(31, info));
    EXPECT_EQ(0, gps.JudgeStartFacePoiPassed(60, info));
}

TEST(GuidePoints, IndoorListsAreReadFromTheirOwnRoute) {
    std::unique_ptr<CRoute, GuideRouteDeleter> route(MakeIndoorRoute());
    CRGGuidePoints gps;
    gps.SupportIndoorNavi(1);
    _RG_GP_Config_t cfg{100, kAllKinds};
    ASSERT_EQ(1, gps.Build(&cfg, route.get(), RG_GP_RemoveMode_Limit));
    ASSERT_EQ(3u, gps.GetIndoorGPCount(0));
    ASSERT_EQ(4u, gps.GetIndoorGPCount(1));
    EXPECT_EQ(0u, gps.GetIndoorGPCount(2));
    CRGGuidePoint gp;
    ASSERT_EQ(1, gps.GetIndoorGP(1, 0, gp));
    EXPECT_TRUE(gp.IsIndoorStart());
    EXPECT_STREQ("B1", gp.GetIndoorCrossInfo()->floorId);
    ASSERT_EQ(1, gps.GetIndoorGP(1, 2, gp));
    EXPECT_TRUE(gp.IsIndoorCross());
    EXPECT_FALSE(gp.IsIndoorDest());
    EXPECT_STREQ("B2", gp.GetIndoorCrossInfo()->floorId);
    EXPECT_STREQ("B-2002", gp.GetIndoorCrossInfo()->buildingId);
    ASSERT_EQ(1, gps.GetIndoorGP(1, 3, gp));
    EXPECT_TRUE(gp.IsIndoorDest());
    EXPECT_EQ(4, gps.GetIndoorGP(1, 4, gp));
}

TEST(GuidePoints, IndoorOutOfMemoryKeepsWhatWasBuilt) {
    std::unique_ptr<CRoute, GuideRouteDeleter> route(MakeIndoorRoute());
    _RG_GP_Config_t cfg{100, kAllKinds};
    bool sawPartial = false;
    int result = 0;
    for (long n = 1; n < 400 && result != 1; ++n) {
        long before = _tavmo_vi::CVMem::LiveBlocks();
        {
            CRGGuidePoints gps;
            ASSERT_EQ(1, gps.Build(&cfg, route.get(), RG_GP_RemoveMode_Limit));
            CRGGPHandler h;
            h.SetInfo(route.get(), &cfg);
            _tavmo_vi::CVMem::SetFailAfter(n);
            result = gps.BuildIndoorAllGP(&h);
            _tavmo_vi::CVMem::SetFailAfter(0);
            ASSERT_TRUE(result == 1 || result == 3) << n;
            if (result == 3 && gps.GetIndoorGPCount(0) == 3) sawPartial = true;
        }
        EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks()) << n;
    }
    EXPECT_EQ(1, result);
    EXPECT_TRUE(sawPartial);
}

TEST(GPHandler, StepsBackAndBuildsNothingWithoutARoute) {
    std::unique_ptr<CRoute, GuideRouteDeleter> route(MakePlanRoute());
    _RG_GP_Config_t cfg{100, kAllKinds};
    CRGGPHandler h;
    h.SetInfo(route.get(), &cfg);
    _Route_GuideID_t id{0, 0, 1, 0, 0, 0, 0};  // leg 1 step 0 guide 0
    ASSERT_EQ(1, h.GetPreRoutePos(id));
    EXPECT_EQ(0, id.legIdx);
    EXPECT_EQ(3, id.stepIdx);
    EXPECT_EQ(2, id.guideIdx);  // the leg end maneuver after two landmarks

    CRGGuidePoint gp;
    gp.GetGPInfoRef().id = _Route_GuideID_t{0, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(1, h.GetPreGP(gp));
    EXPECT_EQ(600, gp.GetAddDist());

    CRGGPHandler none;
    EXPECT_EQ(2, none.BuildGP(id, gp));
    EXPECT_EQ(2, none.GetNextRoutePos(id));
    _Route_GuideID_t bad{0, 0, 7, 0, 0, 0, 0};
    EXPECT_EQ(2, h.GetNextRoutePos(bad));
}

TEST_F(GuidePointsTest, JourneyRoadName) {
    _RG_JourneyProgress_t jp{};
    jp.matchShape = _Route_ShapeID_t{0, 0, 0, 3, 1, 0, 0};
    CVString name("kept");
    EXPECT_EQ(1, gps.GetJPRoadName(&jp, name));
    EXPECT_TRUE(name.IsEmpty());  // the test links carry no names
    name = "kept";
    jp.matchShape.linkIdx = 2;
    EXPECT_EQ(2, gps.GetJPRoadName(&jp, name));
    EXPECT_TRUE(name == "kept");
    EXPECT_EQ(2, gps.GetJPRoadName(nullptr, name));
}

TEST(GPHandler, CrossFrontWithoutRequestedCrosses) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep(3);
    Link(b, 0, 40);
    CGuideInfo* front = b.AddGuide(kGuideCrossAhead, 0);
    front->m_addDist = 0;  // at the end of the link: 40 m
    Maneuver(b, 0, 1, 5);
    b.AddStep(1);
    Link(b, 40, 90);
    Maneuver(b, 0, 3);
    std::unique_ptr<CRoute, GuideRouteDeleter> route(b.Finish());
    _RG_GP_Config_t cfg{100, RG_GP_CrossFront};
    CRGGPHandler h;
    h.SetInfo(route.get(), &cfg);
    CRGGuidePoint gp;
    gp.GetGPInfoRef().id = _Route_GuideID_t{0, 0, 0, -1, 0, 0, 0};
    ASSERT_EQ(1, h.GetNextGP(gp));
    EXPECT_EQ(static_cast<unsigned>(RG_GP_CrossFront), gp.GetKind());
    EXPECT_EQ(40, gp.GetAddDist());
    // The maneuver right after it is a cross, not requested: skipped; the
    // destination is not requested either.
    EXPECT_EQ(6, h.GetNextGP(gp));
    EXPECT_FALSE(gp.IsValid());
}

TEST_F(GuidePointsTest, PolyPoisAndDistancesFromTheStart) {
    EXPECT_EQ(6, gps.PolyPoiGuidePointForSimpleMapAction());
    CRGGuidePoint waypoint;
    ASSERT_EQ(1, gps.GetGuidePointByAddDist(600, waypoint));
    ASSERT_EQ(2, waypoint.GetPolyPOIArray().GetSize());
    EXPECT_EQ(300, waypoint.GetPolyPOIArray()[0]->GetAddDist());
    EXPECT_EQ(500, waypoint.GetPolyPOIArray()[1]->GetAddDist());
    EXPECT_EQ(600, gps.CalcRouteStartNodeToGpDist(waypoint));

    gps.SetVehicleAddDist(250);
    CRGGuidePoint gp;
    EXPECT_EQ(0, gps.GetFirstUnpassedGuidePointByDist(0, gp));
    ASSERT_EQ(1, gps.GetFirstUnpassedGuidePointByDist(100, gp));
    EXPECT_EQ(0, gp.GetAddDist());  // nothing is marked passed yet
    _RG_GP_Kind_t cross = RG_GP_Cross;
    ASSERT_EQ(1, gps.GetGuidePointFrontVehicle(&cross, gp));
    EXPECT_EQ(300, gp.GetAddDist());
}

// The start point's distance from the start node follows the last fix noted,
// whichever query hands the start point out, and a new build forgets the fix.
TEST_F(GuidePointsTest, StartDistanceFollowsTheLastFixWhereverTheStartIsRead) {
    CRGGuidePoint first;
    _RG_GP_Kind_t any = kAllKinds;
    ASSERT_EQ(1, gps.GetFirstGuidePoint(&any, first));
    ASSERT_TRUE(first.IsStart());
    const _NE_Pos_t node = first.GetStartInfo()->startNode;
    _Route_GuideID_t startId{}, nextId{};
    first.GetID(startId);
    const std::vector<CRGGuidePoint> all = All();
    ASSERT_GE(all.size(), 2u);
    all[1].GetID(nextId);

    struct Reader {
        const char* name;
        std::function<int(CRGGuidePoints&)> projDist;  // -1: the start was not handed out
    };
    auto of = [](const CRGGuidePoint& gp) { return gp.IsStart() ? gp.GetStartInfo()->projDist : -1; };
    const Reader readers[] = {
        {"first", [&](CRGGuidePoints& g) { CRGGuidePoint p; return g.GetFirstGuidePoint(&any, p) == 1 ? of(p) : -1; }},
        {"by add dist", [&](CRGGuidePoints& g) { CRGGuidePoint p; return g.GetGuidePointByAddDist(0, p) == 1 ? of(p) : -1; }},
        {"in place", [&](CRGGuidePoints& g) { const CRGGuidePoint* p = g.GuidePointAtAddDist(0); return p ? of(*p) : -1; }},
        {"by id", [&](CRGGuidePoints& g) { CRGGuidePoint p; return g.GetGuidePointbyID(startId, p) == 1 ? of(p) : -1; }},
        {"before the next", [&](CRGGuidePoints& g) { CRGGuidePoint p; return g.GetPreGuidePoint(&any, nextId, p) == 6 ? of(p) : -1; }},
        {"first unpassed", [&](CRGGuidePoints& g) { CRGGuidePoint p; return g.GetFirstUnpassedGuidePointByDist(5, p) == 1 ? of(p) : -1; }},
        {"front of the walker", [&](CRGGuidePoints& g) { CRGGuidePoint p; return g.GetGuidePointFrontVehicle(&any, p) == 1 ? of(p) : -1; }},
    };
    const _NE_Pos_t fixes[] = {{node.x + 0.0004, node.y}, {node.x, node.y + 0.0009}, {node.x - 0.0002, node.y - 0.0003}};
    auto want = [&](const _NE_Pos_t& p) { return static_cast<int>(static_cast<unsigned>(CGeoMath::Geo_EarthDistance(p, node))); };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        gps.SetVehicleAddDist(0);
        gps.CalcOriginalNodeToRouteStartNodeDist(fixes[0]);
        gps.CalcOriginalNodeToRouteStartNodeDist(fixes[1]);
        ASSERT_GT(want(fixes[1]), 0);
        EXPECT_EQ(want(fixes[1]), r.projDist(gps));
        gps.CalcOriginalNodeToRouteStartNodeDist(fixes[2]);
        EXPECT_EQ(want(fixes[2]), r.projDist(gps));
        EXPECT_EQ(want(fixes[2]), r.projDist(gps));
    }

    // A fix noted before a new build does not reach the new start point.
    gps.CalcOriginalNodeToRouteStartNodeDist(fixes[0]);
    ASSERT_EQ(1, gps.Build(&gpConfig, route.get(), RG_GP_RemoveMode_Limit));
    CRGGuidePoint rebuilt;
    ASSERT_EQ(1, gps.GetFirstGuidePoint(&any, rebuilt));
    EXPECT_EQ(static_cast<int>(route->GetOriginalToRouteStartDist()), rebuilt.GetStartInfo()->projDist);
}

TEST(GuidePoint, IndoorDoorsAreAskedOfAValidRoute) {
    RouteBuilder b;
    CRouteLeg* first = b.AddLeg();
    b.AddStep(1);
    Link(b, 0, 50);
    CRouteLeg* last = b.AddLeg();
    b.AddStep(1);
    Link(b, 50, 90);
    _NE_ConnectedPoi_t door{};
    door.type = kConnectedPoiDoor;
    door.value = kDoorAtStart;
    first->m_connectedPois.Add(door);
    std::unique_ptr<CRoute, GuideRouteDeleter> route(b.Finish());
    CRGGuidePoints gps;
    _RG_GP_Config_t cfg{100, kAllKinds};
    ASSERT_EQ(1, gps.Build(&cfg, route.get(), RG_GP_RemoveMode_Limit));
    CRGGuidePoint start, dest;
    ASSERT_EQ(1, gps.GetGuidePointByAddDist(0, start));
    ASSERT_EQ(1, gps.GetDestGuidePoint(dest));
    EXPECT_EQ(1, start.StartIsIndoorDoor());
    EXPECT_EQ(0, dest.DestIsIndoorDoor());

    door.value = kDoorAtDest;
    last->m_connectedPois.Add(door);
    EXPECT_EQ(1, dest.DestIsIndoorDoor());  // asked of the route each time

    CRGGuidePoint loose;  // no route
    EXPECT_EQ(0, loose.StartIsIndoorDoor());
    EXPECT_EQ(0, loose.DestIsIndoorDoor());
}
