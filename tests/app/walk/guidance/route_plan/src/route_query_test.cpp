#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using walkroute::LinksInOrder;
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

    // Step (0,1) has turn kind 2 and starts where step (0,0) ends.
    _RP_Turn_Kind_Enum turn{};
    unsigned endDist = 0, startDist = 0;
    const CRouteStep* step = (*r)[0]->GetStep(1);
    r->GetStepTurnKindAndAddDist(_Route_ShapeID_t{0, 0, 0, 1, 1, 2, 0}, turn, endDist, startDist);
    EXPECT_EQ(turn, 2);
    EXPECT_EQ(startDist, static_cast<unsigned>(step->GetAddDist()));
    EXPECT_EQ(endDist, static_cast<unsigned>(step->GetAddDist() + step->GetLength()));
    EXPECT_EQ(r->GetLinkAddDist(_Route_ShapeID_t{0, 0, 0, 1, 1, 2, 0}), next->GetAddDist());
    int total = -1;
    EXPECT_EQ(r->GetCurRouteTotalShapeIdx(IdOf(pts[5]), total), 1);
    EXPECT_EQ(total, 5);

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

namespace {

// East 100 m, east 100 m, north 50 m, back west 100 m, west 100 m: the last
// links come back over the first ones 50 m further north.
CRoute* UTurnRoute(RouteBuilder& b) {
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {100, 0}});
    b.AddLink({{100, 0}, {200, 0}});
    b.AddLink({{200, 0}, {200, 50}});
    b.AddLink({{200, 50}, {100, 50}});
    b.AddLink({{100, 50}, {0, 50}});
    return b.Finish();
}

std::vector<const CRPLink*> AsVector(const CVArray<CRPLink*>& a) {
    std::vector<const CRPLink*> out;
    for (int i = 0; i < a.GetSize(); ++i) out.push_back(a[i]);
    return out;
}

}  // namespace

TEST(WalkRouteQuery, LinksByRouteDistance) {
    RouteBuilder b;
    OwnedRoute r(ThreeLegRoute(b));
    std::vector<const CRPLink*> links = LinksInOrder(*r);

    _Route_LinkID_t id{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(r->GetLinkIDByAddDist(static_cast<unsigned>(std::ceil(r->GetLength())), id), 0);
    _Route_LinkID_t zero{};
    EXPECT_EQ(std::memcmp(&id, &zero, sizeof id), 0);
    const CRPLink* found = nullptr;
    EXPECT_EQ(r->GetLinkByAddDist(100000, &found), 0);

    for (size_t k = 0; k < links.size(); ++k) {
        unsigned d = static_cast<unsigned>(std::ceil(links[k]->GetAddDist()));
        if (d >= links[k]->GetAddDist() + links[k]->GetLength()) continue;
        ASSERT_EQ(r->GetLinkByAddDist(d, &found), 1);
        EXPECT_EQ(found, links[k]);
        ASSERT_EQ(r->GetLinkIDByAddDist(d, id), 1);
        EXPECT_EQ(id.isLast, k + 1 == links.size() ? 1 : 0);

        // Only the covering link without back or ahead.
        CVArray<CRPLink*> got;
        ASSERT_EQ(r->GetLinkByAddDistAndDist(d, 0, 0, got), 1);
        EXPECT_EQ(AsVector(got), std::vector<const CRPLink*>{links[k]});

        // 50 m back: the link covering d - 50, then links until 50 m are covered.
        std::vector<const CRPLink*> want;
        unsigned from = d >= 50 ? d - 50 : 0;
        size_t c = 0;
        while (!(links[c]->GetAddDist() <= from && from < links[c]->GetAddDist() + links[c]->GetLength())) ++c;
        want.push_back(links[c]);
        for (double sum = 0.0; sum < 50.0 && c + 1 < links.size();) {
            want.push_back(links[++c]);
            sum += links[c]->GetLength();
        }
        ASSERT_EQ(r->GetLinkByAddDistAndDist(d, 50, 0, got), 1);
        EXPECT_EQ(AsVector(got), want) << k;
    }
    CVArray<CRPLink*> got;
    got.Add(nullptr);
    EXPECT_EQ(r->GetLinkByAddDistAndDist(100000, 10, 0, got), 2);
    EXPECT_EQ(got.GetSize(), 0);
}

TEST(WalkRouteQuery, LinksByArea) {
    RouteBuilder b;
    OwnedRoute r(UTurnRoute(b));
    std::vector<const CRPLink*> links = LinksInOrder(*r);
    RouteBuilder at;  // for positions only

    // Around (50, 25): the first link and the last one meet the box; only the first run counts.
    CVArray<CRPLink*> got;
    EXPECT_EQ(r->GetLinkByRect(at.At(50, 25), 27, got), 1);
    EXPECT_EQ(AsVector(got), std::vector<const CRPLink*>{links[0]});
    // From link 1 the walk skips links until the last one.
    _NE_Pos_t c = at.At(50, 25);
    _NE_Rect_t box{c.x - 0.00027, c.y + 0.00027, c.x + 0.00027, c.y - 0.00027};
    EXPECT_EQ(r->GetNextBatchLinkByGPSMBR(_Route_ShapeID_t{0, 0, 0, 0, 1, 0, 0}, box, got), 1);
    EXPECT_EQ(AsVector(got), std::vector<const CRPLink*>{links[4]});
    // Around (100, 25): links 0 and 1 form the run; link 2 breaks it and the walk stops.
    EXPECT_EQ(r->GetLinkByRect(at.At(100, 25), 27, got), 1);
    EXPECT_EQ(AsVector(got), (std::vector<const CRPLink*>{links[0], links[1]}));

    // A matcher reusing one array allocates nothing per call.
    int capacity = got.GetCapacity();
    EXPECT_EQ(r->GetLinkByRect(at.At(100, 25), 27, got), 1);
    EXPECT_EQ(got.GetCapacity(), capacity);

    // 0.002 degree north of every link, radius 100 (0.001 degree): nothing.
    _NE_Pos_t far = at.At(100, 25);
    far.y += 0.002;
    EXPECT_EQ(r->HaveLinkInRect(far, 100), 0);
    EXPECT_EQ(r->GetLinkByRect(far, 100, got), 0);
    EXPECT_EQ(r->HaveLinkInRect(far, 250), 1);
    EXPECT_EQ(r->HaveLinkInRect(_Route_ShapeID_t{0, 0, 0, 0, 1, 0, 0}, at.At(50, 25), 27), 1);
    EXPECT_EQ(r->HaveLinkInRect(_Route_ShapeID_t{0, 0, 0, 0, 1, 0, 0}, at.At(50, -25), 27), 0);
}

TEST(WalkRouteQuery, LastNearCrossing) {
    RouteBuilder b;
    _NE_RouteNode_t start{};
    start.pos = b.At(-5, -5);
    b.Route().SetStartNode(start);
    unsigned before = V_GetTickCountEx();
    OwnedRoute r(UTurnRoute(b));
    unsigned after = V_GetTickCountEx();

    _NE_Pos_t pos{};
    unsigned time = 0;
    EXPECT_EQ(r->GetLastNearCrossPosAndTime(10000, pos, time), 1);
    EXPECT_TRUE(SamePos(pos, start.pos));
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);

    CRPLink* first = (*r)[0]->GetStep(0)->GetLink(0);
    CRPLink* third = (*r)[0]->GetStep(0)->GetLink(2);
    first->m_endIsCross = third->m_endIsCross = 1;
    first->SetCrossArriveTime(4.0, 1000);
    third->SetCrossArriveTime(2.0, 2000);
    EXPECT_EQ(r->GetLastNearCrossPosAndTime(10000, pos, time), 1);
    EXPECT_EQ(time, 2000u);
    EXPECT_TRUE(SamePos(pos, third->m_shapePoints[1]));
    // Only crossings up to 100 m past the distance count: the first link ends at 100 m.
    EXPECT_EQ(r->GetLastNearCrossPosAndTime(50, pos, time), 1);
    EXPECT_EQ(time, 1000u);
    EXPECT_TRUE(SamePos(pos, first->m_shapePoints[1]));
}

TEST(WalkRouteQuery, PointArraysAndUnverifiedSpans) {
    long live = CVMem::LiveBlocks();
    {
        RouteBuilder b;
        b.AddLeg();
        b.AddStep();
        b.AddLink({{0, 0}, {0, 20}});
        CRPLink* second = b.AddLink({{0, 20}, {0, 40}, {0, 60}}, 0x40);
        CRPLink* third = b.AddLink({{0, 60}, {0, 80}, {0, 100}}, 0x40);
        b.AddLink({{0, 100}, {0, 120}});
        for (int i = 0; i < 3; ++i) second->m_showShapePoints.Add(b.At(5, 20.0 * (i + 1)));
        for (int i = 0; i < 2; ++i) third->m_showShapePoints.Add(b.At(5, 60.0 + 20.0 * i));
        OwnedRoute r(b.Finish());

        _NE_Route_DataSeparation_t* table = nullptr;
        unsigned n = 9;
        EXPECT_EQ(r->GetUnverifiedDataSeparationTable(n, &table), 0);  // not built yet
        EXPECT_EQ(n, 0u);

        long beforeNull = CVMem::LiveBlocks();
        unsigned count = 0;
        EXPECT_EQ(r->GetShapePoints(count, nullptr), 0);
        EXPECT_EQ(CVMem::LiveBlocks(), beforeNull);

        _NE_Pos_t* pts = nullptr;
        ASSERT_EQ(r->GetShapePoints(count, &pts), 1);
        ASSERT_EQ(count, 10u);
        EXPECT_TRUE(SamePos(pts[0], r->operator[](0)->GetStep(0)->GetLink(0)->m_shapePoints[0]));
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePos(pts[2 + i], second->m_showShapePoints[i])) << i;
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(SamePos(pts[5 + i], third->m_showShapePoints[i])) << i;
        EXPECT_EQ(pts[7].x, 0.0);  // the display polyline is one point short
        EXPECT_EQ(pts[7].y, 0.0);
        EXPECT_TRUE(SamePos(pts[9], b.At(0, 120)));

        ASSERT_EQ(r->GetUnverifiedDataSeparationTable(n, &table), 1);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(table[0].startIdx, 2);
        EXPECT_EQ(table[0].endIdx, 7);
        EXPECT_EQ(table[0].type, 2);

        _NE_Pos_t* ar = nullptr;
        unsigned arCount = 0;
        ASSERT_EQ(r->GetArShapePoints(arCount, &ar), 1);
        ASSERT_EQ(arCount, 10u);
        CVArray<_NE_Pos_t> gcj;
        r->GetRouteShapePointsOfGCJ(gcj);
        ASSERT_EQ(gcj.GetSize(), 10);
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(SamePos(ar[i], gcj[i])) << i;
        EXPECT_TRUE(SamePos(ar[3], b.At(0, 40)));

        NFree(pts);
        NFree(table);
        NFree(ar);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST(WalkRouteQuery, VerifiedRouteHasNoSpansAndStepPointsAreConverted) {
    long live = CVMem::LiveBlocks();
    {
        RouteBuilder b;
        OwnedRoute r(ThreeLegRoute(b));
        unsigned count = 0;
        _NE_Pos_t* pts = nullptr;
        ASSERT_EQ(r->GetShapePoints(count, &pts), 1);
        NFree(pts);
        _NE_Route_DataSeparation_t* table = nullptr;
        unsigned n = 5;
        EXPECT_EQ(r->GetUnverifiedDataSeparationTable(n, &table), 0);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(table, nullptr);

        CVArray<_NE_Pos_t> mc;
        mc.Add(_NE_Pos_t{1, 1});  // appended after what is there
        r->GetStepShapePoints(1, 1, mc);
        const CRouteStep* step = (*r)[1]->GetStep(1);
        int at = 1;
        for (int k = 0; k < step->GetLinkCount(); ++k) {
            for (int i = 0; i < step->GetLink(k)->GetShapePointCnt(); ++i, ++at) {
                _NE_Pos_t want = step->GetLink(k)->m_shapePoints[i];
                CoordSysChange_LL2MC100Ex(want);
                ASSERT_LT(at, mc.GetSize());
                EXPECT_TRUE(SamePos(mc[at], want));
            }
        }
        EXPECT_EQ(mc.GetSize(), at);
        r->GetStepShapePoints(1, 3, mc);
        r->GetStepShapePoints(3, 0, mc);
        EXPECT_EQ(mc.GetSize(), at);

        (*r)[1]->GetStep(2)->m_orgPos.Add(12.5);
        CVArray<CVArray<double>> org;
        r->GetStepOrgPos(org);
        ASSERT_EQ(org.GetSize(), 7);
        EXPECT_EQ(org[0].GetSize(), 0);
        ASSERT_EQ(org[4].GetSize(), 1);
        EXPECT_EQ(org[4][0], 12.5);

        CRoute empty;
        EXPECT_EQ(empty.GetShapePoints(count, &pts), 0);
        EXPECT_EQ(empty.GetArShapePoints(count, &pts), 0);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

namespace {

// Leg 0: steps of 50 m and 20 m; leg 1: steps of 60 m and 40 m (one link each, 10 m apart).
CRoute* ArRoute(RouteBuilder& b) {
    const double lengths[2][2] = {{50, 20}, {60, 40}};
    double north = 0.0;
    for (const auto& leg : lengths) {
        b.AddLeg();
        for (double len : leg) {
            b.AddStep();
            Metres pts;
            for (double d = 0.0; d <= len + 1e-9; d += 10.0) pts.push_back({0.0, north + d});
            north += len;
            b.AddLink(pts);
        }
    }
    return b.Finish();
}

// Total index of a step's last point (the steps are one link each).
int StepEnd(const CRoute& r, int leg, int step) {
    int first = 0, last = 0;
    r.CalcStepShapePointIndex(leg, step, first, last);
    return last - 2;
}

}  // namespace

TEST(WalkRouteQuery, ArStretchReachesTheEndOfTheNextLongStep) {
    RouteBuilder b;
    OwnedRoute r(ArRoute(b));
    int count = 0;
    r->GetShapeCount(count);
    struct Case {
        int leg, step, end;
    } cases[] = {
        {0, 0, StepEnd(*r, 1, 0)},  // the next step is 20 m: one further, into the next leg
        {0, 1, StepEnd(*r, 1, 0)},  // next leg's first step
        {1, 0, count - 1},           // the next step ends the route
        {1, 1, count - 1},           // in the last step
    };
    for (const Case& c : cases) {
        _Route_ShapeID_t id{0, 0, c.leg, c.step, 0, 2, 0};
        int idx = -9;
        EXPECT_EQ(r->GetArRouteEndShapeIdx(id, idx), 1);
        EXPECT_EQ(idx, c.end) << c.leg << "/" << c.step;
        int start = -9, first = 0, last = 0;
        EXPECT_EQ(r->GetArRouteStartShapeIdx(id, start), 1);
        r->CalcStepShapePointIndex(c.leg, c.step, first, last);
        EXPECT_EQ(start, first - 1);
    }
    _Route_ShapeID_t id{0, 0, 0, 0, 0, 0, 0}, end{};
    int idx = 0;
    EXPECT_EQ(r->GetArRouteEndShapeIdxAndShapeID(id, idx, end), 1);
    EXPECT_EQ(idx, StepEnd(*r, 0, 1));
    EXPECT_EQ(end.stepIdx, 1);
    EXPECT_EQ(end.isLast, 0);
    _Route_ShapeID_t other{2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(r->GetArRouteEndShapeIdx(other, idx), 0);
}

TEST(WalkRouteQuery, IndoorStretchAndFirstPoint) {
    RouteBuilder b;
    Metres twelve, five;
    for (int i = 0; i < 12; ++i) twelve.push_back({-100.0 + i, 0.0});
    for (int i = 0; i < 5; ++i) five.push_back({-88.0 + i, 0.0});
    b.AddIndoorRoute({twelve, five, {{-83, 0}, {-82, 0}}}, {"F1", "F2", "F1"});
    b.AddLeg()->m_linkedPrev = 0;
    b.AddStep();
    b.AddLink({{0, 0}, {0, 50}});
    OwnedRoute r(b.Finish());

    _Route_ShapeID_t id{1, 0, 0, 1, 0, 2, 0};
    int start = -1, end = -1;
    EXPECT_EQ(r->GetArRouteStartShapeIdx(id, start), 1);
    EXPECT_EQ(start, 12);
    EXPECT_EQ(r->GetArRouteEndShapeIdx(id, end), 0);
    EXPECT_EQ(end, 16);
    int total = -1;
    EXPECT_EQ(r->GetCurRouteTotalShapeIdx(id, total), 1);
    EXPECT_EQ(total, 14);
    EXPECT_EQ(r->IndoorRouteShapeIDIsLast(_Route_ShapeID_t{1, 0, 0, 2, 0, 1, 0}), 1);
    EXPECT_EQ(r->IndoorRouteShapeIDIsValid(_Route_ShapeID_t{1, 0, 0, 1, 0, 5, 0}), 0);

    _Route_ShapeID_t first{};
    _NE_Pos_t pos{};
    EXPECT_EQ(r->GetFirstShape2(first, pos), 1);
    EXPECT_EQ(first.routeKind, 1);
    EXPECT_EQ(first.routeIdx, 0);
    EXPECT_TRUE(SamePos(pos, b.At(-100, 0)));
    EXPECT_EQ(r->GetFirstStepShapeCounts(), 12);
    EXPECT_EQ(r->GetIndoorLastShape(0, pos), 1);
    EXPECT_TRUE(SamePos(pos, b.At(-82, 0)));
    EXPECT_EQ(r->GetIndoorFirstShape(1, pos), 0);
    EXPECT_EQ(pos.x, 0.0);

    (*r)[0]->m_linkedPrev = -1;
    EXPECT_EQ(r->GetFirstShape2(first, pos), 1);
    EXPECT_EQ(first.routeKind, 0);
    EXPECT_TRUE(SamePos(pos, b.At(0, 0)));
    EXPECT_EQ(r->GetFirstStepShapeCounts(), 2);

    long live = CVMem::LiveBlocks();
    unsigned count = 0;
    _NE_Pos_t* pts = nullptr;
    ASSERT_EQ(r->GetIndoorShapePoints(count, &pts), 1);
    EXPECT_EQ(count, 19u);
    EXPECT_TRUE(SamePos(pts[12], b.At(-88, 0)));
    NFree(pts);
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

TEST(WalkRouteQuery, IndoorFloorsPoisAndDestination) {
    RouteBuilder b;
    Metres twelve, five;
    for (int i = 0; i < 12; ++i) twelve.push_back({-100.0 + i, 0.0});
    for (int i = 0; i < 5; ++i) five.push_back({-88.0 + i, 0.0});
    CIndoorRoute* indoor = b.AddIndoorRoute({twelve, five, {{-83, 0}, {-82, 0}}}, {"F1", "F2", "F1"});
    CIndoorPoi poi;
    poi.m_type = 3;
    poi.m_pos = b.At(-90, 0);
    std::strcpy(poi.m_name, "lift");
    indoor->GetLeg(0)->GetStep(1)->GetIndoorAllPoi().Add(poi);
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {0, 50}});
    OwnedRoute r(b.Finish());

    _RouteID_t rid{7, 7};
    int start = 0, end = 0;
    r->GetIndoorPointIndexByFloor(CVString("B-1001"), CVString("F2"), rid, start, end);
    EXPECT_EQ(start, 12);
    EXPECT_EQ(end, 17);
    EXPECT_EQ(rid.routeKind, 1);
    r->GetIndoorPointIndexByFloor(CVString("B-1001"), CVString("F9"), rid, start, end);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(rid.routeKind, 1);
    EXPECT_EQ(rid.routeIdx, 0);
    r->GetIndoorPointIndexByFloor(CVString("B-2"), CVString("F2"), rid, start, end);
    EXPECT_EQ(rid.routeKind, 0);

    _NE_GPS_Result_t fix{};
    std::strcpy(fix.fix.floor, "F1");
    CVArray<CIndoorStep*> steps;
    EXPECT_EQ(r->GetNextBatchIndoorStepByGPS(_Route_ShapeID_t{}, fix, steps), 1);
    ASSERT_EQ(steps.GetSize(), 2);
    EXPECT_EQ(steps[0], indoor->GetLeg(0)->GetStep(0));
    EXPECT_EQ(steps[1], indoor->GetLeg(0)->GetStep(2));
    std::strcpy(fix.fix.floor, "F3");
    EXPECT_EQ(r->GetNextBatchIndoorStepByGPS(_Route_ShapeID_t{}, fix, steps), 1);
    EXPECT_EQ(steps.GetSize(), 0);

    CVArray<_NE_IndoorPoi_t> pois;
    r->GetIndoorAllPoi(pois);
    ASSERT_EQ(pois.GetSize(), 1);
    EXPECT_EQ(pois[0].type, 3);
    EXPECT_STREQ(pois[0].floorId, "F2");
    EXPECT_STREQ(pois[0].buildingId, "B-1001");
    EXPECT_STREQ(pois[0].name, "lift");
    r->GetIndoorPoi(CVString("B-1001"), CVString("F1"), pois);
    EXPECT_EQ(pois.GetSize(), 0);
    r->GetIndoorPoi(CVString("B-1001"), CVString("F2"), pois);
    EXPECT_EQ(pois.GetSize(), 1);

    CVString floor("x");
    r->GetIndoorDestFloorId(-1, floor);
    EXPECT_EQ(floor.GetLength(), 0);
    r->GetIndoorDestFloorId(0, floor);
    EXPECT_TRUE(floor == "F1");

    CVString voice("x");
    EXPECT_EQ(r->GetDestIndoorVoiceForBuildInfo(voice), 0);
    EXPECT_EQ(voice.GetLength(), 0);
    _NE_RouteNode_t dest{};
    NE_CopyWideText(dest.buildingVoice, 100, reinterpret_cast<const unsigned short*>(u"north hall"));
    r->SetDestNode(dest);
    EXPECT_EQ(r->GetDestIndoorVoiceForBuildInfo(voice), 1);
    EXPECT_TRUE(voice == CVString(u"north hall"));

    unsigned n = 0;
    EXPECT_EQ(r->GetIndoorRouteInfoItemCnt(0, n), 1);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(r->GetIndoorRouteInfoItemCnt(4, n), 1);  // the indoor route count
    indoor->GetLeg(0)->GetStep(1)->m_distance = 15;
    indoor->GetLeg(0)->GetStep(1)->m_addDist = 40;
    _RP_RouteInfoItem_t item;
    std::memset(&item, 0x5a, sizeof item);
    EXPECT_EQ(r->GetIndoorRouteInfoItemByIdx(0, 1, item), 1);
    EXPECT_EQ(item.addDist, 40);
    EXPECT_EQ(item.length, 15);
    EXPECT_EQ(item.guideType, 0);
    EXPECT_EQ(r->GetIndoorRouteInfoItemByIdx(0, 3, item), 2);

    const CIndoorStep* step = nullptr;
    EXPECT_EQ(r->GetIndoorStepByID(_Route_StepID_t{1, 0, 0, 2, 1}, &step), 1);
    EXPECT_EQ(step, indoor->GetLeg(0)->GetStep(2));
    EXPECT_EQ(r->GetIndoorStepByID(_Route_StepID_t{1, 0, 0, 3, 1}, &step), 2);
}

TEST(WalkRouteQuery, RouteInfoItems) {
    RouteBuilder b;
    _NE_RouteNode_t start{};
    start.pos = b.At(-3, -4);
    b.Route().SetStartNode(start);
    b.AddLeg();
    b.AddStep(0);
    b.AddLink({{0, 0}, {0, 30}});
    b.AddLink({{0, 30}, {0, 60}});
    b.AddStep(3);
    CRPLink* named = b.AddLink({{0, 60}, {40, 60}});
    b.AddLink({{40, 60}, {40, 100}});
    b.AddLeg();
    CRouteStep* unnamed = b.AddStep(2);
    b.AddLink({{40, 100}, {90, 100}});
    std::u16string name70(70, u'a');
    named->m_name = CVString(name70.c_str());
    unnamed->m_spathStatus = 1;
    unnamed->GetLink(0)->m_name = CVString("High Street");
    OwnedRoute r(b.Finish());

    unsigned n = 0;
    EXPECT_EQ(r->GetRouteInfoItemCnt(n), 1);
    EXPECT_EQ(n, 3u);

    _RP_RouteInfoItem_t item;
    ASSERT_EQ(r->GetRouteInfoItemByIdx(0, item), 1);
    EXPECT_EQ(item.guideType, 2);
    EXPECT_EQ(item.turnKind, 1);
    EXPECT_TRUE(SamePos(item.pos, start.pos));
    EXPECT_EQ(item.shapeIdx, 0);
    const CRouteStep* s0 = (*r)[0]->GetStep(0);
    _NE_Pos_t lt{s0->m_mbr.left, s0->m_mbr.top}, rb{s0->m_mbr.right, s0->m_mbr.bottom};
    CoordSysChange_LL2MCEx(lt);
    CoordSysChange_LL2MCEx(rb);
    EXPECT_EQ(item.mbr.left, lt.x);
    EXPECT_EQ(item.mbr.top, lt.y);
    EXPECT_EQ(item.mbr.right, rb.x);
    EXPECT_EQ(item.mbr.bottom, rb.y);
    EXPECT_EQ(item.length, static_cast<int>(s0->GetLength()));

    // Item 1: at the last point of step 0's maneuver link (link 1), total index 3.
    ASSERT_EQ(r->GetRouteInfoItemByIdx(1, item), 1);
    EXPECT_EQ(item.guideType, 1);
    EXPECT_EQ(item.turnKind, 0);
    EXPECT_TRUE(SamePos(item.pos, b.At(0, 60)));
    EXPECT_EQ(item.shapeIdx, 3);
    EXPECT_EQ(item.addDist, static_cast<int>((*r)[0]->GetStep(1)->GetAddDist()));
    int units = 0;
    while (units < 64 && item.roadName[units]) ++units;
    EXPECT_EQ(units, 63);

    // Item 2 starts the second leg: the way-point guide of step 1; no name on a special path.
    ASSERT_EQ(r->GetRouteInfoItemByIdx(2, item), 1);
    EXPECT_EQ(item.guideType, 4);
    EXPECT_EQ(item.turnKind, 3);
    EXPECT_EQ(item.shapeIdx, 7);
    EXPECT_EQ(item.roadName[0], 0);

    std::memset(&item, 0x5a, sizeof item);
    EXPECT_EQ(r->GetRouteInfoItemByIdx(3, item), 2);
    _RP_RouteInfoItem_t zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&item, &zero, sizeof item), 0);

    // Read in one walk: the items answered 1 for, in order, byte for byte.
    auto oneWalk = [&r](size_t& read) {
        unsigned count = 0;
        r->GetRouteInfoItemCnt(count);
        std::vector<_RP_RouteInfoItem_t> want;
        for (unsigned i = 0; i < count; ++i) {
            _RP_RouteInfoItem_t it;
            if (r->GetRouteInfoItemByIdx(i, it) == 1) want.push_back(it);
        }
        CVArray<_RP_RouteInfoItem_t> got;
        EXPECT_EQ(1, r->GetRouteInfoItems(got));
        read = static_cast<size_t>(got.GetSize());
        ASSERT_EQ(want.size(), read);
        for (size_t i = 0; i < read; ++i) {
            EXPECT_EQ(0, std::memcmp(&want[i], &got[static_cast<int>(i)], sizeof want[i])) << "item " << i;
        }
    };
    size_t read = 0;
    oneWalk(read);
    EXPECT_EQ(3u, read);

    // A maneuver guide naming a link its step does not have.
    (*r)[0]->GetStep(0)->GetCrossGuide()->m_guide.linkIdx = 5;
    EXPECT_EQ(r->GetRouteInfoItemByIdx(1, item), 2);
    oneWalk(read);
    EXPECT_EQ(2u, read);
}

TEST(WalkRouteQuery, RoadNamesAreCutOnACodePointBoundary) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {0, 30}});
    b.AddStep();
    CRPLink* link = b.AddLink({{0, 30}, {0, 60}});
    // 62 units, then a pair that would be split at 63.
    std::u16string name(62, u'b');
    name += u"\U0001F600";
    name += u"cc";
    link->m_name = CVString(name.c_str());
    OwnedRoute r(b.Finish());
    _RP_RouteInfoItem_t item;
    ASSERT_EQ(r->GetRouteInfoItemByIdx(1, item), 1);
    EXPECT_EQ(item.roadName[61], u'b');
    EXPECT_EQ(item.roadName[62], 0);
}

TEST(WalkRouteQuery, DoorsBetweenLegsAndIndoorRoutes) {
    RouteBuilder b;
    CRouteLeg* first = b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {0, 50}});
    CRouteLeg* last = b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 50}, {0, 90}});
    _NE_ConnectedPoi_t lift{};
    lift.type = 0x1000 | 5;  // not a door, though its value says "start"
    lift.value = 1;
    _NE_ConnectedPoi_t startDoor{};
    startDoor.type = kConnectedPoiDoor;
    startDoor.value = kDoorAtStart;
    std::strcpy(startDoor.floorId, "F1");
    first->m_connectedPois.Add(lift);
    first->m_connectedPois.Add(startDoor);
    OwnedRoute r(b.Finish());

    EXPECT_EQ(r->StartIsIndoorDoor(), 1);
    EXPECT_EQ(r->DestIsIndoorDoor(), 0);
    _NE_ConnectedPoi_t got{};
    got.value = 42;
    EXPECT_EQ(r->GetDestIndoorConnnetedPoi(got), 0);
    EXPECT_EQ(got.value, 42);  // untouched
    EXPECT_EQ(r->GetStartIndoorConnnetedPoi(got), 1);
    EXPECT_STREQ(got.floorId, "F1");

    _NE_ConnectedPoi_t destDoor = startDoor;
    destDoor.value = kDoorAtDest;
    std::strcpy(destDoor.floorId, "B2");
    last->m_connectedPois.Add(destDoor);
    EXPECT_EQ(r->DestIsIndoorDoor(), 1);
    EXPECT_EQ(r->GetDestIndoorConnnetedPoi(got), 1);
    EXPECT_STREQ(got.floorId, "B2");

    CVArray<_NE_ConnectedPoi_t> all;
    all.Add(lift);
    r->GetConnectedPois(all);
    ASSERT_EQ(all.GetSize(), 3);
    EXPECT_EQ(all[0].type, lift.type);
    EXPECT_EQ(all[2].value, kDoorAtDest);

    // A first leg without steps has no start door.
    first->Clear();
    EXPECT_EQ(r->StartIsIndoorDoor(), 0);
    EXPECT_EQ(first->m_connectedPois.GetSize(), 2);  // Clear keeps them
}
