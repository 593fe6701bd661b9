#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using walkroute::RouteBuilder;

namespace {

// Two legs, five steps; a push-cycle run, a ferry guide, a face POI and a
// construction site; an indoor destination when asked.
CRoute* TwoLegRoute(RouteBuilder& b, bool indoor = false) {
    b.AddLeg();
    b.AddStep(0);
    b.AddLink({{0, 0}, {0, 20}});
    b.AddLink({{0, 20}, {20, 20}});
    b.AddStep(3);
    b.AddLink({{20, 20}, {20, 80}}, 0x11);
    b.AddLink({{20, 80}, {20, 200}}, 0x11);
    CGuideInfo* poi = b.AddGuide(kGuideFacePoi, 1, 30);
    poi->m_guide.poi.extra[0] = 7;
    b.AddGuide(kGuideConstruction, 0, 12);
    b.AddStep(5);
    b.AddLink({{20, 200}, {60, 200}});
    CGuideInfo* ferry = b.AddGuide(kGuideManeuver, 0);
    ferry->m_guide.walkKind = 6;
    ferry->m_guide.guideType = 4;
    ferry->m_guide.facilityPos = _NE_Pos_t{12958000.0, 4825000.0};
    b.AddWayNode(60, 200, u"via");
    b.AddLeg();
    b.AddStep(2);
    b.AddLink({{60, 200}, {60, 300}});
    b.AddLink({{60, 300}, {100, 300}, {100, 350}});
    b.AddLink({{100, 350}, {100, 400}});
    b.AddStep(1);
    b.AddLink({{100, 400}, {150, 400}});
    if (indoor) b.AddIndoorDestination({{{150, 400}, {150, 410}}, {{150, 410}, {160, 410}, {160, 420}}}, {"F1", "F2"});
    return b.Finish();
}

}  // namespace

TEST(WalkRoute, BuildSumsDistancesAndMarksTheLastLink) {
    long live = CVMem::LiveBlocks();
    {
        RouteBuilder b;
        CRoute* r = TwoLegRoute(b);
        ASSERT_TRUE(r->IsValid());
        double running = 0;
        std::vector<const CRPLink*> links = walkroute::LinksInOrder(*r);
        ASSERT_EQ(links.size(), 9u);
        for (size_t i = 0; i < links.size(); ++i) {
            EXPECT_NEAR(links[i]->GetAddDist(), running, 1e-9) << i;
            EXPECT_EQ(links[i]->m_linkId.isLast, i + 1 == links.size() ? 1 : 0) << i;
            running += links[i]->GetLength();
        }
        EXPECT_NEAR(r->GetLength(), running, 1e-9);
        for (int l = 0; l < r->GetLegSize(); ++l) {
            EXPECT_EQ((*r)[l]->GetAddDist(), (*r)[l]->GetStep(0)->GetAddDist());
            for (int s = 0; s < (*r)[l]->GetStepSize(); ++s) {
                const CRouteStep* step = (*r)[l]->GetStep(s);
                EXPECT_EQ(step->GetAddDist(), step->GetLink(0)->GetAddDist());
            }
        }
        EXPECT_EQ(r->GetGuideInfoCount(), 7);
        EXPECT_EQ(r->GetLinkMaxShapePointCnt(), 3);

        // The two-link right angle: both 30 m directions are the chord to the corner beyond.
        const CRouteStep* first = (*r)[0]->GetStep(0);
        unsigned want = static_cast<unsigned>(CGeoMath::Geo_VectorAngle(b.At(0, 0), b.At(20, 20)));
        EXPECT_EQ(first->GetStartAngle(), want);
        EXPECT_EQ(first->GetEndAngle(), want);

        _Route_LinkID_t last{0, 0, 1, 1, 0, 1};
        EXPECT_EQ(r->RouteLinkIDAdd1(last), 3);
        EXPECT_EQ(last.legIdx, -1);
        EXPECT_EQ(last.stepIdx, -1);
        EXPECT_EQ(last.linkIdx, -1);
        _Route_LinkID_t head{0, 0, 0, 0, 0, 0};
        EXPECT_EQ(r->RouteLinkIDSub1(head), 3);
        EXPECT_EQ(head.legIdx, -1);
        EXPECT_EQ(head.stepIdx, -1);
        EXPECT_EQ(head.linkIdx, -1);
        // Walking forward visits every link once and flags only the final one.
        _Route_LinkID_t id{0, 0, 0, 0, 0, 0};
        int steps = 0;
        while (r->RouteLinkIDAdd1(id) == 1) {
            ++steps;
            EXPECT_EQ(id.isLast, steps == 8 ? 1 : 0);
        }
        EXPECT_EQ(steps, 8);
        _Route_LinkID_t back{0, 0, 1, 0, 0, 0};
        ASSERT_EQ(r->RouteLinkIDSub1(back), 1);
        EXPECT_EQ(back.legIdx, 0);
        EXPECT_EQ(back.stepIdx, 2);
        EXPECT_EQ(back.linkIdx, 0);
        const CRPLink* out = nullptr;
        EXPECT_EQ(r->GetLinkByID(_Route_LinkID_t{0, 0, 2, 0, 0, 0}, &out), 2);
        EXPECT_EQ(out, nullptr);

        // The ferry guide's pier in GCJ-02.
        const CRouteStep* ferryStep = (*r)[0]->GetStep(2);
        EXPECT_EQ(ferryStep->IsFerryStep(), 1);
        _NE_Pos_t pier{};
        ASSERT_EQ(ferryStep->GetFerryGcjPos(pier), 1);
        double x = 0, y = 0;
        coordtrans("zq09mc", "gcj02ll", 12958000.0, 4825000.0, x, y);
        EXPECT_EQ(pier.x, x);
        EXPECT_EQ(pier.y, y);

        // Way point name on the leg's end guide; the face POI and construction site sit on their links.
        const CGuideInfo* via = ferryStep->GetCrossGuide();
        EXPECT_EQ(via->GetGuideInfo().endName[0], 'v');
        const CRouteStep* push = (*r)[0]->GetStep(1);
        EXPECT_NEAR(push->GetFirstFacePoiGuideInfo()->GetAddDist(), push->GetLink(1)->GetAddDist() + 30, 1e-9);
        EXPECT_NEAR(push->GetGuideInfoByIdx(1)->GetAddDist(), push->GetLink(0)->GetAddDist() + 12, 1e-9);
        CVArray<_NE_Poi_t> pois;
        r->GetPois(pois);
        ASSERT_EQ(pois.GetSize(), 1);
        EXPECT_EQ(pois[0].extra[0], 7);
        CVArray<CGuideInfo> markers;
        r->GetPushCycleGuideInfo(markers);
        ASSERT_EQ(markers.GetSize(), 2);
        EXPECT_EQ(markers[0].GetGuideInfo().kind, kGuidePushCycleStart);
        EXPECT_EQ(markers[1].GetGuideInfo().kind, kGuidePushCycleEnd);
        NDelete(r);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

// A maneuver and a crossing ahead sit at the end of their link, counted from
// the route start (not from their step, and not just the link's length).
TEST(WalkRoute, ManeuversAndCrossingsSitAtTheEndOfTheirLinkFromTheRouteStart) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {0, 10}});
    b.AddLink({{0, 10}, {0, 20}});
    CGuideInfo* first = b.AddGuide(kGuideManeuver, 1);
    first->m_guide.guideType = 1;
    b.AddStep();
    b.AddLink({{0, 20}, {0, 30}});
    b.AddLink({{0, 30}, {0, 45}});
    CGuideInfo* cross = b.AddGuide(kGuideCrossAhead, 0);
    CGuideInfo* dest = b.AddGuide(kGuideManeuver, 1);
    dest->m_guide.guideType = 3;
    CRoute* r = b.Finish();
    const CRouteStep* second = (*r)[0]->GetStep(1);
    const double at0 = second->GetLink(0)->GetAddDist() + second->GetLink(0)->GetLength();
    const double at1 = second->GetLink(1)->GetAddDist() + second->GetLink(1)->GetLength();
    EXPECT_NEAR(first->GetAddDist(), second->GetAddDist(), 1e-9);
    EXPECT_NEAR(cross->GetAddDist(), at0, 1e-9);
    EXPECT_NEAR(dest->GetAddDist(), at1, 1e-9);
    EXPECT_NEAR(dest->GetAddDist(), r->GetLength(), 1e-9);
    EXPECT_GT(cross->GetAddDist(), second->GetLink(0)->GetLength() + 1.0);
    NDelete(r);
}

TEST(WalkRoute, GuideNamingAMissingLinkIsSkipped) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {0, 10}});
    b.AddLink({{0, 10}, {0, 20}});
    b.AddLink({{0, 20}, {0, 30}});
    CGuideInfo* bad = b.AddGuide(kGuideManeuver, 9);
    bad->m_guide.guideType = 1;
    CGuideInfo* poi = b.AddGuide(kGuideFacePoi, 9, 5);
    CRoute* r = b.Finish();
    EXPECT_EQ(bad->GetAddDist(), 0.0);
    EXPECT_EQ(poi->GetAddDist(), 0.0);
    CVArray<_NE_Poi_t> pois;
    r->GetPois(pois);
    EXPECT_EQ(pois.GetSize(), 0);
    EXPECT_NEAR(r->GetLength(), (*r)[0]->GetStep(0)->GetLink(2)->GetAddDist() + (*r)[0]->GetStep(0)->GetLink(2)->GetLength(), 1e-9);
    NDelete(r);
}

TEST(WalkRoute, WayPointsAndLegs) {
    RouteBuilder b;
    for (int l = 0; l < 3; ++l) {
        b.AddLeg();
        b.AddStep();
        b.AddLink({{0, 100.0 * l}, {0, 100.0 * l + 100}});
        b.AddWayNode(0, 100.0 * l + 100, u"w");
    }
    CRoute* r = b.Finish();
    // Legs ending at 500, 1000 and 1500 m.
    for (int l = 0; l < 3; ++l) {
        (*r)[l]->m_addDist = 500.0 * l;
        (*r)[l]->m_length = 500;
    }
    EXPECT_EQ(r->JudgWaypointsPassed(489), 0);
    EXPECT_EQ(r->GetFirstUnpassedWayNodeIndex(), 0);
    EXPECT_EQ(r->JudgWaypointsPassed(490), 1);
    EXPECT_EQ(r->GetFirstUnpassedWayNodeIndex(), 1);
    EXPECT_EQ(r->HasUnPassedWayPoints(), 1);

    CVArray<_NE_RouteNode_t> nodes;
    nodes.Copy(r->GetWayNodes());
    nodes[1].pos = _NE_Pos_t{1295800000.0, 482500000.0};
    nodes[1].passed = 0;
    r->SetWayNodes(nodes);
    _NE_RouteNode_t dest{};
    ASSERT_EQ(r->GetReRouteDestPosInWaynodes(dest), 1);
    EXPECT_EQ(dest.pos.x, 12958000.0);
    EXPECT_EQ(dest.pos.y, 4825000.0);
    EXPECT_EQ(dest.passed, 0);

    EXPECT_EQ(r->CleanWaynodeBeforeIndex(2), 1);
    EXPECT_EQ(r->GetWayNodes().GetSize(), 1);
    r->SetWayNodes(nodes);
    r->CleanWaynodeBeforeIndex(3);
    EXPECT_EQ(r->GetWayNodes().GetSize(), 0);
    EXPECT_EQ(r->GetFirstUnpassedWayNodeIndex(), -1);
    EXPECT_EQ(r->GetReRouteDestPosInWaynodes(dest), 0);

    const CRouteLeg* second = (*r)[1];
    EXPECT_EQ(r->ClearLegBeforeIndex(0), 2);
    EXPECT_EQ((*r)[0], second);
    EXPECT_EQ(r->ClearLegBeforeIndex(1), 0);  // n >= count - 1: all
    EXPECT_EQ(r->GetLegSize(), 0);
    EXPECT_FALSE(r->IsValid());

    _NE_RouteNode_t end{};
    end.cityId = 131;
    _NE_RouteNode_t start{};
    start.cityId = 9;
    r->SetEndNode(end);
    r->SetStartNode(start);
    r->SetPassedById(_RouteID_t{0, 0}, 1);
    r->SetRouteIdf(CVString("idf"));
    r->Clear();
    EXPECT_EQ(r->GetEndNode().cityId, 131);
    EXPECT_EQ(r->GetStartNode().cityId, 0);
    EXPECT_EQ(r->IsRoutePassed(_RouteID_t{0, 0}), 1);
    EXPECT_EQ(r->IsRoutePassed(_RouteID_t{2, 0}), 0);
    EXPECT_EQ(r->GetRouteIdf().GetLength(), 3);
    NDelete(r);
}

TEST(WalkRoute, FacilitiesFollowTheWalkerForthAndBack) {
    // Out of route order; the walker goes ahead, back and ahead again.
    const unsigned at[] = {100, 300, 50, 200, 100};
    CRoute r;
    for (unsigned a : at) r.BuildNeedShowIconTrafficFacilities(static_cast<_RP_Walk_Kind_Enum>(1), _NE_Pos_t{0, 0}, a);
    int reached[5] = {};
    for (unsigned v : {0u, 95u, 120u, 305u, 320u, 150u, 60u, 400u, 10u, 500u}) {
        r.SetVehicleAddDist(v);
        CVArray<_NE_TrafficFacilities> f;
        r.GetUpdatedTrafficFacilities(f);
        ASSERT_EQ(f.GetSize(), 5);
        for (int i = 0; i < 5; ++i) {
            const unsigned remain = at[i] > v ? at[i] - v : 0;
            if (remain <= 10) reached[i] = 1;
            EXPECT_EQ(f[i].remainDist, remain) << v << " " << i;
            EXPECT_EQ(f[i].reached, reached[i]) << v << " " << i;
        }
        for (int i = 0; i < r.SettledTrafficFacilities(); ++i) {
            EXPECT_EQ(f[i].remainDist, 0u) << v << " " << i;
            EXPECT_NE(f[i].reached, 0) << v << " " << i;
        }
    }
    // A cleared route's new facilities are all measured again.
    r.Clear();
    for (unsigned a : at) r.BuildNeedShowIconTrafficFacilities(static_cast<_RP_Walk_Kind_Enum>(1), _NE_Pos_t{0, 0}, a + 600);
    r.SetVehicleAddDist(600);
    CVArray<_NE_TrafficFacilities> f;
    r.GetUpdatedTrafficFacilities(f);
    ASSERT_EQ(f.GetSize(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f[i].remainDist, at[i]) << i;
        EXPECT_EQ(f[i].reached, 0) << i;
    }
}

// Facilities measured at every walk, each one in turn, and the one to show
// picked by a walk over all of them.
struct EagerFacilities {
    std::vector<_NE_TrafficFacilities> f;
    int settled = 0;

    void Add(unsigned at) {
        _NE_TrafficFacilities n{};
        n.kind = 34;
        n.index = static_cast<int>(f.size());
        n.remainDist = n.addDist = at;
        f.push_back(n);
    }
    void Measure(unsigned v) {
        settled = 0;
        bool leading = true;
        for (_NE_TrafficFacilities& x : f) {
            x.remainDist = x.addDist > v ? x.addDist - v : 0;
            if (x.remainDist <= 10) x.reached = 1;
            leading = leading && x.remainDist == 0;
            if (leading) ++settled;
        }
    }
    int Show(unsigned ahead, _NE_TrafficFacilities& out) const {
        for (size_t i = 0; i < f.size(); ++i) {
            if (f[i].reached == 0 && f[i].remainDist <= ahead) {
                out = f[i];
                out.index = static_cast<int>(i);
                return 1;
            }
        }
        for (size_t i = f.size(); i-- > 0;) {
            if (f[i].reached != 0) {
                out = f[i];
                return 1;
            }
        }
        return 0;
    }
};

bool SameFacility(const _NE_TrafficFacilities& a, const _NE_TrafficFacilities& b) {
    return a.kind == b.kind && a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.index == b.index &&
           a.remainDist == b.remainDist && a.addDist == b.addDist && a.reached == b.reached;
}

TEST(WalkRoute, FacilityToShowAndTheListAgreeWithAMeasureOfEveryWalk) {
    // 's' shows at a walk, 'u' asks the measured list at a walk, 'a' adds a
    // facility, 'c' goes on with a copy of the route.
    struct Step {
        char op;
        unsigned value;
    };
    const unsigned kFar = 0xFFFFFFF0u;
    const struct {
        const char* name;
        std::vector<unsigned> at;
        std::vector<Step> steps;
    } cases[] = {
        {"forward in order", {100, 300, 500},
         {{'s', 0}, {'s', 50}, {'s', 89}, {'s', 90}, {'s', 95}, {'s', 200}, {'s', 290}, {'s', 305}, {'s', 450},
          {'s', 600}}},
        {"back behind what was reached", {100, 300, 500},
         {{'s', 0}, {'s', 305}, {'s', 150}, {'s', 60}, {'s', 250}, {'s', 320}, {'s', 5}}},
        {"out of order", {100, 300, 50, 200, 100},
         {{'s', 0}, {'s', 95}, {'s', 120}, {'s', 305}, {'s', 150}, {'s', 60}, {'s', 400}}},
        {"equal distances", {200, 200, 400}, {{'s', 100}, {'s', 190}, {'s', 195}, {'s', 390}, {'s', 100}}},
        {"the list read between shows", {100, 300, 500},
         {{'s', 50}, {'u', 95}, {'s', 150}, {'s', 20}, {'u', 310}, {'s', 200}, {'s', 405}}},
        {"added between walks", {100, 300},
         {{'s', 95}, {'a', 250}, {'s', 240}, {'s', 320}, {'a', 500}, {'s', 420}, {'a', 50}, {'s', 45}}},
        {"copies", {100, 300, 500},
         {{'s', 95}, {'c', 0}, {'s', 250}, {'s', 20}, {'c', 0}, {'u', 30}, {'c', 0}, {'s', 410}}},
        {"none", {}, {{'s', 0}, {'s', 100}, {'u', 5}}},
        {"at the end of the counter", {kFar - 30, kFar}, {{'s', kFar - 120}, {'s', kFar - 15}, {'s', 0xFFFFFFFFu}}},
    };
    for (const auto& c : cases) {
        auto route = std::make_unique<CRoute>();
        EagerFacilities eager;
        for (unsigned a : c.at) {
            route->BuildNeedShowIconTrafficFacilities(static_cast<_RP_Walk_Kind_Enum>(1), _NE_Pos_t{0, 0}, a);
            eager.Add(a);
        }
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const Step& st = c.steps[k];
            const std::string where = std::string(c.name) + " step " + std::to_string(k);
            if (st.op == 's' || st.op == 'u') {
                route->SetVehicleAddDist(st.value);
                eager.Measure(st.value);
            }
            if (st.op == 's') {
                _NE_TrafficFacilities got{}, want{};
                EXPECT_EQ(route->TrafficFacilityToShow(100, got), eager.Show(100, want)) << where;
                EXPECT_TRUE(SameFacility(got, want)) << where << ": index " << got.index << " / " << want.index
                                                     << ", remain " << got.remainDist << " / " << want.remainDist;
            } else if (st.op == 'u') {
                CVArray<_NE_TrafficFacilities> list;
                route->GetUpdatedTrafficFacilities(list);
                ASSERT_EQ(list.GetSize(), static_cast<int>(eager.f.size())) << where;
            } else if (st.op == 'a') {
                route->BuildNeedShowIconTrafficFacilities(static_cast<_RP_Walk_Kind_Enum>(1), _NE_Pos_t{0, 0},
                                                          st.value);
                eager.Add(st.value);
            } else {
                auto copy = std::make_unique<CRoute>();
                *copy = *route;
                route = std::move(copy);
                eager.settled = 0;
            }
            CVArray<_NE_TrafficFacilities> list;
            route->GetTrafficFacilities(list);
            ASSERT_EQ(list.GetSize(), static_cast<int>(eager.f.size())) << where;
            for (int i = 0; i < list.GetSize(); ++i) {
                EXPECT_TRUE(SameFacility(list[i], eager.f[i])) << where << " #" << i;
            }
            EXPECT_EQ(route->SettledTrafficFacilities(), eager.settled) << where;
        }
    }
}

TEST(WalkRoute, FacilitiesPushStretchesAndGuideTexts) {
    CRoute r;
    r.BuildNeedShowIconTrafficFacilities(static_cast<_RP_Walk_Kind_Enum>(1), _NE_Pos_t{1, 2}, 1000);
    r.SetVehicleAddDist(991);
    CVArray<_NE_TrafficFacilities> f;
    r.GetUpdatedTrafficFacilities(f);
    ASSERT_EQ(f.GetSize(), 1);
    EXPECT_EQ(f[0].kind, 34);
    EXPECT_EQ(f[0].remainDist, 9u);
    EXPECT_EQ(f[0].reached, 1);
    r.SetVehicleAddDist(1050);
    r.GetUpdatedTrafficFacilities(f);
    EXPECT_EQ(f[0].remainDist, 0u);
    EXPECT_EQ(f[0].reached, 1);

    struct {
        double firstEnd, secondStart;
        int markers;
    } gaps[] = {{300, 449, 2}, {300, 450, 4}};
    for (const auto& g : gaps) {
        CRoute route;
        CRPLink a, c;
        a.m_addDist = 100;
        a.m_length = g.firstEnd - 100;
        c.m_addDist = g.secondStart;
        c.m_length = 50;
        CVArray<CRPLink*> links;
        links.Add(&a);
        links.Add(&c);
        route.BuildPushCycleGuideInfo(links);
        CVArray<CGuideInfo> markers;
        route.GetPushCycleGuideInfo(markers);
        ASSERT_EQ(markers.GetSize(), g.markers) << g.secondStart;
        if (g.markers == 4) {
            EXPECT_EQ(markers[1].GetAddDist(), 300.0);
        }
        EXPECT_EQ(markers[g.markers - 1].m_guideId.guideIdx, g.markers - 1);
    }
    CRoute single;
    CRPLink one;
    one.m_addDist = 100;
    one.m_length = 80.6;
    CVArray<CRPLink*> links;
    links.Add(&one);
    single.BuildPushCycleGuideInfo(links);
    CVArray<CGuideInfo> markers;
    single.GetPushCycleGuideInfo(markers);
    ASSERT_EQ(markers.GetSize(), 2);
    EXPECT_EQ(markers[0].GetAddDist(), 100.0);
    EXPECT_EQ(markers[1].GetAddDist(), 180.0);

    CGuideInfo both;
    both.m_guide.kind = 3;
    single.BuildFacePoi(both);
    CVArray<_NE_Poi_t> pois;
    single.GetPois(pois);
    EXPECT_EQ(pois.GetSize(), 0);

    RouteGuideInfo open, arrive, out;
    open.kind = 2;
    open.text = "far";
    arrive.kind = 3;
    arrive.text = "here";
    single.GetRouteGuideInfoLessThan30m(out);
    EXPECT_EQ(out.kind, 0);  // untouched on an empty list
    single.AddRouteGuideInfo(open);
    single.AddRouteGuideInfo(arrive);
    single.GetRouteGuideInfoLessThan30m(out);
    EXPECT_EQ(out.kind, 3);
    single.GetRouteGuideInfoMoreThan30m(out);
    EXPECT_EQ(out.kind, 2);
    EXPECT_EQ(single.HasOpeningAndEndArrivedRouteGuideInfo(), 0);
}

TEST(WalkRoute, BroadcastGuides) {
    BroadcastDetailGuideinfo info;
    info.notifyFlag = 2;
    info.content = "turn";
    CBroadcastDetailGuide g;
    g.SetBroadcastDetailGuideinfo(info);
    EXPECT_EQ(g.GetNotifyNpc(), 0);
    info.notifyFlag = 1;
    g.SetBroadcastDetailGuideinfo(info);
    EXPECT_EQ(g.GetNotifyNpc(), 1);
    g.SetRouteStepBroadcastId(Route_Step_BroadcastId_t{0, 0, 1, 2, 0, 3});
    g.SetRouteStepId(_Route_StepID_t{0, 0, 4, 5, 1});
    Route_Step_BroadcastId_t id{};
    g.GetRouteStepBroadcastId(id);
    EXPECT_EQ(id.broadcastIdx, 3);
    EXPECT_EQ(id.legIdx, 4);
    g.SetUse(1);
    CBroadcastDetailGuide copy(g);
    EXPECT_EQ(copy.IsUsed(), 1);

    CRouteStep step;
    step.SetStepID(_Route_StepID_t{0, 0, 1, 2, 0});
    step.AddBroadcastDetaiGuide(g);
    step.AddBroadcastDetaiGuide(g);
    CBroadcastDetailGuide* found = nullptr;
    EXPECT_EQ(step.GetBroadcastDetaiGuide(Route_Step_BroadcastId_t{0, 0, 1, 2, 0, 1}, &found), 1);
    EXPECT_NE(found, nullptr);
    for (Route_Step_BroadcastId_t bad : {Route_Step_BroadcastId_t{0, 0, 1, 2, 0, -1}, Route_Step_BroadcastId_t{0, 0, 1, 2, 0, 2},
                                         Route_Step_BroadcastId_t{1, 0, 1, 2, 0, 0}, Route_Step_BroadcastId_t{0, 0, 1, 3, 0, 0}}) {
        CBroadcastDetailGuide* none = nullptr;
        EXPECT_EQ(step.GetBroadcastDetaiGuide(bad, &none), 0);
        EXPECT_EQ(none, nullptr);
    }
    step.Clear();
    EXPECT_EQ(step.GetBroadcastDetaiGuideCount(), 0);
    EXPECT_EQ(step.GetFCrossNumToTurn(), 1);
    unsigned angle = 77;
    EXPECT_EQ(step.GetStepStartAngle(30, angle), 2);
    EXPECT_EQ(step.GetStepEndAngle(30, angle), 2);
    EXPECT_EQ(angle, 77u);
    _NE_Pos_t p{};
    EXPECT_EQ(step.GetLastShapePoint(p), 2);
    EXPECT_EQ(step.GetShapePointCount(), 0);
}

TEST(WalkRoute, IdsRepeatAfter1023AndStayDistinctAcrossThreads) {
    unsigned first;
    {
        CRoute r;
        first = r.GetID();
    }
    for (int i = 0; i < 1022; ++i) CRoute r;
    CRoute again;
    EXPECT_EQ(again.GetID(), first);

    std::vector<unsigned> ids(1020);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&ids, t] {
            for (int i = t; i < 1020; i += 4) ids[i] = CRoute().GetID();
        });
    }
    for (auto& th : threads) th.join();
    std::set<unsigned> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), 1020u);
}

TEST(WalkRoute, CopiesAreDeepAndGiveEverythingBack) {
    long live = CVMem::LiveBlocks();
    {
        RouteBuilder b;
        CRoute* r = TwoLegRoute(b);
        CRoute copy;
        copy = *r;
        ASSERT_EQ(copy.GetLegSize(), 2);
        EXPECT_NE(copy[0], (*r)[0]);
        EXPECT_EQ(copy[1]->GetStep(0)->GetLinkCount(), 3);
        EXPECT_EQ(copy.GetLength(), r->GetLength());
        CRPLink linkCopy(*(*r)[0]->GetStep(0)->GetLink(0));
        EXPECT_EQ(linkCopy.GetShapePointCnt(), 2);
        NDelete(r);
        copy.Clear();
        EXPECT_EQ(copy.GetLegSize(), 0);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

namespace {

// A link with every field away from its default.
void FillLink(CRPLink& l) {
    l.m_linkType = 2;
    l.m_crossFront = 1;
    l.m_length = 42.5;
    l.m_addDist = 310.25;
    l.m_passTime = 33.0;
    l.m_endIsCross = 1;
    l.m_crossArriveDist = 4.5;
    l.m_crossArriveTime = 1700;
    l.m_width = 9.0f;
    l.m_name = "Rue Grimaldi";
    l.m_shapePoints.Add(_NE_Pos_t{7.41, 43.73});
    l.m_shapePoints.Add(_NE_Pos_t{7.42, 43.74});
    l.m_showShapePoints.Copy(l.m_shapePoints);
    l.m_startShapeIdx = 3;
    l.m_endShapeIdx = 4;
    l.m_linkId = _Route_LinkID_t{0, 0, 1, 2, 3, 1};
    std::snprintf(l.m_dataLinkId.id, sizeof l.m_dataLinkId.id, "%s", "4711_2");
    l.CalcMBR();
    l.m_existPanorama = 1;
    l.m_panoDataStatus = 2;
    _PD_PanoNode_t node{};
    std::snprintf(node.panoId, sizeof node.panoId, "%s", "pano-1");
    l.m_panoNodes.Add(node);
    l.m_attrFlags = 0x51;
    l.m_roadWidth = 3;
    l.m_roadLevel = 5;
}

}  // namespace

// A link copy carries the listed fields only; the copy constructor leaves
// the panorama flag at 0 where assignment keeps it.
TEST(WalkRoute, LinkCopiesCarryTheirFieldList) {
    CRPLink src;
    FillLink(src);
    CVArray<_PD_PanoNode_t> nodes;
    ASSERT_EQ(src.GetPanoNodeTable(nodes), 1);
    ASSERT_EQ(nodes.GetSize(), 1);
    EXPECT_STREQ(nodes[0].panoId, "pano-1");

    CRPLink built(src);
    CRPLink assigned;
    assigned = src;
    struct {
        const char* how;
        const CRPLink* copy;
        int existPanorama;
    } cases[] = {{"constructed", &built, 0}, {"assigned", &assigned, 1}};
    for (const auto& c : cases) {
        const CRPLink& l = *c.copy;
        EXPECT_EQ(l.GetLinkType(), 2) << c.how;
        EXPECT_EQ(l.HasCrossFront(), 1) << c.how;
        EXPECT_EQ(l.GetLength(), 42.5) << c.how;
        EXPECT_EQ(l.GetAddDist(), 310.25) << c.how;
        EXPECT_EQ(l.m_passTime, 33.0) << c.how;
        unsigned when = 0;
        EXPECT_EQ(l.GetCrossArriveTime(when), 1) << c.how;
        EXPECT_EQ(when, 1700u) << c.how;
        EXPECT_EQ(l.GetWidth(), 9.0f) << c.how;
        CVString name;
        l.GetName(name);
        EXPECT_EQ(name.GetLength(), 12) << c.how;
        ASSERT_EQ(l.GetShapePointCnt(), 2) << c.how;
        EXPECT_EQ(l.m_shapePoints[1].y, 43.74) << c.how;
        EXPECT_EQ(l.m_startShapeIdx, 3) << c.how;
        EXPECT_EQ(l.m_endShapeIdx, 4) << c.how;
        EXPECT_EQ(l.m_linkId.linkIdx, 3) << c.how;
        EXPECT_EQ(l.GetMBR().top, 43.74) << c.how;
        EXPECT_EQ(l.GetRoadWidth(), 3) << c.how;
        EXPECT_EQ(l.GetRoadLevel(), 5) << c.how;
        EXPECT_EQ(l.ExistPanoroma(), c.existPanorama) << c.how;
        // Not copied: a default link in these fields.
        _NE_Pos_t p{};
        EXPECT_EQ(l.GetShowShapePointByIdx(0, p), 3) << c.how;
        _Data_LinkID_t data{};
        l.GetLinkID(data);
        EXPECT_EQ(data.id[0], 0) << c.how;
        EXPECT_EQ(l.GetPanoDataStatus(), 0) << c.how;
        EXPECT_EQ(l.IsPushCycle(), 0) << c.how;
        EXPECT_EQ(l.IsUnverifiedData(), 0) << c.how;
        EXPECT_EQ(l.GetPanoNodeTable(nodes), 0) << c.how;
        EXPECT_EQ(nodes.GetSize(), 0) << c.how;  // the caller's array is emptied
    }
}

// Step and leg copies are deep and leave out the display data and the doors;
// a route copy leaves out the reply's own nodes, policy and texts.
TEST(WalkRoute, StepLegAndRouteCopiesCarryTheirFieldLists) {
    long live = CVMem::LiveBlocks();
    {
        RouteBuilder b;
        b.AddLeg();
        b.AddStep();
        b.AddLink({{0, 0}, {0, 30}});
        CRPLink* unverified = b.AddLink({{0, 30}, {0, 60}}, 0x40);
        unverified->m_showShapePoints.Copy(unverified->m_shapePoints);
        b.AddIndoorDestination({{{0, 60}, {0, 70}}}, {"F2"});
        CRoute* r = b.Finish();
        CRouteLeg* leg = (*r)[0];
        CRouteStep* step = leg->GetStep(0);
        step->m_spathStatus = 1;
        step->m_orgPos.Add(1234.0);
        step->m_hasCloudGuide = 1;
        CBroadcastDetailGuide guide;
        guide.SetUse(1);
        step->AddBroadcastDetaiGuide(guide);
        leg->m_destExtra = 6;
        leg->m_destAttr = 7;

        CRouteStep stepCopy;
        stepCopy = *step;
        EXPECT_EQ(stepCopy.GetLinkCount(), 2);
        EXPECT_NE(stepCopy.GetLink(0), step->GetLink(0));
        EXPECT_EQ(stepCopy.GetGuideSize(), step->GetGuideSize());
        EXPECT_NE(stepCopy.GetCrossGuide(), step->GetCrossGuide());
        EXPECT_EQ(stepCopy.GetCrossGuide()->GetAddDist(), step->GetCrossGuide()->GetAddDist());
        EXPECT_EQ(stepCopy.GetStartAngle(), step->GetStartAngle());
        EXPECT_EQ(stepCopy.HasCloudGuideInfo(), 1);
        ASSERT_EQ(stepCopy.GetBroadcastDetaiGuideCount(), 1);
        EXPECT_EQ(stepCopy.m_broadcastGuides[0].IsUsed(), 1);
        EXPECT_EQ(stepCopy.GetStepSpathStatus(), 0);
        EXPECT_EQ(stepCopy.m_orgPos.GetSize(), 0);

        CRouteLeg legCopy;
        legCopy = *leg;
        EXPECT_EQ(legCopy.GetStepSize(), 1);
        EXPECT_NE(legCopy.GetStep(0), step);
        EXPECT_EQ(legCopy.GetLegLinkedNext(), 0);
        EXPECT_EQ(legCopy.m_destExtra, 6);
        EXPECT_EQ(legCopy.m_destAttr, 7);
        EXPECT_EQ(legCopy.m_connectedPois.GetSize(), 0);
        EXPECT_EQ(leg->m_connectedPois.GetSize(), 1);

        unsigned count = 0;
        _NE_Pos_t* points = nullptr;
        ASSERT_EQ(r->GetShapePoints(count, &points), 1);
        NFree(points);
        _NE_RouteNode_t origin{};
        origin.cityId = 92;
        r->SetOriginNode(origin);
        r->SetDestNode(origin);
        r->GetPolicyInfo().flag = 1;
        r->GetPolicyInfo().value = 2;
        r->GetPolicyInfo().endNodes.Add(origin);
        r->setRouteOrder(4);
        CVString serverTime("12:00");
        r->SetRoutePlanServerTime(serverTime);
        r->SetRouteIdf(CVString("idf"));
        r->SetPassedById(_RouteID_t{0, 0}, 1);

        CRoute copy;
        copy = *r;
        ASSERT_EQ(copy.GetLegSize(), 1);
        EXPECT_NE(copy[0], leg);
        EXPECT_EQ(copy.GetLength(), r->GetLength());
        EXPECT_EQ(copy.IsRoutePassed(_RouteID_t{0, 0}), 1);
        ASSERT_EQ(copy.GetIndoorCount(), 1);
        EXPECT_NE(copy.GetIndoorRoute(0), r->GetIndoorRoute(0));
        _NE_Route_DataSeparation_t* spans = nullptr;
        ASSERT_EQ(copy.GetUnverifiedDataSeparationTable(count, &spans), 1);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(spans[0].startIdx, 2);
        NFree(spans);
        _NE_RouteNode_t node{};
        copy.GetOriginNode(node);
        EXPECT_EQ(node.cityId, 0);
        copy.GetDestNode(node);
        EXPECT_EQ(node.cityId, 0);
        EXPECT_EQ(copy.GetPolicyInfo().flag, 0);
        EXPECT_EQ(copy.GetPolicyInfo().value, -1);
        EXPECT_EQ(copy.GetPolicyInfo().endNodes.GetSize(), 0);
        EXPECT_EQ(copy.GetRouteOrder(), 0);
        CVString text;
        copy.GetRoutePlanServerTime(text);
        EXPECT_EQ(text.GetLength(), 0);
        EXPECT_EQ(copy.GetRouteIdf().GetLength(), 0);
        NDelete(r);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

// Clear gives back every block the route holds except its kept texts, and
// resets the policy's value and end nodes.
TEST(WalkRoute, ClearGivesBackEveryBlockAndKeepsThePolicyText) {
    RouteBuilder b;
    CRoute& route = b.Route();
    route.GetPolicyInfo().text = "shortest";
    route.SetRouteIdf(CVString("idf-9"));
    const long kept = CVMem::LiveBlocks();

    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {0, 40}}, 0x11);
    CRPLink* unverified = b.AddLink({{0, 40}, {0, 80}}, 0x40);
    unverified->m_showShapePoints.Copy(unverified->m_shapePoints);
    b.AddGuide(kGuideFacePoi, 0, 10);
    b.AddIndoorStart({{{-10, 0}, {0, 0}}}, {"F1"});
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 80}, {0, 120}});
    b.AddIndoorDestination({{{0, 120}, {0, 130}}}, {"F4"});
    b.AddWayNode(0, 80, u"via");
    CRoute* r = b.Finish();
    {
        RouteGuideInfo text;
        text.kind = 3;
        text.text = "arrived";
        r->AddRouteGuideInfo(text);
    }
    r->BuildNeedShowIconTrafficFacilities(static_cast<_RP_Walk_Kind_Enum>(1), _NE_Pos_t{1, 2}, 60);
    _NE_RouteNode_t end{};
    r->GetPolicyInfo().flag = 1;
    r->GetPolicyInfo().value = 1;
    r->GetPolicyInfo().endNodes.Add(end);
    unsigned count = 0;
    _NE_Pos_t* points = nullptr;
    ASSERT_EQ(r->GetShapePoints(count, &points), 1);
    NFree(points);
    CVArray<_NE_Poi_t> pois;
    r->GetPois(pois);
    ASSERT_EQ(pois.GetSize(), 1);
    pois.RemoveAll();
    CVArray<CGuideInfo> markers;
    r->GetPushCycleGuideInfo(markers);
    ASSERT_EQ(markers.GetSize(), 2);
    markers.RemoveAll();
    EXPECT_GT(CVMem::LiveBlocks(), kept);

    r->Clear();
    EXPECT_EQ(CVMem::LiveBlocks(), kept);
    EXPECT_EQ(r->GetLegSize(), 0);
    EXPECT_EQ(r->GetIndoorCount(), 0);
    EXPECT_EQ(r->GetUnverifiedDataSeparationTable(count, nullptr), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(r->GetPolicyInfo().flag, 1);
    EXPECT_EQ(r->GetPolicyInfo().value, -1);
    EXPECT_EQ(r->GetPolicyInfo().endNodes.GetSize(), 0);
    EXPECT_EQ(r->GetPolicyInfo().text.GetLength(), 8);
    EXPECT_EQ(r->GetRouteIdf().GetLength(), 5);
    NDelete(r);
}

// A copy that runs out of memory at any allocation stops with whole pieces
// in route order, and gives every block back.
TEST(WalkRoute, ACopyCutShortByMemoryKeepsWholePiecesAndLeaksNothing) {
    RouteBuilder b;
    CRoute* src = TwoLegRoute(b, true);
    std::vector<const CRPLink*> want = walkroute::LinksInOrder(*src);
    bool whole = false;
    for (long n = 1; n < 5000 && !whole; ++n) {
        long live = CVMem::LiveBlocks();
        {
            CRoute copy;
            CVMem::SetFailAfter(n);
            copy = *src;
            CVMem::SetFailAfter(0);
            ASSERT_LE(copy.GetLegSize(), src->GetLegSize()) << n;
            std::vector<const CRPLink*> got = walkroute::LinksInOrder(copy);
            ASSERT_LE(got.size(), want.size()) << n;
            for (int l = 0; l < copy.GetLegSize(); ++l) {
                ASSERT_LE(copy[l]->GetStepSize(), (*src)[l]->GetStepSize()) << n;
                for (int s = 0; s < copy[l]->GetStepSize(); ++s) {
                    const CRouteStep* a = copy[l]->GetStep(s);
                    const CRouteStep* o = (*src)[l]->GetStep(s);
                    ASSERT_LE(a->GetLinkCount(), o->GetLinkCount()) << n;
                    for (int k = 0; k < a->GetLinkCount(); ++k) {
                        EXPECT_EQ(a->GetLink(k)->GetAddDist(), o->GetLink(k)->GetAddDist()) << n;
                        EXPECT_EQ(a->GetLink(k)->m_linkId.linkIdx, k) << n;
                    }
                    for (int g = 0; g < a->GetGuideSize(); ++g) {
                        EXPECT_EQ(a->GetGuideInfoByIdx(g)->GetGuideInfo().kind, o->GetGuideInfoByIdx(g)->GetGuideInfo().kind) << n;
                    }
                }
            }
            for (int i = 0; i < copy.GetIndoorCount(); ++i) {
                EXPECT_EQ(copy.GetIndoorRoute(i)->GetLeg(0)->GetShapePointCount(), 5) << n;  // whole or none
            }
            whole = got.size() == want.size() && copy.GetIndoorCount() == 1;
        }
        EXPECT_EQ(CVMem::LiveBlocks(), live) << n;
    }
    EXPECT_TRUE(whole);
    NDelete(src);
}
