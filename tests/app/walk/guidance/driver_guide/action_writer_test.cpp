#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "support/walkroute/route_builder.h"

using namespace walk_navi;
using walkroute::RouteBuilder;

namespace {

CRGAction* NewAction(int gpDist, int addDist = -1, _RG_Action_State_Enum state = RG_ActionState_Waiting) {
    CRGAction* a = NNew<CRGAction>(1, __FILE__, __LINE__);
    a->SetGPAddDist(gpDist);
    a->SetAddDist(addDist);
    a->SetActionState(state);
    return a;
}

// A writer that makes one action per scripted distance once the walker is
// within 100 m of it, and reports the actions in state 1 as active.
class ScriptWriter : public CRGActionWriter {
public:
    ScriptWriter(_RG_Action_Kind_Enum kind, std::vector<int> dists) : m_kind(kind), m_dists(std::move(dists)) {}
    int MakeAction(const _RG_JourneyProgress_t* p) override {
        ++makes;
        for (size_t i = 0; i < m_dists.size(); ++i) {
            if (m_made.size() > i || m_dists[i] - p->addDist > 100) continue;
            CRGAction* a = NewAction(m_dists[i], m_dists[i], RG_ActionState_Due);
            a->SetActionKind(m_kind);
            SaveGP(a, nullptr);
            m_made.push_back(m_dists[i]);
        }
        return 1;
    }
    int GetActiveActionCount() override {
        int n = 0;
        for (int i = 0; i < GetQueue()->GetCount(); ++i) n += (*GetQueue())[i]->GetActionState() == RG_ActionState_Due;
        return n;
    }
    int GetActiveAction(int i, CRGAction** out) override {
        if (refuse) return 2;
        for (int k = 0; k < GetQueue()->GetCount(); ++k) {
            CRGAction* a = (*GetQueue())[k];
            if (a->GetActionState() == RG_ActionState_Due && i-- == 0) {
                *out = a;
                return 1;
            }
        }
        return 2;
    }
    int makes = 0;
    int refuse = 0;

private:
    _RG_Action_Kind_Enum m_kind;
    std::vector<int> m_dists;
    std::vector<int> m_made;
};

std::vector<int> GPDists(ScriptWriter& w) {
    std::vector<int> out;
    for (int i = 0; i < w.GetQueue()->GetCount(); ++i) out.push_back((*w.GetQueue())[i]->GetGPAddDist());
    return out;
}

_RG_JourneyProgress_t At(int addDist, int onRoute = 1) {
    _RG_JourneyProgress_t p{};
    p.onRoute = onRoute;
    p.addDist = addDist;
    return p;
}

}  // namespace

TEST(ActionWriter, SaveGPKeepsDistanceOrder) {
    ScriptWriter w(RG_Action_Speak, {});
    for (int d : {100, 200, 200}) ASSERT_EQ(1, w.SaveGP(NewAction(d), nullptr));
    CRGAction* late = NewAction(200);
    ASSERT_EQ(1, w.SaveGP(late, nullptr));
    EXPECT_EQ(late, (*w.GetQueue())[3]);
    ASSERT_EQ(1, w.SaveGP(NewAction(50), nullptr));
    EXPECT_EQ((std::vector<int>{50, 100, 200, 200, 200}), GPDists(w));
    EXPECT_EQ(50, w.GetLastSavedGPAddDist());
    EXPECT_EQ(4, w.SaveGP(nullptr, nullptr));
}

TEST(ActionWriter, TrimDropsEndedActionsOncePassed) {
    ScriptWriter w(RG_Action_Speak, {});
    w.SaveGP(NewAction(105, 105, RG_ActionState_Ended), nullptr);
    w.SaveGP(NewAction(90, 90, RG_ActionState_Due), nullptr);  // passed but not ended: kept
    _RG_JourneyProgress_t p = At(100);
    ASSERT_EQ(1, w.TrimAction(&p));
    EXPECT_EQ(2, w.GetQueue()->GetCount());
    p = At(106);
    ASSERT_EQ(1, w.TrimAction(&p));
    EXPECT_EQ((std::vector<int>{90}), GPDists(w));

    w.SaveGP(NewAction(500, 500, RG_ActionState_Ended), nullptr);
    p = At(106, 0);  // off route: an ended action goes even when ahead
    ASSERT_EQ(1, w.TrimAction(&p));
    EXPECT_EQ((std::vector<int>{90}), GPDists(w));
}

TEST(ActionWriter, ActionsByAddDistAndNearest) {
    ScriptWriter w(RG_Action_Speak, {});
    for (int d : {100, 120, 150}) w.SaveGP(NewAction(d, d), nullptr);
    CVArray<CRGAction*> found;
    ASSERT_EQ(1, w.GetActionsByAddDist(100, 50, found));
    ASSERT_EQ(1, found.GetSize());
    EXPECT_EQ(120, found[0]->GetAddDist());
    CVArray<CRGAction*> none;
    EXPECT_EQ(9, w.GetActionsByAddDist(150, 10, none));

    int nearest = 0;
    _RG_JourneyProgress_t p = At(100);
    ASSERT_EQ(1, w.GetNearestActionAddDist(&p, nearest));
    EXPECT_EQ(120, nearest);  // not the one at the walker's distance
    p = At(150);
    EXPECT_EQ(0, w.GetNearestActionAddDist(&p, nearest));
}

TEST(ActionWriter, DestActionAddDist) {
    struct Case {
        double length;
        double endOffset;
        int want;
    } cases[] = {{1000, 20, 950}, {1000, 80, 970}, {40, 20, 0}};
    // One writer kept across the routes too: an answer of an earlier route
    // must not stay.
    ScriptWriter kept(RG_Action_Speak, {});
    for (const Case& c : cases) {
        RouteBuilder b;
        b.AddLeg();
        b.AddStep();
        b.AddLink({{0, 0}, {0, c.length}})->m_length = c.length;
        CRoute* route = b.Finish();
        _NE_RouteNode_t end{};
        end.pos = b.At(c.endOffset, c.length);
        (*route)[0]->SetEndNode(end);
        ScriptWriter w(RG_Action_Speak, {});
        w.SetRouteResult(route);
        EXPECT_EQ(c.want, w.GetDestActionAddDist()) << c.length << " " << c.endOffset;
        kept.SetRouteResult(route);
        EXPECT_EQ(c.want, kept.GetDestActionAddDist()) << c.length << " " << c.endOffset;
        NDelete(route);
    }
    ScriptWriter none(RG_Action_Speak, {});
    EXPECT_EQ(50, none.GetDestActionAddDist());
}

TEST(ActionWriter, DestActionAddDistFollowsAMovedEnd) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep();
    b.AddLink({{0, 0}, {0, 1000}})->m_length = 1000;
    CRoute* route = b.Finish();
    ScriptWriter w(RG_Action_Speak, {});
    w.SetRouteResult(route);
    for (const auto& c : {std::pair<double, int>{20, 950}, {80, 970}, {20, 950}}) {
        _NE_RouteNode_t end{};
        end.pos = b.At(c.first, 1000);
        (*route)[0]->SetEndNode(end);
        EXPECT_EQ(c.second, w.GetDestActionAddDist()) << c.first;
    }
    NDelete(route);
}

TEST(ActionWriter, OutRoadNameOfUnnamedRoadIsEmpty) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep(3);
    b.AddLink({{0, 0}, {0, 50}});
    b.AddStep(1);
    CRPLink* out = b.AddLink({{0, 50}, {50, 50}});
    out->m_name = "无名路";
    b.AddStep(1);
    b.AddLink({{50, 50}, {50, 100}})->m_name = "Main";
    std::unique_ptr<CRoute, void (*)(CRoute*)> route(b.Finish(), [](CRoute* r) { NDelete(r); });
    CRGConfig config;
    _RG_GP_Config_t cfg{100, RG_GP_Cross | RG_GP_Start | RG_GP_Dest};
    CRGGuidePoints gps;
    gps.SetConfig(&config);
    ASSERT_EQ(1, gps.Build(&cfg, route.get(), RG_GP_RemoveMode_Limit));
    _RG_GP_Kind_t cross = RG_GP_Cross;
    CRGGuidePoint first, second;
    ASSERT_EQ(1, gps.GetFirstGuidePoint(&cross, first));
    ScriptWriter w(RG_Action_Speak, {});
    CVString name("x");
    w.GetCrossGPOutRoadName(&first, name);
    EXPECT_TRUE(name.IsEmpty());
    _Route_GuideID_t id{};
    first.GetID(id);
    int r = gps.GetNextGuidePoint(&cross, id, second);
    ASSERT_TRUE(r == 1 || r == 6) << r;
    CVString main;
    w.GetCrossGPOutRoadName(&second, main);
    EXPECT_TRUE(main == "Main");
}

TEST(ActionWriterControl, TrimMakeUpdateThenCollectSpeakFirst) {
    auto* speak = NNew<ScriptWriter>(1, __FILE__, __LINE__, RG_Action_Speak, std::vector<int>{150, 400});
    auto* sign = NNew<ScriptWriter>(1, __FILE__, __LINE__, RG_Action_Sign, std::vector<int>{120});
    CRGActionWriterControl control(speak, sign);
    CRGGuidePoints gps;
    control.Init(nullptr, &gps, 1, 0);

    _RG_JourneyProgress_t p = At(60);
    CVArray<CRGAction*> out;
    ASSERT_EQ(1, control.GetActiveAction(&p, out));
    ASSERT_EQ(2, out.GetSize());
    EXPECT_EQ(RG_Action_Speak, out[0]->GetActionKind());
    EXPECT_EQ(RG_Action_Sign, out[1]->GetActionKind());
    EXPECT_EQ(90, out[0]->GetDistFromVehicle());  // updated after making

    // A non-empty output: 4 and nothing runs.
    EXPECT_EQ(4, control.GetActiveAction(&p, out));
    EXPECT_EQ(1, speak->makes);
    EXPECT_EQ(4, control.GetActiveAction(nullptr, out));

    // A refusing writer: 2 and the output is cleared.
    CVArray<CRGAction*> again;
    sign->refuse = 1;
    EXPECT_EQ(2, control.GetActiveAction(&p, again));
    EXPECT_EQ(0, again.GetSize());

    int nearest = 999999999;
    EXPECT_EQ(1, control.GetNearestActionAddDist(&p, &nearest));
    EXPECT_EQ(120, nearest);
}

TEST(ActionWriterControl, NoGuidePoints) {
    CRGActionWriterControl control(NNew<ScriptWriter>(1, __FILE__, __LINE__, RG_Action_Speak, std::vector<int>{}),
                                   NNew<ScriptWriter>(1, __FILE__, __LINE__, RG_Action_Sign, std::vector<int>{}));
    _RG_JourneyProgress_t p = At(0);
    CVArray<CRGAction*> out;
    EXPECT_EQ(2, control.GetActiveAction(&p, out));
}

TEST(Action, IdsAreCappedToTheirFields) {
    CRGAction a;
    EXPECT_EQ(-1, a.GetAddDist());
    EXPECT_EQ(1, a.GetNotifyNPC());
    a.SetFloorId("F1234567890", 11);
    char floor[12] = {};
    a.GetFloorId(floor, 11);
    EXPECT_EQ(std::string("F1234567"), std::string(floor, 8));
    EXPECT_EQ(0, floor[8]);
    a.SetBuildingId(nullptr, 5);
    a.GetBuildingId(nullptr, 5);
}
