#include <gtest/gtest.h>

#include <vector>

#include "app/walk/guidance/map_match/walk_arrivejudge.h"
#include "app/walk/guidance/map_match/walk_yawjudge.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "support/walkroute/route_builder.h"

using namespace walk_navi;
using walkroute::RouteBuilder;

namespace {

std::vector<_Match_Result_t> History(const std::vector<double>& scores) {
    std::vector<_Match_Result_t> h(scores.size());
    for (size_t i = 0; i < scores.size(); ++i) {
        h[i] = _Match_Result_t{};
        h[i].pos.score = scores[i];
        h[i].pos.roadWidth = 20.0f;
    }
    return h;
}

// Runs one judgement; the history lists scores oldest first.
int Judge(CYawJudge& j, const std::vector<double>& scores, float roadDistance = 0.0f) {
    std::vector<_Match_Result_t> h = History(scores);
    _Match_Result_t r{};
    r.pos.roadWidth = 20.0f;  // the configuration's thresholds 3.23 / 5.8
    r.pos.roadDistance = roadDistance;
    _Match_Result_t dummy{};
    j.FetchYawResult(h.empty() ? &dummy : h.data(), static_cast<int>(h.size()), r);
    return r.status;
}

TEST(WalkYawJudge, TransitionsTable) {
    struct Case {
        const char* name;
        int examined;
        std::vector<std::vector<double>> before;  // judgements that lead to the state
        std::vector<double> scores;
        float roadDistance;
        int status;
    } cases[] = {
        {"on route, all above Y", 3, {{0, 0, 0}}, {0, 6.0, 6.1, 5.9}, 0, 3},
        {"on route, all above F only", 3, {{0, 0, 0}}, {0, 6.0, 6.1, 5.0}, 0, 2},
        {"on route, one good score", 3, {{0, 0, 0}}, {0, 6.0, 1.0, 5.0}, 0, 4},
        {"on route, too short a history", 3, {{0, 0, 0}}, {6, 6, 6}, 0, 4},
        {"far, S1 = S2 = 6", 3, {{0, 0, 0}, {0, 6.0, 6.1, 5.0}}, {1.0, 6.0, 6.0}, 0, 3},
        {"far, one score at most F", 3, {{0, 0, 0}, {0, 6.0, 6.1, 5.0}}, {6.0, 3.0, 5.0}, 0, 4},
        {"far, none at most F", 3, {{0, 0, 0}, {0, 6.0, 6.1, 5.0}}, {5.0, 6.0, 4.0}, 0, 2},
        {"far with m = 1, never yaws", 1, {{0}, {0, 5.0}}, {6.0, 6.0}, 0, 2},
        {"far with m = 1, back on route", 1, {{0}, {0, 5.0}}, {6.0, 3.0}, 0, 4},
        {"not judged, few results, 350 off", 3, {}, {0}, 350, 3},
        {"not judged, few results, 250 off", 3, {}, {0}, 250, 1},
        {"not judged, near, a bad score", 3, {}, {0, 0, 3.6}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMMConfig cfg;
        cfg.m_examinedResults = c.examined;
        CYawJudge j;
        j.Init(&cfg);
        for (const auto& b : c.before) Judge(j, b);
        EXPECT_EQ(Judge(j, c.scores, c.roadDistance), c.status);
    }
}

TEST(WalkYawJudge, ArrivalAtTheDestinationLeavesTheStatus) {
    CMMConfig cfg;
    CYawJudge j;
    j.Init(&cfg);
    std::vector<_Match_Result_t> h = History({0});
    _Match_Result_t r{};
    r.status = 4;
    r.arrival = 3;
    r.yawWord = 7;
    r.pos.roadDistance = 500.0f;
    EXPECT_EQ(j.FetchYawResult(h.data(), 1, r), 1);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.yawWord, 0);
    EXPECT_EQ(j.FetchYawResult(nullptr, 0, r), 2);
}

// A position `units` (Geo_SphereDistance measure) east of p.
_NE_Pos_t East(const _NE_Pos_t& p, double units) {
    _NE_Pos_t q{p.x + 0.001, p.y};
    double per = CGeoMath::Geo_SphereDistance(p, q) / 0.001;
    return _NE_Pos_t{p.x + units / per, p.y};
}

TEST(WalkYawJudge, RepeatedYawAtOnePlaceIsSuppressed) {
    CMMConfig cfg;
    CYawJudge j;
    j.Init(&cfg);
    std::vector<_Match_Result_t> h = History({0});
    _Match_Result_t first{};
    first.pos.fixPos = _NE_Pos_t{116.39, 39.9};
    first.pos.roadDistance = 400.0f;
    j.FetchYawResult(h.data(), 1, first);
    ASSERT_EQ(first.status, 3);
    ASSERT_EQ(j.State(), 3);

    struct Case {
        const char* name;
        double units;
        unsigned after;  // ms after the last recorded yaw
        bool frequent;
    } cases[] = {
        {"40 units, 90 s later", 40.5, 90000, true},
        {"70 units, 90 s later", 70.5, 90000, false},
        {"same place as the new record, 10 s later", 70.5, 100000, true},
        {"100 units from it at once", 171, 100500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _Match_Result_t r{};
        r.pos.fixPos = East(first.pos.fixPos, c.units);
        r.yawTick = first.yawTick + c.after;
        EXPECT_EQ(j.IsFrequentlyYaw(r), c.frequent);
    }
    _Match_Result_t wrapped{};
    wrapped.pos.fixPos = East(first.pos.fixPos, 171);
    wrapped.yawTick = first.yawTick + 100500 + 5000;
    EXPECT_TRUE(j.IsFrequentlyYaw(wrapped)) << "a small unsigned difference is a recent yaw";
}

TEST(WalkYawJudge, HiddenMarkovText) {
    struct Case {
        const char* name;
        const char* text;
        int answer;
        int status;
    } cases[] = {
        {"probability 0.3", "{\"walk_navi_in_guid_link_prob\": 0.3}", 1, 3},
        {"probability 0.5", "{\"walk_navi_in_guid_link_prob\": 0.5}", 0, 4},
        {"no item", "{\"other\": 0.1}", 2, 4},
        {"a string item", "{\"walk_navi_in_guid_link_prob\": \"0.1\"}", 2, 4},
        {"cut text", "{", 2, 4},
        {"two values", "{\"walk_navi_in_guid_link_prob\": 0.1} {}", 2, 4},
        {"empty", "", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMMConfig cfg;
        CYawJudge j;
        j.Init(&cfg);
        _Match_Result_t r{};
        r.status = 4;
        EXPECT_EQ(j.FetchYawResultByHMM(nullptr, 0, r, _tavmo_vi::CVString(c.text)), c.answer);
        EXPECT_EQ(r.status, c.status);
    }
    CMMConfig cfg;
    CYawJudge j;
    j.Init(&cfg);
    j.SetNaviType(NE_NaviType_Cycle);
    _Match_Result_t r{};
    EXPECT_EQ(j.FetchYawResultByHMM(nullptr, 0, r, _tavmo_vi::CVString("{\"walk_navi_in_guid_link_prob\": 0.1}")), 0);
}

// Step 0: 100 m east; step 1 (last): 20 m more; end node at the last point
// unless moved.
struct ArriveFixture : ::testing::Test {
    ArriveFixture() {
        b.AddLeg();
        b.AddStep();
        b.AddLink({{0, 0}, {100, 0}});
        b.AddStep();
        b.AddLink({{100, 0}, {120, 0}});
        route = b.Finish();
        SetEnd(120, 0);
        judge.Init(&cfg);
        judge.SetRoute(route);
    }
    ~ArriveFixture() override { NDelete(route); }
    void SetEnd(double east, double north) {
        _NE_RouteNode_t n{};
        n.pos = b.At(east, north);
        route->SetEndNode(n);
    }
    _Match_Result_t At(int step, unsigned left, int status, double mEast, double mNorth) {
        _Match_Result_t r{};
        r.status = status;
        r.pos.shapeId = _Route_ShapeID_t{0, 0, 0, step, 0, 0, 0};
        r.pos.routeDistance = static_cast<unsigned>(route->GetLength()) - left;
        r.pos.matchedPos = b.At(mEast, mNorth);
        r.pos.fixPos = r.pos.matchedPos;
        r.pos.stepStartDistance = step == 0 ? 0 : 100;
        r.pos.stepEndDistance = step == 0 ? 100 : 120;
        return r;
    }
    RouteBuilder b;
    CRoute* route = nullptr;
    CMMConfig cfg;
    CArriveJudge judge;
    _NE_GPS_Result_t gps{};
};

TEST_F(ArriveFixture, RemainingLengthDecidesWhetherTheTestRuns) {
    struct Case {
        const char* name;
        int step;
        unsigned left;
        int arrival;
    } cases[] = {
        {"8 m left on a middle step", 0, 8, 3},
        {"9 m left on a middle step", 0, 9, 0},
        {"30 m left on a middle step", 0, 30, 0},
        {"5 m left on the last step", 1, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        judge.SetRoute(route);
        _Match_Result_t r = At(c.step, c.left, 4, 100, 0);
        EXPECT_EQ(judge.FetchArriveResult(gps, r), 1);
        EXPECT_EQ(r.arrival, c.arrival);
    }
}

TEST_F(ArriveFixture, StepLengthChoosesTheRadius) {
    struct Case {
        unsigned start, end;
        int radius;
    } cases[] = {{0, 60, 14}, {0, 50, 10}, {100, 151, 14}, {100, 100, 10}};
    for (const Case& c : cases) {
        _Match_Pos_t p{};
        p.stepStartDistance = c.start;
        p.stepEndDistance = c.end;
        EXPECT_EQ(judge.SelectArriveThresholdValue(p), c.radius) << c.start << "-" << c.end;
    }
}

TEST_F(ArriveFixture, ThreeNearRecordsLetTheMatchedPointDecide) {
    SetEnd(120, 15);  // the last shape point lies 15 m from the end node
    judge.SetRoute(route);
    int arrivals[3];
    for (int i = 0; i < 3; ++i) {
        _Match_Result_t r = At(1, 12, 4, 120, 6);  // 9 m from the end node, 12 m of leg left
        r.pos.stepStartDistance = 0;                 // radius 14 would need a longer step
        r.pos.stepEndDistance = 100;
        judge.FetchArriveResult(gps, r);
        arrivals[i] = r.arrival;
    }
    EXPECT_EQ(arrivals[0], 0);
    EXPECT_EQ(arrivals[1], 0);
    EXPECT_EQ(arrivals[2], 3);
}

TEST_F(ArriveFixture, OffRouteArrivesOnlyNearTheEndNode) {
    _Match_Result_t far = At(1, 5, 3, 120, 0);
    far.pos.fixPos = b.At(120, 11);
    judge.FetchArriveResult(gps, far);
    EXPECT_EQ(far.arrival, 0);
    _Match_Result_t near = At(1, 5, 3, 120, 0);
    near.pos.fixPos = b.At(120, 9);
    judge.FetchArriveResult(gps, near);
    EXPECT_EQ(near.arrival, 3);
}

TEST_F(ArriveFixture, OutdoorPartBeforeAnIndoorRouteEndsWithOne) {
    (*route)[0]->m_linkedNext = 0;  // an indoor route follows the leg
    _Match_Result_t r = At(1, 5, 4, 120, 0);
    judge.FetchArriveResult(gps, r);
    EXPECT_EQ(r.arrival, 1);
}

TEST_F(ArriveFixture, BadLinkIdAnswersTwo) {
    _Match_Result_t r = At(1, 5, 4, 120, 0);
    r.pos.shapeId.stepIdx = 9;
    EXPECT_EQ(judge.FetchArriveResult(gps, r), 2);
    EXPECT_EQ(r.arrival, 0);
}

TEST(WalkArriveJudge, IndoorLastPoint) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {50, 0}});
    b.AddIndoorRoute({{{50, 0}, {50, 40}}}, {"F1"});
    CRoute* route = b.Finish();
    CMMConfig cfg;
    CArriveJudge judge;
    judge.Init(&cfg);
    judge.SetRoute(route);
    judge.SupportIndoorNavi(1);
    struct Case {
        const char* name;
        double matchedNorth, fixNorth;
        int arrival;
    } cases[] = {
        {"matched 5 m, fix 10 m away", 35, 30, 0},
        {"matched 5 m, fix 8 m away", 35, 32, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _Match_Result_t r{};
        r.status = 4;
        r.pos.indoor = 1;
        r.pos.shapeId = _Route_ShapeID_t{1, 0, 0, 0, 0, 0, 1};
        r.pos.matchedPos = b.At(50, c.matchedNorth);
        r.pos.fixPos = b.At(50, c.fixNorth);
        _NE_GPS_Result_t gps{};
        EXPECT_EQ(judge.FetchArriveResult(gps, r), 1);
        EXPECT_EQ(r.arrival, c.arrival);
    }
    NDelete(route);
}

}  // namespace
