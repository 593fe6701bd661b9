#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "app/walk/guidance/map_match/walk_mapmatch.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "support/walkroute/route_builder.h"

using namespace walk_navi;
using walkroute::RouteBuilder;

namespace {

struct Pipeline : ::testing::Test {
    ~Pipeline() override { NDelete(route); }
    void Start(CRoute* r) {
        route = r;
        _NE_RouteNode_t end{};
        _Route_ShapeID_t id{};
        route->GetLastShape(id, end.pos);
        route->SetEndNode(end);
        mm.Init(&cfg);
        mm.SetRoute(route);
    }
    _NE_GPS_Result_t Fix(double east, double north, float course = -1.0f) {
        _NE_GPS_Result_t f{};
        f.fixState = 1;
        f.fix.pos = b.At(east, north);
        f.fix.course = course;
        f.fix.speed = 1.4f;
        f.fix.tick = (tick += 1000);
        return f;
    }
    _Match_Result_t Feed(double east, double north, float course = -1.0f) {
        _Match_Result_t r{};
        mm.FetchMatchResult(Fix(east, north, course), r);
        return r;
    }
    // One step of 400 m east with a boat crossing `ferryEast` metres along.
    void FerryRoute(double ferryEast) {
        b.AddLeg();
        b.AddStep();
        b.AddLink({{0, 0}, {400, 0}});
        CGuideInfo* g = b.AddGuide(kGuideManeuver, 0);
        g->m_guide.walkKind = 6;
        _NE_Pos_t ferry = b.At(ferryEast, 0);
        coordtrans("gcj02ll", "zq09mc", ferry.x, ferry.y, g->m_guide.facilityPos.x, g->m_guide.facilityPos.y);
        Start(b.Finish());
    }
    RouteBuilder b;
    CRoute* route = nullptr;
    CMMConfig cfg;
    CMapMatch mm;
    unsigned tick = 5000;
};

// A straight route east of `metres`, links of 50 m.
CRoute* Straight(RouteBuilder& b, int metres, float width = 0.0f) {
    b.AddLeg();
    b.AddStep();
    for (int e = 0; e < metres; e += 50) b.AddLink({{double(e), 0}, {double(e + 50), 0}})->m_width = width;
    return b.Finish();
}

TEST_F(Pipeline, HistoryKeepsTheNewestTwenty) {
    Start(Straight(b, 500));
    for (int i = 0; i < 21; ++i) Feed(10 + i, 0, 90.0f);
    ASSERT_EQ(mm.HistoryCount(), 20);
    EXPECT_EQ(mm.HistoryAt(0).pos.fixPos.x, b.At(11, 0).x);
    EXPECT_EQ(mm.HistoryAt(19).pos.fixPos.x, b.At(30, 0).x);
}

TEST_F(Pipeline, LastFourInitialFixesAreMatchedBeforeTheLiveOne) {
    Start(Straight(b, 500));
    CVArray<_NE_GPS_Result_t> initial;
    for (int i = 0; i < 10; ++i) initial.Add(Fix(5 + i, 0, 90.0f));
    mm.SetInitalGPS(initial);
    Feed(40, 0, 90.0f);
    ASSERT_EQ(mm.HistoryCount(), 5);
    EXPECT_EQ(mm.HistoryAt(0).pos.fixPos.x, b.At(11, 0).x);
    EXPECT_EQ(mm.HistoryAt(4).pos.fixPos.x, b.At(40, 0).x);
    Feed(41, 0, 90.0f);
    EXPECT_EQ(mm.HistoryCount(), 6) << "the initial fixes are consumed once";
}

TEST_F(Pipeline, BeforeTheFirstOnRouteResultTheRouteStartIsShown) {
    Start(Straight(b, 500));
    _NE_Pos_t start = b.At(0, 0);
    _Match_Result_t r = Feed(100, 0, 90.0f);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.pos.matchedPos.x, start.x);
    EXPECT_EQ(r.pos.totalShapeIdx, 0);
    Feed(101, 0, 90.0f);
    Feed(102, 0, 90.0f);
    r = Feed(103, 0, 90.0f);
    ASSERT_EQ(r.status, 4);
    EXPECT_NEAR(r.pos.matchedPos.x, b.At(103, 0).x, 1e-6);
    r = Feed(104, 500, 90.0f);
    EXPECT_NE(r.pos.matchedPos.x, start.x) << "once on the route the real point is shown";
}

TEST_F(Pipeline, DestinationFreezesEveryLaterResultUntilInit) {
    Start(Straight(b, 100));
    _Match_Result_t r{};
    for (int e = 60; e <= 100 && r.arrival != 3; e += 2) r = Feed(e, 0, 90.0f);
    ASSERT_EQ(r.arrival, 3);
    for (int i = 0; i < 3; ++i) {
        r = Feed(20, 300, 0.0f);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.arrival, 3);
    }
    mm.Init(&cfg);
    mm.SetRoute(route);
    r = Feed(20, 0, 90.0f);
    EXPECT_EQ(r.arrival, 0);
    EXPECT_EQ(r.status, 1);
}

TEST_F(Pipeline, IntermediateWayPointGivesNoArrival) {
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {100, 0}});
    b.AddLeg();
    b.AddStep();
    b.AddLink({{100, 0}, {200, 0}});
    Start(b.Finish());
    for (int e = 80; e <= 120; e += 2) EXPECT_EQ(Feed(e, 0, 90.0f).arrival, 0) << e;
}

TEST_F(Pipeline, BadInputKeepsTheJudgedStatus) {
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {100, 0}});
    b.AddLink({});
    b.AddLink({{100, 0}, {200, 0}});
    Start(b.Finish());
    for (int e = 10; e < 20; ++e) Feed(e, 0, 90.0f);
    _Match_Result_t before = Feed(20, 0, 90.0f);
    ASSERT_EQ(before.status, 4);
    _NE_GPS_Result_t nan = Fix(21, 0, 90.0f);
    nan.fix.pos.x = std::numeric_limits<double>::quiet_NaN();
    _Match_Result_t r{};
    EXPECT_EQ(mm.FetchMatchResult(nan, r), 1);
    EXPECT_EQ(r.status, 4);
    for (int e = 95; e < 115; ++e) {
        r = Feed(e, 0, 90.0f);
        EXPECT_EQ(r.status, 4) << e;
    }
    mm.SetYAWSwitchByHMM(1);
    mm.SetVdJsonString(_tavmo_vi::CVString("{"));
    r = Feed(116, 0, 90.0f);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.yawByHmm, 0);
}

TEST_F(Pipeline, FerryStateEnteredNearTheCrossingAndLeftNearTheStepEnd) {
    FerryRoute(200);
    _Match_Result_t r{};
    r.pos.shapeId = _Route_ShapeID_t{0, 0, 0, 0, 0, 0, 0};
    struct Step {
        double east;
        bool ferry;
    } walk[] = {{100, false}, {180, false}, {186, true}, {300, true}, {383, true}, {386, false}, {390, false}};
    for (const Step& s : walk) {
        r.pos.matchedPos = b.At(s.east, 0);
        EXPECT_EQ(mm.IsMatchFerryStatus(r), s.ferry) << s.east;
    }
}

TEST_F(Pipeline, FerryNearTheStepEndNeverEnters) {
    FerryRoute(390);
    _Match_Result_t r{};
    r.pos.matchedPos = b.At(390, 0);
    EXPECT_FALSE(mm.IsMatchFerryStatus(r));
}

TEST_F(Pipeline, FreeIconThresholds) {
    Start(Straight(b, 100));
    struct Case {
        const char* name;
        float width;
        float distance;
        int kind;
        float weight;
        bool free;
    } cases[] = {
        {"5 m road, 25 units", 5.0f, 25.0f, 0, 0.0f, false},
        {"5 m road, 26 units", 5.0f, 26.0f, 0, 0.0f, true},
        {"lenient source, 75 units", 5.0f, 75.0f, 1, 0.8f, false},
        {"lenient source, 76 units", 5.0f, 76.0f, 1, 0.8f, true},
        {"weight 0.5 is not lenient", 5.0f, 26.0f, 1, 0.5f, true},
        {"3 m road, 21 units", 3.0f, 21.0f, 0, 0.0f, true},
        {"20 m road, 31 units", 20.0f, 31.0f, 0, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _Match_Result_t r{};
        r.status = 4;
        r.pos.roadWidth = c.width;
        r.pos.roadDistance = c.distance;
        r.pos.sourceKind = c.kind;
        r.pos.sourceWeight = c.weight;
        r.pos.routeDistance = 80;
        r.pos.stepEndDistance = 100;
        EXPECT_EQ(mm.IsFreeStatus(r), c.free);
        r.status = 2;
        EXPECT_FALSE(mm.IsFreeStatus(r));
    }
}

// A noisy walk at 1.4 m/s, 1 Hz along a straight route with a detour.
struct Trace {
    std::vector<double> east, north, truth, offset;
    std::vector<float> course;
};

Trace NoisyWalk(int metres, double sigma, double detourAt, int detourSecs, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::uniform_real_distribution<double> courseNoise(-20.0, 20.0);
    Trace t;
    double along = 0.0;
    int detour = 0;
    while (along <= metres) {
        double off = 0.0;
        if (detourAt > 0 && along >= detourAt && detour < detourSecs) {
            off = detour < detourSecs / 2 ? 3.0 * detour : 3.0 * (detourSecs - detour);
            ++detour;
        } else {
            along += 1.4;
        }
        t.east.push_back(along + noise(rng));
        t.north.push_back(off + noise(rng));
        t.truth.push_back(along);
        t.offset.push_back(off);
        t.course.push_back(rng() % 10 == 0 ? -1.0f : static_cast<float>(90.0 + courseNoise(rng)));
    }
    return t;
}

TEST_F(Pipeline, NoisyKilometreNeverRunsBackAndArrives) {
    Start(Straight(b, 1000));
    Trace t = NoisyWalk(1000, 8.0, -1, 0, 7);
    unsigned lastDistance = 0;
    int onRoute = 0, n = 0, arrival = 0;
    for (size_t i = 0; i < t.east.size(); ++i) {
        _Match_Result_t r = Feed(t.east[i], t.north[i], t.course[i]);
        if (r.arrival == 3) {
            arrival = 3;
            EXPECT_LE(CGeoMath::Geo_EarthDistance(r.pos.matchedPos, b.At(1000, 0)), 14.0);
            break;
        }
        ++n;
        if (r.status == 4) {
            ++onRoute;
            EXPECT_GE(r.pos.routeDistance, lastDistance) << i;
            lastDistance = r.pos.routeDistance;
        }
    }
    EXPECT_EQ(arrival, 3);
    EXPECT_GE(onRoute, n * 95 / 100);
}

TEST_F(Pipeline, DetourYawsWithinFiveFixesOfLeavingAndNotBefore) {
    Start(Straight(b, 2000));
    Trace t = NoisyWalk(2000, 10.0, 1200, 40, 11);
    // Leaving: the walker is farther off than the yaw score allows on this
    // road (3.8 x 50 / 4 units of latitude, about 52.5 m).
    int firstYaw = -1, start = -1, left = -1, onRoute = 0, before = 0;
    for (size_t i = 0; i < t.east.size(); ++i) {
        if (start < 0 && t.offset[i] > 0.0) start = static_cast<int>(i);
        if (left < 0 && t.offset[i] >= 3.8 * 50.0 / 4.0 * 1.1057) left = static_cast<int>(i);
        _Match_Result_t r = Feed(t.east[i], t.north[i], t.course[i]);
        if (r.status == 3 && firstYaw < 0) firstYaw = static_cast<int>(i);
        if (firstYaw < 0 && i >= 5) {
            ++before;
            if (r.status == 4) ++onRoute;
        }
    }
    ASSERT_GE(left, 0);
    ASSERT_GE(firstYaw, 0);
    EXPECT_GT(firstYaw, start) << "no yaw before the detour";
    EXPECT_LE(firstYaw, left + 5);
    EXPECT_GE(onRoute, before * 95 / 100);
}

}  // namespace
