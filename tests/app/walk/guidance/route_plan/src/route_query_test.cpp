#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using walkroute::RouteBuilder;

namespace {

using Metres = std::vector<std::pair<double, double>>;

// Three legs of 2, 3 and 2 steps; steps of 1-4 links, links of 2-9 points
// 10 m apart going east, each link starting where the last one ended.
CRoute* ThreeLegRoute(RouteBuilder& b) {
    const int stepsPerLeg[] = {2, 3, 2};
    int linkNo = 0, stepNo = 0;
    double east = 0.0;
    for (int steps : stepsPerLeg) {
        b.AddLeg();
        for (int s = 0; s < steps; ++s, ++stepNo) {
            b.AddStep(stepNo + 1);
            for (int k = 0; k < stepNo % 4 + 1; ++k, ++linkNo) {
                Metres pts;
                for (int i = 0; i < linkNo % 8 + 2; ++i) pts.push_back({east + 10.0 * i, 0.0});
                east = pts.back().first;
                b.AddLink(pts);
            }
        }
    }
    return b.Finish();
}

// The oracle: every point's (leg, step, link, point) in route order, walked on the tree.
struct Point {
    int leg, step, link, idx;
};

std::vector<Point> AllPoints(const CRoute& r) {
    std::vector<Point> out;
    for (int l = 0; l < r.GetLegSize(); ++l) {
        for (int s = 0; s < r[l]->GetStepSize(); ++s) {
            const CRouteStep* step = r[l]->GetStep(s);
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                for (int i = 0; i < step->GetLink(k)->GetShapePointCnt(); ++i) out.push_back({l, s, k, i});
            }
        }
    }
    return out;
}

_Route_ShapeID_t IdOf(const Point& p) { return _Route_ShapeID_t{0, 0, p.leg, p.step, p.link, p.idx, 0}; }

bool SamePos(const _NE_Pos_t& a, const _NE_Pos_t& b) { return a.x == b.x && a.y == b.y; }

struct OwnedRoute {
    explicit OwnedRoute(CRoute* r) : route(r) {}
    ~OwnedRoute() { NDelete(route); }
    CRoute* operator->() const { return route; }
    CRoute& operator*() const { return *route; }
    CRoute* route;
};

}  // namespace

TEST(WalkRouteQuery, TotalIndicesMatchTheOracleBothWays) {
    RouteBuilder b;
    OwnedRoute r(ThreeLegRoute(b));
    std::vector<Point> pts = AllPoints(*r);
    int count = 0;
    ASSERT_EQ(r->GetShapeCount(count), 1);
    ASSERT_EQ(count, static_cast<int>(pts.size()));

    int stepsBefore[3] = {0, 2, 5};
    for (int t = 0; t < count; ++t) {
        _Route_ShapeID_t id{};
        ASSERT_EQ(r->GetShapeIdByShapeIdx(t, id), 1) << t;
        EXPECT_EQ(id.legIdx, pts[t].leg);
        EXPECT_EQ(id.stepIdx, pts[t].step);
        EXPECT_EQ(id.linkIdx, pts[t].link);
        EXPECT_EQ(id.shapeIdx, pts[t].idx);
        int back = -1;
        ASSERT_EQ(r->GetOutDoorTotalShapeIdx(IdOf(pts[t]), back), 1);
        EXPECT_EQ(back, t);
        int steps = -1;
        ASSERT_EQ(r->GetTotalStepIdx(IdOf(pts[t]), steps), 1);
        EXPECT_EQ(steps, stepsBefore[pts[t].leg] + pts[t].step);
        if (pts[t].idx == 0) {
            unsigned first = 99;
            EXPECT_EQ(r->GetLinkPointIndex(_Route_LinkID_t{0, 0, pts[t].leg, pts[t].step, pts[t].link, 0}, first), 1);
            EXPECT_EQ(first, static_cast<unsigned>(t));
        }
    }
    // Steps: first = points before + 1, last = first + the step's points.
    for (int l = 0; l < r->GetLegSize(); ++l) {
        for (int s = 0; s < (*r)[l]->GetStepSize(); ++s) {
            int before = 0, inStep = 0;
            for (const Point& p : pts) {
                if (p.leg < l || (p.leg == l && p.step < s)) ++before;
                if (p.leg == l && p.step == s) ++inStep;
            }
            int first = -1, last = -1;
            ASSERT_EQ(r->CalcStepShapePointIndex(l, s, first, last), 1);
            EXPECT_EQ(first, before + 1);
            EXPECT_EQ(last, before + 1 + inStep);
            EXPECT_EQ(CRoute::CalcStepShapePointCount((*r)[l]->GetStep(s)), inStep);
        }
    }

    _Route_ShapeID_t kept{0, 0, 1, 1, 1, 1, 0};
    EXPECT_EQ(r->GetShapeIdByShapeIdx(count, kept), 0);
    EXPECT_EQ(r->GetShapeIdByShapeIdx(-1, kept), 0);
    EXPECT_EQ(kept.legIdx, 1);
    EXPECT_EQ(kept.shapeIdx, 1);
}

TEST(WalkRouteQuery, StepsThroughEveryPointInRouteOrder) {
    RouteBuilder b;
    OwnedRoute r(ThreeLegRoute(b));
    std::vector<Point> pts = AllPoints(*r);
    _Route_ShapeID_t id{};
    _NE_Pos_t pos{}, prev{};
    ASSERT_EQ(r->GetFirstShape(id, pos), 1);
    for (size_t t = 1; t < pts.size(); ++t) {
        prev = pos;
        ASSERT_EQ(r->GetNextShape(id, pos), 1) << t;
        EXPECT_EQ(id.legIdx, pts[t].leg);
        EXPECT_EQ(id.stepIdx, pts[t].step);
        EXPECT_EQ(id.linkIdx, pts[t].link);
        EXPECT_EQ(id.shapeIdx, pts[t].idx);
        EXPECT_EQ(id.isLast, t + 1 == pts.size() ? 1 : 0);
        // Links share their end points: a new link repeats the position.
        if (pts[t].idx == 0) {
            EXPECT_TRUE(SamePos(pos, prev)) << t;
        }
    }
    _Route_ShapeID_t last{};
    _NE_Pos_t lastPos{};
    ASSERT_EQ(r->GetLastShape(last, lastPos), 1);
    EXPECT_EQ(std::memcmp(&last, &id, sizeof id), 0);
    EXPECT_TRUE(SamePos(lastPos, pos));
    EXPECT_EQ(r->RouteShapeIDAdd1(id), 3);
    EXPECT_EQ(id.legIdx, -1);
    EXPECT_EQ(id.stepIdx, -1);
    EXPECT_EQ(id.linkIdx, -1);
    EXPECT_EQ(id.shapeIdx, -1);

    _Route_ShapeID_t n{};
    EXPECT_EQ(r->RouteShapeIDAddN(n, 1000), 1);
    EXPECT_EQ(n.isLast, 1);
}

TEST(WalkRouteQuery, BatchesOfPoints) {
    RouteBuilder b;
    OwnedRoute r(ThreeLegRoute(b));
    std::vector<Point> pts = AllPoints(*r);
    _NE_Pos_t out[400];

    unsigned count = 1;
    EXPECT_EQ(r->GetNextBatchShape(IdOf(pts[3]), count, out), 1);
    EXPECT_EQ(count, 1u);
    count = 1;
    EXPECT_EQ(r->GetNextBatchShape(IdOf(pts.back()), count, out), 7);
    EXPECT_EQ(count, 1u);
    count = 400;
    EXPECT_EQ(r->GetNextBatchShape(IdOf(pts[5]), count, out), 7);
    EXPECT_EQ(count, static_cast<unsigned>(pts.size() - 5));
    _NE_Pos_t fifth{};
    r->GetShapeByIdx(IdOf(pts[5]), fifth);
    EXPECT_TRUE(SamePos(out[0], fifth));

    count = 4;
    _Route_ShapeID_t bad{0, 0, 3, 0, 0, 0, 0};
    EXPECT_EQ(r->GetNextBatchShape(bad, count, out), 3);
    EXPECT_EQ(count, 4u);

    // Point 1 of link (0,1,0) with 3 points; the next link (0,1,1) has 4.
    const CRPLink* link = (*r)[0]->GetStep(1)->GetLink(0);
    const CRPLink* next = (*r)[0]->GetStep(1)->GetLink(1);
    ASSERT_EQ(link->GetShapePointCnt(), 3);
    CVArray<_NE_Pos_t> got;
    EXPECT_EQ(r->GetNextBatchShapeByDist(_Route_ShapeID_t{0, 0, 0, 1, 0, 1, 0}, 0.0, got), 1);
    ASSERT_EQ(got.GetSize(), 2 + next->GetShapePointCnt());
    EXPECT_TRUE(SamePos(got[0], link->m_shapePoints[1]));
    EXPECT_TRUE(SamePos(got[got.GetSize() - 1], next->m_shapePoints[next->GetShapePointCnt() - 1]));

    CVArray<_NE_Pos_t> none;
    EXPECT_EQ(r->GetNextBatchShapeByDist(bad, 100.0, none), 3);
    _Route_ShapeID_t lastId = IdOf(pts.back());
    lastId.isLast = 1;
    EXPECT_EQ(r->GetNextBatchShapeByDist(lastId, 100.0, none), 7);
    EXPECT_EQ(none.GetSize(), 0);

    CRoute empty;
    _Route_ShapeID_t id{1, 1, 1, 1, 1, 1, 1};
    _NE_Pos_t pos{};
    EXPECT_EQ(empty.GetFirstShape(id, pos), 6);
    EXPECT_EQ(id.legIdx, 0);
    EXPECT_EQ(empty.GetLastShape(id, pos), 2);
}

TEST(WalkRouteQuery, InvalidIdsLeaveOutputsUntouched) {
    RouteBuilder b;
    OwnedRoute r(ThreeLegRoute(b));
    const _Route_ShapeID_t bad[] = {
        {0, 0, -1, 0, 0, 0, 0},  // leg -1
        {0, 0, 3, 0, 0, 0, 0},   // the leg count
        {0, 0, 0, 2, 0, 0, 0},   // a step past its leg
        {0, 0, 0, 0, 0, 9, 0},   // a point past its link
    };
    for (const auto& id : bad) {
        int idx = 77;
        EXPECT_EQ(r->GetOutDoorTotalShapeIdx(id, idx), 3);
        EXPECT_EQ(r->GetTotalStepIdx(id, idx), 3);
        EXPECT_EQ(idx, 77);
        _NE_Pos_t pos{5, 5};
        EXPECT_EQ(r->GetShapeByIdx(id, pos), 3);
        EXPECT_EQ(pos.x, 5);
        _Route_ShapeID_t copy = id;
        EXPECT_EQ(r->RouteShapeIDAdd1(copy), 3);
        EXPECT_EQ(std::memcmp(&copy, &id, sizeof id), 0);
        _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(9);
        unsigned endDist = 7, startDist = 7;
        r->GetStepTurnKindAndAddDist(id, turn, endDist, startDist);
        EXPECT_EQ(turn, 9);
        EXPECT_EQ(endDist, 7u);
        EXPECT_EQ(r->GetArRouteEndShapeIdx(id, idx), 3);
        EXPECT_EQ(idx, 77);
        EXPECT_EQ(r->GetLinkAddDist(id), 0.0);
    }
    int start = 77;
    EXPECT_EQ(r->GetArRouteStartShapeIdx(bad[2], start), 2);
    EXPECT_EQ(start, 77);
}
