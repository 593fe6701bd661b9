#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "sign_support.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using signtest::Guided;
using signtest::Progress;
using signtest::SignWalk;
using signtest::StepSpec;
using signtest::Utf8;

namespace {

using signtest::Span;

CRGSignAction* Sign(CRGSignActionWriter* w, int i) { return static_cast<CRGSignAction*>((*w->GetQueue())[i]); }

// The distance text the sign's own builder gives for d metres to its point.
std::string WantDistText(const CRGSignAction& a, int d) {
    CVString want;
    CRGRanges ranges;
    if (a.IsInsertDirectFlag())
        CRGSignActionWriter::BuildDirectGuideDistText(d, want, ranges);
    else if (a.IsDest())
        CRGSignActionWriter::BuildDestGuideDistText(d, want, ranges);
    else
        CRGSignActionWriter::BuildTurnGuideDistText(d, want, ranges);
    return Utf8(want);
}

// The queued simple-map sign that is no go-along sign and has this GP distance.
CRGSignAction* FindSign(CRGSignActionWriter* w, int gp) {
    for (int i = 0; i < w->GetQueue()->GetCount(); ++i) {
        CRGSignAction* a = Sign(w, i);
        if (a->GetSignKind() == RG_SignKind_SimpleMap && !a->IsInsertDirectFlag() && a->GetGPAddDist() == gp) return a;
    }
    return nullptr;
}

void Free(CRGActionQueue& q) {
    for (int i = 0; i < q.GetCount(); ++i) NDelete(q[i]);
    q.RemoveAll();
}

CRGSignAction* P(CRGActionQueue& q, int i) { return static_cast<CRGSignAction*>(q[i]); }

void AddSite(walkroute::RouteBuilder& b, int linkIdx, int offset, const char16_t* name) {
    CGuideInfo* g = b.AddGuide(kGuideConstruction, linkIdx, offset);
    for (int i = 0; name[i] != 0 && i < 31; ++i) g->m_guide.poi.name[i] = name[i];
}

}  // namespace

TEST(SignWriterWalk, WindowsOfCrossingsGoAlongStartAndDestination) {
    // Start, crossings at 100 and 400 m, destination at 600 m (limit 570).
    Guided g(
        signtest::StraightRoute({StepSpec{100, 3, u"甲路"}, StepSpec{300, 6, u"乙路"}, StepSpec{200, 1, u"丙路"}}));
    SignWalk w(g);
    ASSERT_EQ(570, w.writer->GetDestActionAddDist());
    w.Walk(0, 600);
    const std::vector<Span> expected = {
        {1, 0, 15, 0, 15, "到达甲路向北出发"},         // start: 15 m, anchored at its end (ends past it)
        {2, 1, 100, 16, 50, "沿甲路直行80米"},         // go-along from 16 m to 50 m before the crossing
        {4, 0, 100, 50, 100, "50米后路口右转到乙路"},  // crossing over its last 50 m
        {2, 1, 400, 100, 350, "沿乙路直行300米"},      // 300 m after the crossing: 250 m go-along
        {7, 0, 400, 350, 400, "50米后路口左转到丙路"},
        {2, 1, 600, 400, 570, "沿丙路直行200米"},    // up to the destination limit
        {33, 0, 600, 571, 600, "25米后到达目的地"},  // from the limit on (start timing 0)
    };
    std::vector<Span> got = w.Spans();
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].maneuver, got[i].maneuver);  // right turn 4, left turn 7
        EXPECT_EQ(expected[i].goAlong, got[i].goAlong);
        EXPECT_EQ(expected[i].gp, got[i].gp);
        EXPECT_EQ(expected[i].first, got[i].first);
        EXPECT_EQ(expected[i].last, got[i].last);
        EXPECT_EQ(expected[i].text, got[i].text);
    }
}

TEST(SignWriterWalk, GoAlongAndFirstSignStartsByDistance) {
    struct Case {
        const char* name;
        std::vector<StepSpec> steps;
        int gp;         // GP distance of the checked crossing sign
        int addDist;    // where its window starts
        bool goAlong;   // whether a go-along sign precedes it
        int startStop;  // the start sign's stop timing
    };
    const std::vector<Case> cases = {
        {"50 m after a crossing: no go-along", {{100}, {50}, {200}}, 150, 100, false, -15},
        {"51 m after a crossing: go-along", {{100}, {51}, {200}}, 151, 101, true, -15},
        {"first crossing at 60 m starts at 11 m", {{60}, {200}}, 60, 11, false, -10},
        {"first crossing at 61 m starts at 16 m", {{61}, {200}}, 61, 16, false, -10},
        {"next point at 70 m: start sign of 10 m", {{70}, {200}}, 70, 20, true, -10},
        {"next point at 200 m: start sign of 15 m", {{200}, {200}}, 200, 150, true, -15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guided g(signtest::StraightRoute(c.steps));
        SignWalk w(g);
        w.Walk(0, 0);  // the start's sign and the next one are made at once
        const CRGSignAction* start = Sign(w.writer, 0);
        EXPECT_EQ(1, start->GetManeuverKind());
        EXPECT_EQ(c.startStop, start->GetStopTiming());
        EXPECT_EQ(-c.startStop, start->GetGPAddDist());
        w.Walk(1, c.gp);
        const CRGSignAction* sign = FindSign(w.writer, c.gp);
        ASSERT_NE(nullptr, sign);
        EXPECT_EQ(c.addDist, sign->GetAddDist());
        bool goAlong = false;
        for (int i = 0; i < w.writer->GetQueue()->GetCount(); ++i) {
            if (Sign(w.writer, i)->IsInsertDirectFlag() && Sign(w.writer, i)->GetGPAddDist() == c.gp) goAlong = true;
        }
        EXPECT_EQ(c.goAlong, goAlong);
    }
}

TEST(SignWriterWalk, StatesGoDueThenUpdatedThenEnded) {
    Guided g(signtest::StraightRoute({StepSpec{100}, StepSpec{100}}));
    SignWalk w(g);
    w.Walk(0, 0);
    EXPECT_EQ(RG_ActionState_Due, Sign(w.writer, 0)->GetActionState());
    w.Walk(1, 1);
    EXPECT_EQ(RG_ActionState_Updated, Sign(w.writer, 0)->GetActionState());
    w.Walk(2, 16);
    // Past its 15 m window the start's sign ends.
    EXPECT_EQ(RG_ActionState_Ended, Sign(w.writer, 0)->GetActionState());
    // An update more than 10 m beyond a crossing whose sign is still queued
    // marks the crossing passed.
    CRGGuidePoint cross;
    _RG_JourneyProgress_t at = Progress(*g.route, 110);
    w.writer->UpdateAction(&at);
    ASSERT_EQ(1, w.walk.GuidePoints().GetGuidePointByAddDist(100, cross));
    EXPECT_EQ(0, cross.IsPassed());
    at = Progress(*g.route, 111);
    w.writer->UpdateAction(&at);
    w.walk.GuidePoints().GetGuidePointByAddDist(100, cross);
    EXPECT_EQ(1, cross.IsPassed());
    CRGAction* none = reinterpret_cast<CRGAction*>(1);
    EXPECT_EQ(2, w.writer->GetActiveAction(99, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(4, w.writer->GetActiveAction(0, nullptr));
    EXPECT_EQ(2, w.writer->UpdateAction(nullptr));
}

TEST(SignWriterWalk, ViaPOIShownFrom50mAhead) {
    walkroute::RouteBuilder b;
    b.AddLeg();
    signtest::AddSteps(b, {StepSpec{400, 3, u"甲路"}});
    AddSite(b, 0, 300, u"钟楼");
    signtest::AddSteps(b, {StepSpec{200, 1, u"乙路"}}, 400);
    Guided g(b.Finish());
    SignWalk w(g);
    w.Walk(0, 249);
    CRGSignAction* cross = FindSign(w.writer, 400);
    ASSERT_NE(nullptr, cross);
    ASSERT_EQ(1, cross->hasViaPOI());
    EXPECT_EQ(0, cross->isPassingPOI());  // 51 m ahead
    w.Walk(250, 250);
    EXPECT_EQ(1, cross->isPassingPOI());
    ASSERT_NE(nullptr, cross->GetPassingPOIGp());
    EXPECT_EQ(300, cross->GetPassingPOIGp()->GetAddDist());
    w.Walk(251, 299);
    EXPECT_EQ(1, cross->isPassingPOI());
    w.Walk(300, 300);
    EXPECT_EQ(0, cross->isPassingPOI());  // 0 m ahead
    // The go-along sign carries the site's text and distance.
    for (int i = 0; i < w.writer->GetQueue()->GetCount(); ++i) {
        CRGSignAction* a = Sign(w.writer, i);
        if (!a->IsInsertDirectFlag() || a->GetGPAddDist() != 400) continue;
        w.walk.PassAt(270);
        CVString text;
        CRGRanges ranges;
        a->GetViaPOIGuideText(text, ranges);
        EXPECT_EQ("30米后途经钟楼", Utf8(text));
    }
}

TEST(SignWriterWalk, IndoorSceneWithSupportMakesNoOutdoorSigns) {
    Guided g(signtest::StraightRoute({StepSpec{100}, StepSpec{100}}));
    SignWalk w(g);
    w.control.SupportIndoorNavi(1);
    w.control.SetNaviScene(NE_NaviScene_Indoor);
    w.Walk(0, 50);
    EXPECT_EQ(0, w.writer->GetQueue()->GetCount());
    w.control.SetNaviScene(NE_NaviScene_Outdoor);
    w.Walk(51, 51);
    EXPECT_GT(w.writer->GetQueue()->GetCount(), 0);
}

TEST(SignWriterRemain, RemainingTimeOfTheWalkersStepAndTheRest) {
    walkroute::RouteBuilder b;
    b.AddLeg();
    signtest::AddSteps(b, {StepSpec{100}, StepSpec{50}, StepSpec{40}});
    CRoute* route = b.Finish();
    const double times[3] = {80.0, 30.7, 20.2};
    for (int s = 0; s < 3; ++s) (*route)[0]->GetStep(static_cast<unsigned>(s))->m_passTime = times[s];
    Guided g(route);
    SignWalk w(g);
    w.Walk(0, 0);
    CRGSignAction* remain = nullptr;
    for (int i = 0; i < w.writer->GetQueue()->GetCount(); ++i) {
        if (Sign(w.writer, i)->GetSignKind() == RG_SignKind_RemainInfo) remain = Sign(w.writer, i);
    }
    ASSERT_NE(nullptr, remain);
    _RG_RemainInfo_t info{};
    remain->GetRemainInfo(info);
    EXPECT_EQ(190, info.remainDist);
    EXPECT_EQ(130, info.remainTime);

    struct Case {
        int v;
        int dist;
        int time;
    };
    // Forwards, then back, a step on, a step back and two steps on: the
    // answer never depends on the distance asked before.
    for (const Case& c : std::vector<Case>{{50, 140, 90},
                                           {100, 90, 50},
                                           {189, 1, 0},
                                           {190, 0, 0},
                                           {10, 180, 122},
                                           {120, 70, 38},
                                           {99, 91, 50},
                                           {150, 40, 20}}) {
        SCOPED_TRACE(c.v);
        _RG_JourneyProgress_t jp = Progress(*g.route, c.v);
        _RG_RemainInfo_t r{};
        w.writer->UpdateRemainDistAndTimeAction(&jp, remain, r);
        EXPECT_EQ(c.dist, r.remainDist);
        EXPECT_EQ(c.time, r.remainTime);
    }
}

// A writer moved to another route with as many steps answers for that
// route, whatever step of the route before it answered for last.
TEST(SignWriterRemain, RemainingTimeFollowsTheRouteTheWriterIsOn) {
    auto route = [](std::vector<int> lengths, std::vector<double> times) {
        walkroute::RouteBuilder b;
        b.AddLeg();
        std::vector<StepSpec> steps;
        for (int len : lengths) steps.push_back(StepSpec{len});
        signtest::AddSteps(b, steps);
        CRoute* r = b.Finish();
        for (size_t s = 0; s < times.size(); ++s) (*r)[0]->GetStep(static_cast<unsigned>(s))->m_passTime = times[s];
        return r;
    };
    Guided a(route({100, 50, 40}, {80.0, 30.7, 20.2}));
    Guided b(route({60, 90, 40}, {12.0, 45.5, 20.2}));
    signtest::Writer sw(a);
    CRGSignAction remain;
    struct Case {
        Guided* g;
        int v;
        int time;
    };
    for (const Case& c : std::vector<Case>{{&a, 50, 90}, {&b, 70, 60}, {&b, 80, 55}, {&a, 120, 38}, {&a, 30, 106}}) {
        SCOPED_TRACE(c.v);
        sw.w.SetRouteResult(c.g->route);
        _RG_JourneyProgress_t jp = Progress(*c.g->route, c.v);
        _RG_RemainInfo_t r{};
        sw.w.UpdateRemainDistAndTimeAction(&jp, &remain, r);
        EXPECT_EQ(190 - c.v, r.remainDist);
        EXPECT_EQ(c.time, r.remainTime);
    }
}

TEST(SignWriterHighlight, SitesAreHighlightedFromThePreviousOneTo30mPast) {
    walkroute::RouteBuilder b;
    b.AddLeg();
    signtest::AddSteps(b, {StepSpec{1000, 1, u"甲路"}});
    AddSite(b, 0, 300, u"塔");
    AddSite(b, 0, 800, u"桥");
    Guided g(b.Finish());
    SignWalk w(g);
    w.Walk(0, 900);
    std::vector<std::pair<int, int>> spans;
    for (const Span& s : w.Spans(RG_SignKind_HighlightPOI)) spans.emplace_back(s.first, s.last);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 330}, {330, 830}}), spans);
}

TEST(SignWriterHighlight, LongNameKeeps31UnitsOnACodePointBoundary) {
    Guided g(signtest::StraightRoute({StepSpec{100}}));
    signtest::Writer sw(g);
    CRGSignActionWriter& w = sw.w;
    struct Case {
        unsigned short unit30;  // the unit at index 30
        int kept;
    };
    for (const Case& c : std::vector<Case>{{u'塔', 31}, {0xD83D, 30}}) {
        _RG_GP_Info_t info{};
        info.kind = RG_GP_Construction;
        info.addDist = 50;
        for (int i = 0; i < 32; ++i) info.construction.name[i] = u'塔';  // no terminator
        info.construction.name[30] = c.unit30;
        info.construction.name[31] = 0xDE00;
        CRGGuidePoint cur, none;
        cur.SetGPInfo(g.route, info);
        _RG_JourneyProgress_t jp = Progress(*g.route, 0);
        w.MakeNormalHighLightPOIAction(&jp, &none, &cur, &none, w.GetQueue());
        CRGSignAction* a = Sign(&w, w.GetQueue()->GetCount() - 1);
        _NE_HighlightPOIInfo_t poi{};
        a->GetPOIInfo(poi);
        EXPECT_EQ(1, poi.valid);
        int n = 0;
        while (n < 32 && poi.name[n] != 0) ++n;
        EXPECT_EQ(c.kept, n);
    }
}

TEST(SignWriterShape, CrossShapeAroundTheGuidePoint) {
    // A crossing 12 m after the start: the picture starts at the route start.
    {
        Guided g(signtest::StraightRoute({StepSpec{12, 3, u"", 5}, StepSpec{100, 1, u"", 11}}));
        SignWalk w(g);
        w.Walk(0, 0);
        const CRGSignAction* cross = FindSign(w.writer, 12);
        ASSERT_NE(nullptr, cross);
        const _NE_CrossShape_t shape = cross->GetCrossShape();
        _NE_Pos_t first{};
        (*g.route)[0]->GetStep(0)->GetLink(0)->GetShapePointByIdx(0, first);
        EXPECT_EQ(first.x, shape.points[0].x);
        EXPECT_EQ(first.y, shape.points[0].y);
        EXPECT_EQ(0.0, shape.scale);
        _NE_ParagraphShapeIndex_t index{};
        cross->GetParagraphShapeIndex(index);
        EXPECT_EQ(1, index.startShapeIdx);
        EXPECT_GT(index.endShapeIdx, index.startShapeIdx);
        EXPECT_GT(shape.pointCount, 5u);
    }
    // More than 98 points between the ends: exactly 100, the end point dropped.
    {
        Guided g(signtest::StraightRoute({StepSpec{100, 3, u"", 201}, StepSpec{100, 1, u"", 201}}));
        SignWalk w(g);
        w.Walk(0, 0);
        const CRGSignAction* cross = FindSign(w.writer, 100);
        ASSERT_NE(nullptr, cross);
        EXPECT_EQ(100u, cross->CrossShape().PointCount());
    }
    // Unverified data is marked; a way point gets its one-point picture.
    {
        walkroute::RouteBuilder b;
        b.AddLeg();
        b.AddStep(3);
        b.AddLink({{0, 0}, {0, 100}}, 0x40)->m_length = 100;
        b.AddStep(1);
        b.AddLink({{0, 100}, {0, 200}})->m_length = 100;
        Guided g(b.Finish());
        SignWalk w(g);
        w.Walk(0, 0);
        EXPECT_EQ(1, FindSign(w.writer, 100)->CrossShape().UnverifiedData());
    }
}

// A writer builds each picture after others (taking over the lengths it
// measured on shared points); one made for the single point builds it alone.
// Both give the same bits, in every order the points are asked in.
TEST(SignWriterShape, PicturesBuiltAfterOthersEqualPicturesBuiltAlone) {
    using Pts = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        std::vector<Pts> links;  // one step each
    };
    // Zigzag links of uneven segments, so a length taken for the wrong pair
    // moves the picture's ends.
    auto zigzag = [](int steps, int perLink, bool repeatPoint) {
        std::vector<Pts> links;
        double north = 0;
        for (int s = 0; s < steps; ++s) {
            Pts pts{{0, north}};
            for (int i = 1; i < perLink; ++i) {
                north += 3 + (s * 7 + i * 5) % 11;
                pts.emplace_back(i % 2 ? 4.0 + s % 3 : 0.0, north);
                if (repeatPoint && i == 1) pts.push_back(pts.back());
            }
            pts.back().first = 0;
            links.push_back(pts);
        }
        return links;
    };
    // Back and forth over the same stretch: a pair of points comes again
    // further along the route, and so do the pictures around it.
    std::vector<Pts> backAndForth;
    for (int s = 0; s < 12; ++s) {
        if (s % 2 == 0)
            backAndForth.push_back({{0, 0}, {3, 9}, {0, 25}});
        else
            backAndForth.push_back({{0, 25}, {3, 9}, {0, 0}});
    }
    const Case cases[] = {
        {"two-point links", zigzag(14, 2, false)},
        {"links of five points", zigzag(14, 5, false)},
        {"a point repeated inside each link", zigzag(14, 4, true)},
        {"back and forth", backAndForth},
    };
    enum class Order { Forward, Backward, EveryOtherThenRest };
    auto sameBits = [](const _NE_Pos_t& a, const _NE_Pos_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Case& c : cases) {
        walkroute::RouteBuilder b;
        b.AddLeg();
        for (size_t s = 0; s < c.links.size(); ++s) {
            b.AddStep(s % 2 ? 3 : 6);
            b.AddLink(c.links[s]);
        }
        Guided g(b.Finish());
        std::vector<CRGGuidePoint> points;
        _RG_GP_Kind_t kinds = RG_GP_Cross | RG_GP_Dest;
        CRGGuidePoint gp;
        for (int r = g.gps.GetFirstGuidePoint(&kinds, gp); r == 1 || r == 6;) {
            if (gp.IsCross()) points.push_back(gp);
            if (r == 6) break;
            _Route_GuideID_t id{};
            gp.GetID(id);
            r = g.gps.GetNextGuidePoint(&kinds, id, gp);
        }
        ASSERT_GE(points.size(), 8u) << c.name;
        for (Order order : {Order::Forward, Order::Backward, Order::EveryOtherThenRest}) {
            SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(static_cast<int>(order)));
            std::vector<size_t> at;
            for (size_t i = 0; i < points.size(); ++i) at.push_back(i);
            if (order == Order::Backward) std::reverse(at.begin(), at.end());
            if (order == Order::EveryOtherThenRest) {
                std::stable_partition(at.begin(), at.end(), [](size_t i) { return i % 2 == 0; });
            }
            signtest::Writer after(g);
            for (size_t i : at) {
                signtest::Writer alone(g);
                _NE_CrossShape_t want{}, got{};
                _NE_ParagraphShapeIndex_t wantIndex{}, gotIndex{};
                const int wantResult = alone.w.BuildCrossShape(points[i], want, wantIndex);
                ASSERT_EQ(wantResult, after.w.BuildCrossShape(points[i], got, gotIndex)) << "point " << i;
                ASSERT_EQ(want.pointCount, got.pointCount) << "point " << i;
                for (unsigned k = 0; k < want.pointCount; ++k)
                    EXPECT_TRUE(sameBits(want.points[k], got.points[k])) << "point " << i << " shape point " << k;
                EXPECT_EQ(want.unverifiedData, got.unverifiedData);
                EXPECT_EQ(wantIndex.startShapeIdx, gotIndex.startShapeIdx) << "point " << i;
                EXPECT_EQ(wantIndex.endShapeIdx, gotIndex.endShapeIdx) << "point " << i;
                EXPECT_TRUE(sameBits(wantIndex.startPos, gotIndex.startPos) &&
                            sameBits(wantIndex.endPos, gotIndex.endPos))
                    << "point " << i;
            }
        }
    }
}

TEST(SignWriterShape, IndoorStepOf150PointsGives100AndTheFullIndex) {
    walkroute::RouteBuilder b;
    b.AddLeg();
    signtest::AddSteps(b, {StepSpec{100}});
    std::vector<std::pair<double, double>> pts, two = {{0, 0}, {0, 5}};
    for (int i = 0; i < 150; ++i) pts.emplace_back(0.0, i * 0.2);
    b.AddIndoorRoute({two, pts}, {"F1", "F1"});
    Guided g(b.Finish(), 1);
    signtest::Writer sw(g);
    CRGSignActionWriter& w = sw.w;
    ASSERT_EQ(3u, g.gps.GetIndoorGPCount(0));
    CRGGuidePoint gp;
    ASSERT_EQ(1, g.gps.GetIndoorGP(0, 2, gp));
    _NE_CrossShape_t shape{};
    _NE_ParagraphShapeIndex_t index{};
    ASSERT_EQ(1, w.BuildIndoorCrossShape(gp, shape, index));
    EXPECT_EQ(100u, shape.pointCount);
    EXPECT_EQ(2, index.startShapeIdx);
    EXPECT_EQ(2 + 149, index.endShapeIdx);
    EXPECT_EQ(1, index.routeId.routeKind);
}

TEST(SignWriterParagraphs, OutdoorParagraphsWithGoAlongLengthsAndDistances) {
    Guided g(
        signtest::StraightRoute({StepSpec{100, 3, u"甲路"}, StepSpec{300, 6, u"乙路"}, StepSpec{200, 1, u"丙路"}}));
    CRGActionQueue q;
    signtest::Writer(g).Paragraphs(q);
    struct Row {
        int inserted, addDist, gp, length, shown;
        const char* dist;
    };
    const std::vector<Row> expected = {
        {0, 0, 15, 16, 15, ""},          {1, 16, 100, 34, 16, "80米"},    {0, 50, 100, 50, 50, "50米后"},
        {1, 100, 400, 250, 50, "300米"}, {0, 350, 400, 50, 50, "50米后"}, {1, 400, 600, 170, 50, "200米"},
        {0, 570, 600, 0, 30, "30米后"},
    };
    ASSERT_EQ(static_cast<int>(expected.size()), q.GetCount());
    for (int i = 0; i < q.GetCount(); ++i) {
        SCOPED_TRACE(i);
        CRGSignAction* a = P(q, i);
        EXPECT_EQ(expected[i].inserted, a->IsInsertDirectFlag());
        EXPECT_EQ(expected[i].addDist, a->GetAddDist());
        EXPECT_EQ(expected[i].gp, a->GetGPAddDist());
        EXPECT_EQ(expected[i].length, a->GetActionLength());
        if (!a->IsInsertDirectFlag()) {
            EXPECT_EQ(expected[i].shown, a->GetDistFromVehicle());
        }
        if (i > 0) {
            EXPECT_EQ(expected[i].dist, Utf8(a->GuideDistText()));
        }
        _NE_ParagraphShapeIndex_t index{};
        a->GetParagraphShapeIndex(index);
        EXPECT_EQ(0, index.routeId.routeKind);
        if (a->IsInsertDirectFlag()) {
            CVArray<_NE_Pos_t> shape;
            a->GetShapePoints(shape);
            EXPECT_EQ(2, shape.GetSize());  // the step it starts in
            EXPECT_LT(index.startShapeIdx, index.endShapeIdx);
        } else if (a->CrossShape().PointCount() > 0) {
            EXPECT_GT(a->CrossShape().Points()[0].x, 1e6);  // Mercator times 100
        }
    }
    Free(q);
}

TEST(SignWriterParagraphs, CyclingFerryParagraphShowsAtMost130m) {
    for (int ferry : {203, 93}) {
        SCOPED_TRACE(ferry);
        walkroute::RouteBuilder b;
        b.AddLeg();
        signtest::AddSteps(b, {StepSpec{100, 3}, StepSpec{ferry, 3}, StepSpec{100, 1}});
        CRoute* route = b.Finish();
        (*route)[0]->GetStep(1)->GetCrossGuide()->m_guide.walkKind = 6;
        Guided g(route);
        CRGActionQueue q;
        signtest::Writer(g, NE_NaviType_Cycle).Paragraphs(q);
        CRGSignAction* a = nullptr;
        for (int i = 0; i < q.GetCount(); ++i) {
            if (P(q, i)->GetGPAddDist() == 100 + ferry) a = P(q, i);
        }
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(103, a->GetAddDist());
        EXPECT_EQ(ferry == 203 ? 130 : 90, a->GetDistFromVehicle());
        EXPECT_EQ(ferry == 203 ? "130米后" : "90米后", Utf8(a->GuideDistText()));
        Free(q);
    }
}

TEST(SignWriterParagraphs, At300GuidePointsTheWalkStops) {
    std::vector<StepSpec> steps(302, StepSpec{20, 3});
    Guided g(signtest::StraightRoute(steps));
    CRGActionQueue q;
    signtest::Writer(g).Paragraphs(q);
    EXPECT_EQ(300, q.GetCount());
    EXPECT_EQ(0, P(q, q.GetCount() - 1)->GetActionLength());
    Free(q);
}

TEST(SignWriterParagraphs, GuidePointsBuiltInBatchesGiveEachParagraphOnce) {
    auto build = [](int maxCount) {
        walkroute::RouteBuilder b;
        b.AddLeg();
        signtest::AddSteps(b, {StepSpec{400, 3}});
        AddSite(b, 0, 200, u"塔");
        signtest::AddSteps(b, {StepSpec{400, 3}}, 400);
        AddSite(b, 0, 200, u"桥");
        signtest::AddSteps(b, {StepSpec{400, 1}}, 800);
        return new Guided(b.Finish(), 0, maxCount, RG_GP_RemoveMode_NoLimit);
    };
    std::vector<std::vector<int>> rows[2];
    int i = 0;
    for (int maxCount : {400, 1}) {
        Guided* g = build(maxCount);
        CRGActionQueue q;
        signtest::Writer(*g).Paragraphs(q);
        for (int k = 0; k < q.GetCount(); ++k)
            rows[i].push_back({P(q, k)->GetAddDist(), P(q, k)->GetGPAddDist(), P(q, k)->IsInsertDirectFlag()});
        Free(q);
        delete g;
        ++i;
    }
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(7u, rows[0].size());  // start, two go-along + crossing pairs, go-along + destination
}

namespace {

// One outdoor leg between two buildings: indoor route 0 before, 1 after.
CRoute* TwoBuildings() {
    walkroute::RouteBuilder b;
    b.AddLeg();
    signtest::AddSteps(b, {StepSpec{100, 3}, StepSpec{100, 1}});
    CIndoorRoute* first = b.AddIndoorRoute({{{0, -30}, {0, -10}}, {{0, -10}, {0, 0}}}, {"F1", "F1"}, "B-1");
    CIndoorRoute* second = b.AddIndoorRoute({{{0, 200}, {0, 230}}, {{0, 230}, {0, 270}}}, {"B2", "F3"}, "B-2");
    for (CIndoorRoute* r : {first, second}) {
        CIndoorLeg* leg = r->GetLeg(0);
        unsigned at = 0;
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            CIndoorStep* step = leg->GetStep(s);
            step->m_addDist = at;
            step->m_distance = s == 0 ? 30 : 40;
            step->m_duration = step->m_distance;
            at += step->m_distance;
        }
        CIndoorPoi lift;
        lift.SetType(1);
        leg->GetStep(0)->m_pois.Add(lift);
    }
    b.Route()[0]->m_linkedPrev = 0;
    b.Route()[0]->m_linkedNext = 1;
    return b.Finish();
}

}  // namespace

TEST(SignWriterParagraphs, IndoorOutdoorIndoorInWalkingOrder) {
    Guided g(TwoBuildings(), 1);
    signtest::Writer sw(g, NE_NaviType_Walk, 1);
    CRGActionQueue q;
    sw.Paragraphs(q);
    std::string order;
    for (int i = 0; i < q.GetCount(); ++i) {
        _RouteID_t id = P(q, i)->GetRouteId();
        char part = id.routeKind == 1 ? static_cast<char>('a' + id.routeIdx) : 'o';
        if (order.empty() || order.back() != part) order += part;
    }
    EXPECT_EQ("aob", order);
    // Indoor paragraphs: start (length 1), the lift crossing, the destination.
    std::vector<std::vector<int>> indoor;
    for (int i = 0; i < q.GetCount(); ++i) {
        CRGSignAction* a = P(q, i);
        if (a->GetRouteId().routeKind == 1 && a->GetRouteId().routeIdx == 0)
            indoor.push_back({a->GetManeuverKind(), a->GetAddDist(), a->GetGPAddDist(), a->GetActionLength()});
    }
    EXPECT_EQ((std::vector<std::vector<int>>{
                  {63, 0, 10, 1}, {indoor.size() > 1 ? indoor[1][0] : -1, 11, 30, 30}, {64, 30, 70, 40}}),
              indoor);
    Free(q);

    CRGActionQueue none;
    EXPECT_EQ(1, sw.w.MakeIndoorParagraphActions(&none, 2));
    EXPECT_EQ(0, none.GetCount());
}

TEST(SignWriterParagraphs, OutdoorOnlyWithoutIndoorParts) {
    Guided g(signtest::StraightRoute({StepSpec{100, 3}, StepSpec{100, 1}}));
    CRGActionQueue q;
    signtest::Writer(g, NE_NaviType_Walk, 1).Paragraphs(q);
    ASSERT_GT(q.GetCount(), 0);
    for (int i = 0; i < q.GetCount(); ++i) EXPECT_EQ(0, P(q, i)->GetRouteId().routeKind);
    Free(q);
}

TEST(SignWriterIndoor, DestinationBuildingShowsItsOwnSigns) {
    Guided g(TwoBuildings());
    walkguide::JourneyOptions options;
    options.indoorSupport = 1;
    options.scene = NE_NaviScene_Indoor;
    SignWalk w(g, NE_NaviType_Walk, options);
    ASSERT_EQ(1, w.started);
    w.walk.SetIndoorRoute(1);
    w.Walk(0, 0);
    ASSERT_GT(w.writer->GetQueue()->GetCount(), 0);
    bool floorRange = false;
    for (int i = 0; i < w.writer->GetQueue()->GetCount(); ++i) {
        CRGSignAction* a = Sign(w.writer, i);
        EXPECT_EQ(1, a->GetRouteId().routeIdx);
        if (a->GetSignKind() != RG_SignKind_SimpleMap) continue;
        char building[33] = {};
        a->GetBuildingId(building, 32);
        if (a->GetManeuverKind() != 63) {
            EXPECT_STREQ("B-2", building);  // the indoor start has no building
        }
        CVString text;
        CRGRanges ranges;
        a->GetGuideText(text, ranges);
        if (Utf8(text) == "目的地在F3层请乘直梯前往") {
            floorRange = ranges.GetSize() == 5 && ranges[1].enWordType == 7 && ranges[1].unWordCnt == 3;
        }
    }
    EXPECT_TRUE(floorRange);
    // The start building gets its signs when the walker is there, once.
    const int before = w.writer->GetQueue()->GetCount();
    w.walk.SetIndoorRoute(0);
    w.Walk(1, 1);
    const int after = w.writer->GetQueue()->GetCount();
    EXPECT_GT(after, before);
    w.Walk(2, 2);
    EXPECT_EQ(after, w.writer->GetQueue()->GetCount());
    // Each building got its own remain information, spanning its 70 m.
    std::vector<std::vector<int>> remains;
    for (int i = 0; i < after; ++i) {
        CRGSignAction* a = Sign(w.writer, i);
        if (a->GetSignKind() != RG_SignKind_RemainInfo) continue;
        remains.push_back({a->GetRouteId().routeKind, a->GetRouteId().routeIdx, a->GetGPAddDist()});
    }
    EXPECT_EQ((std::vector<std::vector<int>>{{1, 1, 70}, {1, 0, 70}}), remains);
}

TEST(SignWriterBadInput, RouteWithoutLinksMakesNothingAndLeaksNothing) {
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    {
        walkroute::RouteBuilder b;
        b.AddLeg();
        b.AddStep(1);
        Guided g(b.Finish());
        SignWalk w(g);
        w.Walk(0, 20);
        EXPECT_EQ(0, w.writer->GetQueue()->GetCount());
        CRGActionQueue q;
        w.writer->BuildParagraphActionQueue(&q);
        EXPECT_EQ(0, q.GetCount());
        _RG_JourneyProgress_t off{};
        EXPECT_EQ(1, w.writer->MakeAction(&off));
        EXPECT_EQ(1, w.writer->MakeAction(nullptr));
    }
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
}

TEST(SignWriterBadInput, UninitWithQueuedSignsFreesThem) {
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    {
        Guided g(signtest::StraightRoute({StepSpec{100, 3}, StepSpec{300, 6}, StepSpec{100, 1}}));
        SignWalk w(g);
        w.Walk(0, 200);
        EXPECT_GT(w.writer->GetQueue()->GetCount(), 0);
        w.control.Uninit();
        EXPECT_EQ(0, w.writer->GetQueue()->GetCount());
    }
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
}

namespace {

// The distinct signs of JSON lines, without the walker's distance.
std::set<std::string> SignStates(const std::string& lines) {
    std::set<std::string> out;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("\"remain\"") == std::string::npos) out.insert(line.substr(line.find(' ') + 1));
    }
    return out;
}

}  // namespace

TEST(SignWriterWalk, JsonLinesEqualGoldenFiles) {
    struct Case {
        const char* golden;
        _NE_NaviType_Enum type;
        std::function<CRoute*()> route;
    };
    const std::vector<Case> cases = {
        {"sign_walk_crossings", NE_NaviType_Walk,
         [] {
             return signtest::StraightRoute({StepSpec{100, 3, u"甲路"}, StepSpec{300, 6, u"乙路"},
                                             StepSpec{50, 3, u"丙路"}, StepSpec{200, 1, u"丁路"}});
         }},
        {"sign_walk_landmarks", NE_NaviType_Walk,
         [] {
             walkroute::RouteBuilder b;
             b.AddLeg();
             signtest::AddSteps(b, {StepSpec{400, 3, u"甲路"}});
             AddSite(b, 0, 300, u"钟楼");
             signtest::AddSteps(b, {StepSpec{600, 1, u"乙路"}}, 400);
             AddSite(b, 0, 400, u"桥");
             return b.Finish();
         }},
        {"sign_cycle_ferry", NE_NaviType_Cycle,
         [] {
             CRoute* r = signtest::StraightRoute({StepSpec{100, 3, u"甲路"}, StepSpec{203, 3, u"渡口"},
                                                  StepSpec{300, 6, u"乙路"}, StepSpec{100, 1, u"丙路"}});
             (*r)[0]->GetStep(1)->GetCrossGuide()->m_guide.walkKind = 6;
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        Guided g(c.route());
        SignWalk w(g, c.type);
        w.walk.WalkToEnd();
        EXPECT_EQ("", walkguide::CompareGolden(c.golden, w.walk.SignLines(), ".jsonl"));
        // Guide points built one at a time as the writer asks (the list grows
        // under the signs' via POIs) give the same signs; one that finds its
        // next guide point not built yet shows from the next update on.
        walkguide::JourneyOptions oneByOne;
        oneByOne.gpBatch = 1;
        SignWalk batched(g, c.type, oneByOne);
        batched.walk.WalkToEnd();
        EXPECT_EQ(SignStates(w.walk.SignLines()), SignStates(batched.walk.SignLines()));
    }
}

// Every queued sign's distance text is the one its distance gives after each
// pass, across the kilometre and the 20 m boundaries (texts are rebuilt only
// when their words change), and a text set from outside is rebuilt.
TEST(SignWriterWalk, DistanceTextsFollowEveryPass) {
    Guided g(signtest::StraightRoute({StepSpec{1200}, StepSpec{100}, StepSpec{100}}));
    SignWalk w(g);
    ASSERT_EQ(1, w.started);
    int checked = 0;
    bool overAKilometre = false;
    for (int v = 0; v <= 1290; v += 7) {
        w.walk.PassAt(v);
        for (int i = 0; i < w.writer->GetQueue()->GetCount(); ++i) {
            CRGSignAction* a = Sign(w.writer, i);
            if (a->GetSignKind() != RG_SignKind_SimpleMap) continue;
            const int d = a->GetGPAddDist() - v;
            EXPECT_EQ(WantDistText(*a, d), Utf8(a->GuideDistText())) << "at " << v << " m, sign to " << a->GetGPAddDist();
            ++checked;
            if (d > 1000) overAKilometre = true;
        }
        if (v == 301) {
            // A text set from outside is not kept past the next pass.
            for (int i = 0; i < w.writer->GetQueue()->GetCount(); ++i)
                Sign(w.writer, i)->SetGuideDistText(CVString("x"), CRGRanges());
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_TRUE(overAKilometre);
}

// Texts read only now and then (a sign's text may be left unread for many
// passes) still follow the last pass, and a turn sign within 20 m shows its
// text alone whether or not its distance text was read.
TEST(SignWriterWalk, DistanceTextsReadLateFollowTheLastPass) {
    Guided g(signtest::StraightRoute({StepSpec{1200}, StepSpec{100}, StepSpec{100}}));
    SignWalk w(g);
    ASSERT_EQ(1, w.started);
    int checked = 0, textAlone = 0, gap = 0, unread = 0;
    for (int v = 0; v <= 1290; v += 3) {
        w.walk.PassAt(v);
        for (int i = 0; i < w.writer->GetQueue()->GetCount(); ++i) {
            CRGSignAction* a = Sign(w.writer, i);
            if (a->GetSignKind() != RG_SignKind_SimpleMap || a->IsInsertDirectFlag() || a->IsDest()) continue;
            int m = 0;
            CNaviUtility::AdjustDist(a->GetGPAddDist() - v, &m);
            if (m <= 20) {
                EXPECT_EQ(1, a->GetGuideType()) << "at " << v << " m, sign to " << a->GetGPAddDist();
                ++textAlone;
            }
        }
        // Read at irregular passes, after 0 to 6 unread ones.
        if (++unread <= gap) continue;
        unread = 0;
        gap = (gap + 1) % 7;
        for (int i = 0; i < w.writer->GetQueue()->GetCount(); ++i) {
            CRGSignAction* a = Sign(w.writer, i);
            if (a->GetSignKind() != RG_SignKind_SimpleMap) continue;
            const int d = a->GetGPAddDist() - v;
            const std::string want = WantDistText(*a, d);
            const bool turn = !a->IsInsertDirectFlag() && !a->IsDest();
            if (turn && a->GetManeuverKind() != 1 && !a->IsFCrossGP()) {
                // The whole text, read first, begins with the distance.
                CVString text;
                CRGRanges got;
                a->GetGuideText(text, got);
                EXPECT_EQ(0u, Utf8(text).find(want)) << "at " << v << " m: " << Utf8(text);
            }
            EXPECT_EQ(want, Utf8(a->GuideDistText())) << "at " << v << " m, sign to " << a->GetGPAddDist();
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_GT(textAlone, 0);
}

namespace {

// What a pass leaves readable on a queued sign.
std::string SignState(const CRGSignAction& a) {
    CVString text;
    CRGRanges ranges;
    a.GetGuideText(text, ranges);
    std::ostringstream o;
    o << a.GetSignKind() << "/" << a.GetActionState() << "/" << a.GetAddDist() << "/" << a.GetGPAddDist() << "/"
      << a.GetDistFromVehicle() << "/" << a.GetDistToNextGP() << "/" << a.GetGuideType() << "/" << a.isPassingPOI()
      << "/" << Utf8(a.GetInLinkName()) << "/" << Utf8(a.GuideDistText()) << "/" << Utf8(text) << "/"
      << ranges.GetSize();
    return o.str();
}

std::vector<std::string> QueueStates(CRGSignActionWriter* w, std::string (*state)(const CRGSignAction&) = SignState) {
    std::vector<std::string> out;
    for (int i = 0; i < w->GetQueue()->GetCount(); ++i) out.push_back(state(*Sign(w, i)));
    return out;
}

std::vector<std::string> RowTexts(const walkguide::JourneyWalk& walk) {
    std::vector<std::string> out;
    for (const walkguide::WalkRow& r : walk.Rows()) {
        out.push_back(std::to_string(r.dist) + "/" + std::to_string(r.kind) + "/" + std::to_string(r.state) + "/" +
                      std::to_string(r.maneuver) + "/" + r.text);
    }
    return out;
}

// `steps` steps of 16 m, of 40 to 178 m and of `longStep` m on four roads,
// with a site 300 m into the 6th step and `secondSite` m into the 11th;
// links of `points` shape points; the steps in `fcross` end in a right turn
// told as "the second crossing" 40 m before it.
CRoute* MixedRoute(int steps, int longStep, int secondSite, int points, const std::set<int>& fcross = {}) {
    const char16_t* names[] = {u"甲路", u"乙路", u"丙路", u"丁路"};
    walkroute::RouteBuilder b;
    b.AddLeg();
    int north = 0;
    for (int i = 0; i < steps; ++i) {
        const int length = i % 5 == 0 ? longStep : i % 4 == 3 ? 16 : 40 + 23 * (i % 7);
        north = signtest::AddSteps(b, {StepSpec{length, i % 2 ? 3 : 6, names[i % 4], points}}, north);
        if (i == 5 || i == 10) AddSite(b, 0, i == 5 ? 300 : secondSite, i == 5 ? u"施工甲" : u"施工乙");
        if (fcross.count(i) != 0) {
            CGuideInfo* g = b.AddGuide(kGuideManeuver, 0);
            g->m_guide.guideType = 1;
            g->m_guide.turnKind = 3;
            g->m_guide.fcrossNum = 2;
            g->m_guide.fcrossDist = 40;
        }
    }
    return b.Finish();
}

enum class Edit { None, MoveAFarSign, EmptyTheQueue, AppendFromOutside };

void ApplyEdit(Edit e, CRGSignActionWriter* w, int v) {
    CRGActionQueue* q = w->GetQueue();
    if (e == Edit::MoveAFarSign && q->GetCount() > 0) {
        // The last sign, far ahead, now starts just ahead of the walker.
        CRGSignAction* a = Sign(w, q->GetCount() - 1);
        a->SetAddDist(v + 3);
        a->SetStartTiming(1);
    } else if (e == Edit::EmptyTheQueue) {
        w->RemoveAllDeqActions();
    } else if (e == Edit::AppendFromOutside) {
        CRGSignAction* a = NNew<CRGSignAction>(1, __FILE__, __LINE__);
        a->SetActionKind(RG_Action_Sign);
        a->SetSignKind(RG_SignKind_SimpleMap);
        a->SetManeuverKind(static_cast<_NE_Maneuver_Kind_Enum>(2));
        a->SetAddDist(v + 40);
        a->SetGPAddDist(v + 90);
        a->SetStartTiming(1);
        a->SetStopTiming(-50);
        q->PushBack(a);
    }
}

}  // namespace

// Reads between passes change nothing: whatever a pass leaves readable on
// the signs (distances, distance and guide texts, the walker's road,
// states) and every event equal those of a writer read at every pass, also
// when the queue is edited from outside mid-walk.
TEST(SignWriterFar, FarSignsReadAsIfEveryPassVisitedThem) {
    struct Case {
        const char* name;
        _NE_NaviType_Enum type;
        Edit edit;
        int step;  // metres between passes
    };
    const std::vector<Case> cases = {
        {"walking", NE_NaviType_Walk, Edit::None, 2},
        {"walking in long strides", NE_NaviType_Walk, Edit::None, 23},
        {"cycling", NE_NaviType_Cycle, Edit::None, 4},
        {"a far sign moved", NE_NaviType_Walk, Edit::MoveAFarSign, 3},
        {"queue emptied", NE_NaviType_Walk, Edit::EmptyTheQueue, 3},
        {"sign appended from outside", NE_NaviType_Walk, Edit::AppendFromOutside, 3},
    };
    // Steps of 16 m, of 40 to 178 m and of 700 m on four roads, two long ones
    // with a site.
    auto makeRoute = [] { return MixedRoute(16, 700, 500, 2); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guided gFar(makeRoute()), gAll(makeRoute());
        SignWalk far(gFar, c.type), all(gAll, c.type);
        ASSERT_EQ(1, far.started);
        ASSERT_EQ(1, all.started);
        const int end = far.walk.RouteLength();
        int passing = 0;
        bool edited = false;
        for (int v = 0; v <= end; v += c.step) {
            if (!edited && v >= 1500) {
                ApplyEdit(c.edit, far.writer, v);
                ApplyEdit(c.edit, all.writer, v);
                edited = true;
            }
            far.walk.PassAt(v);
            all.walk.PassAt(v);
            for (int i = 0; i < all.writer->GetQueue()->GetCount(); ++i) passing += Sign(all.writer, i)->isPassingPOI();
            // Read at every fifth pass only: reads between passes must not matter.
            if ((v / c.step) % 5 != 0) continue;
            ASSERT_EQ(QueueStates(all.writer), QueueStates(far.writer)) << "at " << v << " m";
        }
        EXPECT_GT(passing, 0);
        EXPECT_EQ(RowTexts(all.walk), RowTexts(far.walk));
    }
}

namespace {

// The parts of a sign the overview's making may hand over: its picture and
// the picture's place, its next road, the in-road and the texts.
std::string SignParts(const CRGSignAction& a) {
    std::ostringstream o;
    o.precision(10);
    const _NE_CrossShape_t shape = a.GetCrossShape();
    o << shape.pointCount << "/" << shape.scale << "/" << shape.unverifiedData << "/" << shape.turnFlag;
    for (unsigned i = 0; i < shape.pointCount && i < 100; ++i) o << " " << shape.points[i].x << "," << shape.points[i].y;
    _NE_ParagraphShapeIndex_t index{};
    a.GetParagraphShapeIndex(index);
    o << " [" << index.routeId.routeKind << "," << index.routeId.routeIdx << " " << index.startShapeIdx << "-"
      << index.endShapeIdx << " " << index.startPos.x << "," << index.startPos.y << " " << index.endPos.x << ","
      << index.endPos.y << "] ";
    CVString next;
    a.GetNextRouteName(next);
    o << Utf8(next) << "/" << a.IsFCrossGP() << "/" << a.GetFCrossDistToTurn() << "/" << SignState(a);
    return o.str();
}

}  // namespace

// Making the overview leaves the live signs as they are: whatever they show
// and every event equal a walk whose writer never made the overview.
TEST(SignWriterParagraphs, LiveSignsTakingTheOverviewsPartsEqualSignsBuiltAgain) {
    struct Case {
        const char* name;
        _NE_NaviType_Enum type;
        int maxCount;   // guide points built ahead
        int overviews;  // overviews made before the walk
        bool emptyQueue;
    };
    const std::vector<Case> cases = {
        {"walking", NE_NaviType_Walk, 400, 1, false},
        {"overview made twice", NE_NaviType_Walk, 400, 2, false},
        {"guide points built in batches", NE_NaviType_Walk, 6, 1, false},
        {"queue emptied mid-walk", NE_NaviType_Walk, 400, 1, true},
        {"cycling", NE_NaviType_Cycle, 400, 1, false},
    };
    // Steps of 16 m to 400 m on four roads, two sites, two turns told as
    // "the second crossing".
    auto makeRoute = [] { return MixedRoute(14, 400, 100, 3, {4, 8}); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guided gKept(makeRoute(), 0, c.maxCount), gBuilt(makeRoute(), 0, c.maxCount);
        SignWalk kept(gKept, c.type), built(gBuilt, c.type);
        ASSERT_EQ(1, kept.started);
        ASSERT_EQ(1, built.started);
        for (int i = 0; i < c.overviews; ++i) {
            CRGActionQueue overview;
            kept.writer->BuildParagraphActionQueue(&overview);
            EXPECT_GT(overview.GetCount(), 10);
            for (int k = 0; k < overview.GetCount(); ++k) NDelete(overview[k]);
        }
        const int end = kept.walk.RouteLength();
        int fcross = 0;
        bool emptied = false;
        for (int v = 0; v <= end; v += 3) {
            if (c.emptyQueue && !emptied && v >= 1000) {
                kept.writer->RemoveAllDeqActions();
                built.writer->RemoveAllDeqActions();
                emptied = true;
            }
            kept.walk.PassAt(v);
            built.walk.PassAt(v);
            for (int i = 0; i < built.writer->GetQueue()->GetCount(); ++i) fcross += Sign(built.writer, i)->IsFCrossGP();
            ASSERT_EQ(QueueStates(built.writer, SignParts), QueueStates(kept.writer, SignParts)) << "at " << v << " m";
        }
        if (c.type == NE_NaviType_Walk) EXPECT_GT(fcross, 0);  // cycling signs have no second-crossing text
        EXPECT_EQ(RowTexts(built.walk), RowTexts(kept.walk));
    }
}

// An overview sign's crossing picture and its place in the route shape are
// the guide point's picture taken to Mercator, while the live signs made
// after the overview keep theirs in degrees.
TEST(SignWriterParagraphs, OverviewPicturesAreTheGuidePointsPicturesInMercator) {
    struct Case {
        const char* name;
        _NE_NaviType_Enum type;
        int maxCount;
    };
    const Case cases[] = {
        {"walking", NE_NaviType_Walk, 400},
        {"guide points built in batches", NE_NaviType_Walk, 6},
        {"cycling", NE_NaviType_Cycle, 400},
    };
    auto same = [](const _NE_Pos_t& a, const _NE_Pos_t& b) { return a.x == b.x && a.y == b.y; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guided g(MixedRoute(14, 400, 100, 3, {4, 8}), 0, c.maxCount);
        signtest::Writer overviewWriter(g, c.type), plain(g, c.type);
        CRGActionQueue overview;
        overviewWriter.Paragraphs(overview);
        int checked = 0;
        for (int i = 0; i < overview.GetCount(); ++i) {
            const CRGSignAction* a = static_cast<const CRGSignAction*>(overview[i]);
            if (a->IsInsertDirectFlag()) continue;
            const CRGGuidePoint* gp = g.gps.GuidePointAtAddDist(static_cast<unsigned>(a->GetGPAddDist()));
            if (gp == nullptr || !gp->IsCross() || gp->IsStart()) continue;  // the start sign's own stretch
            _NE_CrossShape_t shape{};
            _NE_ParagraphShapeIndex_t index{};
            ASSERT_EQ(1, plain.w.BuildCrossShape(*gp, shape, index)) << "sign " << i;
            const _NE_CrossShape_t got = a->GetCrossShape();
            ASSERT_EQ(shape.pointCount, got.pointCount) << "sign " << i;
            for (unsigned k = 0; k < shape.pointCount; ++k) {
                _NE_Pos_t want = shape.points[k];
                CoordSysChange_LL2MC100Ex(want);
                EXPECT_TRUE(same(want, got.points[k])) << "sign " << i << " point " << k;
            }
            _NE_ParagraphShapeIndex_t gotIndex{};
            a->GetParagraphShapeIndex(gotIndex);
            EXPECT_TRUE(same(index.startPos, gotIndex.startPos) && same(index.endPos, gotIndex.endPos)) << "sign " << i;
            ++checked;
        }
        EXPECT_GE(checked, 5);
        for (int k = 0; k < overview.GetCount(); ++k) NDelete(overview[k]);
        overview.RemoveAll();
        if (c.type != NE_NaviType_Walk) continue;
        // The live signs made after the overview show pictures in degrees.
        SignWalk walk(g);
        walk.writer->BuildParagraphActionQueue(&overview);
        for (int k = 0; k < overview.GetCount(); ++k) NDelete(overview[k]);
        overview.RemoveAll();
        walk.Walk(0, 60);
        int live = 0;
        for (int i = 0; i < walk.writer->GetQueue()->GetCount(); ++i) {
            const CRGSignAction* s = Sign(walk.writer, i);
            const CRGGuidePoint* gp = g.gps.GuidePointAtAddDist(static_cast<unsigned>(s->GetGPAddDist()));
            if (s->IsInsertDirectFlag() || gp == nullptr || !gp->IsCross() || gp->IsStart()) continue;
            _NE_CrossShape_t shape{};
            _NE_ParagraphShapeIndex_t index{};
            ASSERT_EQ(1, plain.w.BuildCrossShape(*gp, shape, index));
            const _NE_CrossShape_t got = s->GetCrossShape();
            ASSERT_EQ(shape.pointCount, got.pointCount);
            for (unsigned k = 0; k < shape.pointCount; ++k) EXPECT_TRUE(same(shape.points[k], got.points[k]));
            ++live;
        }
        EXPECT_GT(live, 0);
    }
}
