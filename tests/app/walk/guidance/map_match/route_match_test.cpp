#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/walk/guidance/map_match/walk_routematch.h"
#include "support/walkroute/route_builder.h"
#include "support/walkroute/serpentine.h"
#include "walk_match_fixture.h"

using namespace walk_navi;
using walkroute::LinksInOrder;
using walkroute::RouteBuilder;

namespace {

// One link of two points 100 m going east.
struct EastLink : MatchFixture {
    EastLink() {
        b.AddLeg();
        b.AddStep();
        b.AddLink({{0, 0}, {100, 0}});
        Take(b.Finish());
    }
};

TEST_F(EastLink, ScoresByDistanceCourseAndWidth) {
    struct Case {
        const char* name;
        double units;  // 0.00001-degree units north of the link
        float course;
        float width;
        double score;
        double distance;
    } cases[] = {
        {"on the link, aligned", 0, 90.0f, 0.0f, 0.0, 0.0},
        {"on the link, other way", 0, 270.0f, 0.0f, 2.0, 0.0},
        {"50 units off, width 0", 50, 90.0f, 0.0f, 4.0, 50.0},
        {"4 units off a 10 m link", 4, 90.0f, 10.0f, 0.0, 0.0},
        {"unknown course, 25 units off", 25, -1.0f, 0.0f, 2.0, 25.0},
        {"unknown course, on the link", 0, -1.0f, 0.0f, 0.0, 0.0},
    };
    CRPLink* link = const_cast<CRPLink*>(LinksInOrder(*route)[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link->m_width = c.width;
        _NE_GPS_Result_t fix = Fix(50, 0, c.course);
        fix.fix.pos.y += c.units * 0.00001;
        _MM_MatchLink_Info_t info{};
        ASSERT_EQ(rm.MatchLink(fix, link, info), 1);
        EXPECT_NEAR(info.score, c.score, 1e-3);
        EXPECT_NEAR(info.distance, c.distance, 1e-3);
        if (c.course < 0) {
            EXPECT_EQ(info.courseDiff, 0.0);
        }
    }
}

TEST_F(EastLink, LenientSourceScalesTheScore) {
    _NE_GPS_Result_t fix = Fix(50, 0, 270.0f);
    fix.fix.sourceKind = 1;
    fix.fix.sourceWeight = 0.8f;
    _MM_MatchLink_Info_t info{};
    ASSERT_EQ(rm.MatchLink(fix, LinksInOrder(*route)[0], info), 1);
    EXPECT_NEAR(info.score, 1.2, 1e-3);
}

TEST_F(EastLink, LinkWithoutShapePointsNeverScoresWell) {
    CRPLink empty;
    _MM_MatchLink_Info_t info{};
    ASSERT_EQ(rm.MatchLink(Fix(50, 0, 90.0f), &empty, info), 1);
    EXPECT_GT(info.score, 10000.0);
    CRPLink single;
    single.m_shapePoints.Add(b.At(50, 0));
    ASSERT_EQ(rm.MatchLink(Fix(50, 0, 90.0f), &single, info), 1);
    EXPECT_GT(info.score, 10000.0);
}

TEST_F(EastLink, FixFarFromEveryLinkMatchesTheFirstLink) {
    _Match_Pos_t pos{};
    ASSERT_EQ(rm.FetchMatchResult(Fix(50, 3000, 90.0f), pos), 1);
    EXPECT_EQ(pos.shapeId.legIdx, 0);
    EXPECT_EQ(pos.shapeId.linkIdx, 0);
}

TEST_F(EastLink, UnknownCourseTakesTheRoadDirection) {
    _Match_Pos_t pos{};
    ASSERT_EQ(rm.FetchMatchResult(Fix(50, 2, -1.0f), pos), 1);
    EXPECT_NEAR(pos.direction, 90.0f, 0.5f);
    EXPECT_EQ(pos.courseDiff, 0.0f);
}

TEST_F(EastLink, FallingBackOnTheSameSegmentKeepsThePlace) {
    _Match_Pos_t first{}, second{};
    ASSERT_EQ(rm.FetchMatchResult(Fix(50, 0, 90.0f), first), 1);
    ASSERT_EQ(rm.FetchMatchResult(Fix(47, 0, 90.0f, 2.0f), second), 1);
    EXPECT_EQ(second.routeDistance, first.routeDistance);
    EXPECT_EQ(second.matchedPos.x, first.matchedPos.x);
    EXPECT_EQ(second.matchedPos.y, first.matchedPos.y);
    EXPECT_EQ(second.speed, 2.0f);
}

// Two links in a row east, then a link north.
struct Corner : MatchFixture {
    Corner() {
        b.AddLeg();
        b.AddStep();
        b.AddLink({{0, 0}, {50, 0}});
        b.AddLink({{50, 0}, {100, 0}});
        b.AddStep();
        b.AddLink({{100, 0}, {100, 100}});
        Take(b.Finish());
    }
};

TEST_F(Corner, JumpToAnEarlierLinkKeepsThePlaceWithNewSpeedAndScore) {
    _Match_Pos_t ahead{}, back{};
    ASSERT_EQ(rm.FetchMatchResult(Fix(80, 0, 90.0f, 1.0f), ahead), 1);
    ASSERT_EQ(ahead.shapeId.linkIdx, 1);
    ASSERT_EQ(rm.FetchMatchResult(Fix(20, 10, 270.0f, 3.0f), back), 1);
    EXPECT_EQ(back.shapeId.linkIdx, 1);
    EXPECT_EQ(back.routeDistance, ahead.routeDistance);
    EXPECT_EQ(back.matchedPos.x, ahead.matchedPos.x);
    EXPECT_EQ(back.speed, 3.0f);
    EXPECT_GT(back.score, ahead.score + 1.0);
}

TEST_F(Corner, ManualPositionTakesTheFirstCandidate) {
    _NE_GPS_Result_t fix = Fix(100, 60, 0.0f);
    _Match_Pos_t pos{};
    ASSERT_EQ(rm.FetchMatchResult(fix, pos), 1);
    EXPECT_EQ(pos.shapeId.stepIdx, 1);
    rm.ResetPreMatchPos();
    fix.fix.manualMarker = kNE_ManualPositionMarker;
    ASSERT_EQ(rm.FetchMatchResult(fix, pos), 1);
    EXPECT_EQ(pos.shapeId.stepIdx, 0);
    EXPECT_EQ(pos.shapeId.linkIdx, 0);
}

TEST_F(Corner, RouteDistanceAddsLinkOffsetAndVertexOffset) {
    _Match_Pos_t pos{};
    ASSERT_EQ(rm.FetchMatchResult(Fix(100, 30, 0.0f), pos), 1);
    EXPECT_NEAR(pos.routeDistance, 128u, 1u) << "the vertex offset is in the sphere measure";
    EXPECT_GT(pos.stepEndDistance, pos.stepStartDistance);
}

// Leg 0: a 50 m link then a 450 m link; leg 1: 50 m more.
struct TwoLegs : MatchFixture {
    TwoLegs() {
        b.AddLeg();
        b.AddStep();
        b.AddLink({{0, 0}, {50, 0}});
        b.AddStep();
        b.AddLink({{50, 0}, {500, 0}});
        b.AddLeg();
        b.AddStep();
        b.AddLink({{500, 0}, {550, 0}});
        Take(b.Finish());
    }
};

TEST_F(TwoLegs, CandidateFortyMetresAheadIsDroppedOnlyAmongSeveral) {
    _Match_Pos_t pos{};
    ASSERT_EQ(rm.FetchMatchResult(Fix(10, 0, 90.0f), pos), 1);
    ASSERT_NEAR(pos.routeDistance, 10u, 1u);
    ASSERT_EQ(rm.FetchMatchResult(Fix(60, 3, 90.0f), pos), 1);
    EXPECT_EQ(pos.shapeId.stepIdx, 0) << "the link 40 m ahead is dropped";
    rm.SetRoute(route);
    ASSERT_EQ(rm.FetchMatchResult(Fix(10, 0, 90.0f), pos), 1);
    ASSERT_EQ(rm.FetchMatchResult(Fix(300, 3, 90.0f), pos), 1);
    EXPECT_EQ(pos.shapeId.stepIdx, 1) << "the only link found is kept";
}

TEST(WalkRouteMatchStatic, BoxAroundTheFixFollowsTheRectangleConvention) {
    _NE_GPS_Result_t fix{};
    fix.fix.pos = _NE_Pos_t{116.0, 39.0};
    _NE_Rect_t r = CRouteMatch::GetGPSMBR(fix, 0.002);
    EXPECT_DOUBLE_EQ(r.left, 115.998);
    EXPECT_DOUBLE_EQ(r.right, 116.002);
    EXPECT_DOUBLE_EQ(r.top, 39.002);
    EXPECT_DOUBLE_EQ(r.bottom, 38.998);
}

TEST(WalkShapeOffset, FirstPointAndBadInputGiveZero) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {30, 0}, {30, 40}});
    CRoute* r = b.Finish();
    EXPECT_EQ(Geo_GetShapeStartOffsetInLink(r, _Route_ShapeID_t{0, 0, 0, 0, 0, 0, 0}), 0.0);
    EXPECT_NEAR(Geo_GetShapeStartOffsetInLink(r, _Route_ShapeID_t{0, 0, 0, 0, 0, 2, 1}), 70.0, 1.0);
    EXPECT_EQ(Geo_GetShapeStartOffsetInLink(nullptr, _Route_ShapeID_t{0, 0, 0, 0, 0, 2, 1}), 0.0);
    EXPECT_EQ(Geo_GetShapeStartOffsetInLink(r, _Route_ShapeID_t{0, 0, 0, 0, 0, 9, 1}), 0.0);
    EXPECT_EQ(Geo_GetIndoorShapeStartOffsetInLink(nullptr, _Route_ShapeID_t{1, 0, 0, 0, 0, 1, 0}), 0.0);
    NDelete(r);
}

TEST(WalkRouteMatchStatic, ShapeAngleAndCompare) {
    _NE_Pos_t pts[] = {{0, 0}, {0, 0}, {0, 1}, {0, 1}};
    double a = -5;
    CRouteMatch::CalcMatchLinkShapeAngle(0, 4, pts, a);
    EXPECT_NEAR(a, 0.0, 1e-9);
    a = -5;
    CRouteMatch::CalcMatchLinkShapeAngle(3, 4, pts, a);
    EXPECT_NEAR(a, 0.0, 1e-9) << "from the last differing point to the end";
    _NE_Pos_t same[] = {{1, 1}, {1, 1}};
    a = -5;
    CRouteMatch::CalcMatchLinkShapeAngle(0, 2, same, a);
    EXPECT_EQ(a, -5);
    CRouteMatch::CalcMatchLinkShapeAngle(4, 4, pts, a);
    EXPECT_EQ(a, -5);
    _Route_ShapeID_t x{0, 0, 1, 2, 3, 4, 0}, y{0, 0, 1, 2, 4, 0, 0};
    EXPECT_EQ(CRouteMatch::RouteShapeIDCompare(x, y), -1);
    EXPECT_EQ(CRouteMatch::RouteShapeIDCompare(y, x), 1);
    EXPECT_EQ(CRouteMatch::RouteShapeIDCompare(x, x), 0);
}

}  // namespace

namespace {

// The matcher's best candidate equals the brute force over every link from
// its previous match on, for every fix of a noisy 5 km walk.
TEST(WalkRouteMatchBruteForce, SameBestLinkAndFootPointOnFiveKilometres) {
    walkroute::Serpentine s(5);
    CMMConfig cfg;
    CRouteMatch rm, scorer;
    rm.Init(&cfg);
    rm.SetRoute(s.route);
    scorer.Init(&cfg);
    scorer.SetRoute(s.route);
    CVArray<_MM_MatchLink_Info_t> set;
    int checked = 0;
    for (const auto& fix : s.fixes) {
        _MM_MatchLink_Info_t want =
            walkroute::BruteForce(scorer, s.links, walkroute::IndexOf(s.links, rm.PrevMatch().shapeId), fix);
        _MM_MatchLink_Info_t got{};
        ASSERT_EQ(rm.GetMatchLinkSet(fix, cfg.m_searchRadius, set), 1);
        ASSERT_EQ(CRouteMatch::GetOptimalMatchLink(set, got), 1);
        ASSERT_EQ(got.shapeId.stepIdx, want.shapeId.stepIdx) << checked;
        ASSERT_EQ(got.shapeId.linkIdx, want.shapeId.linkIdx) << checked;
        ASSERT_EQ(got.foot.x, want.foot.x) << checked;
        ASSERT_EQ(got.foot.y, want.foot.y) << checked;
        _Match_Pos_t pos{};
        ASSERT_EQ(rm.FetchMatchResult(fix, pos), 1);
        ++checked;
    }
    EXPECT_GT(checked, 3000);
}

}  // namespace
