// The director with its two writers: the events of each match result, the
// status reactions, the sign pictures, the paragraphs of the overview and
// the start face-POI texts without a fix.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_action_writer.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VUtf8.h"

using namespace walk_navi;
using walkroute::RouteBuilder;

namespace {

struct RouteDeleter {
    void operator()(CRoute* r) const { NDelete(r); }
};
typedef std::unique_ptr<CRoute, RouteDeleter> OwnedRoute;

struct Leg {
    int length;
    int turn;
    const char16_t* name;
};

// Straight steps north, each with its turn kind and road name.
CRoute* NamedRoute(const std::vector<Leg>& steps, int faceAt = -1) {
    RouteBuilder b;
    b.AddLeg();
    int north = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        b.AddStep(steps[i].turn);
        CRPLink* link = b.AddLink({{0, static_cast<double>(north)}, {0, static_cast<double>(north + steps[i].length)}});
        link->m_length = steps[i].length;
        link->m_name = CVString(steps[i].name);
        if (i == 0 && faceAt >= 0) {
            CGuideInfo* face = b.AddGuide(kGuideFacePoi, 0, faceAt);
            NE_CopyWideText(face->m_guide.poi.name, 32, reinterpret_cast<const unsigned short*>(u"Tower"));
            face->m_guide.poi.value = 77;
        }
        north += steps[i].length;
    }
    return b.Finish();
}

// A match on the route at metre v.
_Match_Result_t MatchAt(const CRoute& route, int v, int status = 4) {
    _Match_Result_t m{};
    m.status = status;
    m.pos.routeDistance = static_cast<unsigned>(v);
    _Route_LinkID_t link{};
    route.GetLinkIDByAddDist(static_cast<unsigned>(v), link);
    m.pos.shapeId = _Route_ShapeID_t{0, 0, link.legIdx, link.stepIdx, link.linkIdx, 0, 0};
    const CRPLink* l = nullptr;
    if (route.GetLinkByID(link, &l) == 1 && l) l->GetShapePointByIdx(0, m.pos.matchedPos);
    return m;
}

std::string Utf8(const CVString& s) { return _tavmo_vi::VUtf8(s); }

// What one popped event showed.
struct Seen {
    int at;
    int kind;
    int maneuver;
    std::string picture;
    std::string text;
    int toGP;
    unsigned heading;
    int remain;
    _NE_Pos_t gp;
};

Seen Describe(int at, const CRGEvent& e) {
    Seen s{at, e.GetRGEventKind(), e.GetManeuverKind(), "", "", 0, 0, 0, _NE_Pos_t{}};
    const CRGEventImp* imp = e.GetImp();
    s.picture = Utf8(imp->simpleMapFile);
    s.heading = imp->startHeading;
    if (s.kind == RG_Event_Speak) {
        s.text = imp->speak.voiceBuffer ? Utf8(CVString(imp->speak.voiceBuffer)) : "";
    } else {
        s.text = Utf8(imp->guideText);
    }
    s.toGP = imp->distToNextGP;
    s.remain = imp->distToNextParagraph;
    s.gp = imp->gpPos;
    return s;
}

class DirectorEventsTest : public ::testing::Test {
protected:
    void SetUp() override { m_before = _tavmo_vi::CVMem::LiveBlocks(); }
    void TearDown() override {
        m_guide.reset();
        m_route.reset();
        EXPECT_EQ(m_before, _tavmo_vi::CVMem::LiveBlocks());
    }
    void Start(CRoute* route, _NE_NaviType_Enum type = NE_NaviType_Walk) {
        m_guide.reset();
        m_route.reset(route);
        m_guide.reset(new CRouteGuideDirector);
        m_guide->Init(&m_config, NE_SoundMode_Text);
        m_guide->SetNaviType(type);
        ASSERT_EQ(1, m_guide->SetRouteResult(route));
        ASSERT_EQ(1, m_guide->SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start));
    }
    // One match result at metre v; every popped event is freed here.
    std::vector<Seen> At(int v, int status = 4) {
        _Match_Result_t m = MatchAt(*m_route, v, status);
        EXPECT_EQ(1, m_guide->SetMapMatchResult(&m));
        return Pop(v);
    }
    std::vector<Seen> Pop(int v) {
        std::vector<Seen> out;
        CRGEvents* events = nullptr;
        EXPECT_EQ(1, m_guide->PopupCurEvents(&events));
        while (CRGEvent* e = events->PopEvent()) {
            EXPECT_NE(nullptr, e->GetImp());
            if (e->GetImp()) out.push_back(Describe(v, *e));
            NDelete(e);
        }
        return out;
    }
    std::vector<Seen> Walk(int from, int to, int step) {
        std::vector<Seen> all;
        for (int v = from; v <= to; v += step) {
            std::vector<Seen> now = At(v);
            all.insert(all.end(), now.begin(), now.end());
        }
        return all;
    }

    long m_before = 0;
    CRGConfig m_config;
    OwnedRoute m_route;
    std::unique_ptr<CRouteGuideDirector> m_guide;
};

}  // namespace

TEST_F(DirectorEventsTest, AWalkShowsSignsWithPicturesSpeaksAndEndsAtTheDestination) {
    Start(NamedRoute({{100, 3, u"甲路"}, {300, 6, u"乙路"}, {200, 1, u"丙路"}}));
    _NE_Sensor_Info_t sensor{};
    sensor.heading = 87.6f;
    m_guide->TriggerSensorInfo(sensor);
    std::vector<Seen> seen = Walk(0, 600, 2);

    int starts = 0, speaks = 0, dests = 0, hides = 0, remains = 0;
    int lastRemain = -1;
    std::map<std::string, std::vector<int>> toGPByPicture;
    std::map<std::pair<double, double>, std::vector<int>> toGP;
    for (const Seen& s : seen) {
        EXPECT_NE(RG_Event_None, s.kind) << s.at;
        if (s.kind == RG_Event_Speak) {
            ++speaks;
            EXPECT_FALSE(s.text.empty()) << s.at;
        }
        if (s.kind == RG_Event_SimpleMapShow || s.kind == RG_Event_SimpleMapUpdate) {
            EXPECT_FALSE(s.picture.empty()) << s.at << " " << s.maneuver;
            if (s.maneuver == 1) {
                ++starts;
                EXPECT_EQ("wn_start.png", s.picture);
                EXPECT_EQ(87u, s.heading);
            } else {
                EXPECT_EQ(0u, s.heading) << s.maneuver;
            }
            if (s.maneuver == 33) ++dests;
            toGPByPicture[s.picture].push_back(s.toGP);
            toGP[{s.gp.x, s.gp.y}].push_back(s.toGP);
        }
        if (s.kind == RG_Event_SimpleMapHide) ++hides;
        if (s.kind == RG_Event_RemainShow || s.kind == RG_Event_RemainUpdate) {
            ++remains;
            EXPECT_NE(lastRemain, s.remain) << s.at;  // a repeated rounded distance is filtered
            lastRemain = s.remain;
        }
    }
    EXPECT_GE(starts, 1);
    EXPECT_GE(dests, 1);
    EXPECT_GE(speaks, 3);
    EXPECT_GE(hides, 1);
    EXPECT_GE(remains, 2);
    EXPECT_GE(toGPByPicture.size(), 3u);  // start, the turns, destination
    for (const auto& p : toGP) {
        for (size_t i = 1; i < p.second.size(); ++i)
            EXPECT_LE(p.second[i], p.second[i - 1]) << p.first.second;  // the sign's distance shrinks
    }
}

TEST_F(DirectorEventsTest, OffRouteMatchesMakeNoEventsButSetTheScene) {
    Start(NamedRoute({{100, 3, u"甲路"}, {300, 6, u"乙路"}}));
    m_guide->SupportIndoorNavi(1);
    _Match_Result_t m = MatchAt(*m_route, 20, 3);
    m.pos.indoor = 1;
    EXPECT_EQ(1, m_guide->SetMapMatchResult(&m));
    EXPECT_TRUE(Pop(20).empty());
    EXPECT_EQ(NE_NaviScene_Indoor, m_guide->GetNaviScene());
    EXPECT_EQ(0, m_guide->GetJourneyProgress().onRoute);
    // The same place on route makes the first events.
    EXPECT_FALSE(At(20).empty());
}

TEST_F(DirectorEventsTest, WritersFollowEachChangeOfScene) {
    // With indoor support an indoor fix has the writers make indoor actions,
    // none on an outdoor route; an outdoor one the outdoor signs and prompts.
    struct Fix {
        int at;
        int indoor;
    };
    struct Case {
        const char* name;
        std::vector<Fix> fixes;
        std::vector<int> lastKinds;  // kinds of the last fix's events
    };
    const std::vector<int> firstOutdoor = {RG_Event_SimpleMapHide, RG_Event_SimpleMapShow, RG_Event_RemainShow};
    const std::vector<Case> cases = {
        {"outdoor", {{20, 0}}, firstOutdoor},
        {"indoor", {{20, 1}}, {}},
        {"indoor, then outdoor: the outdoor actions start", {{20, 1}, {21, 0}}, firstOutdoor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(NamedRoute({{100, 3, u"甲路"}, {300, 6, u"乙路"}}));
        m_guide->SupportIndoorNavi(1);
        std::vector<int> kinds;
        for (const Fix& f : c.fixes) {
            _Match_Result_t m = MatchAt(*m_route, f.at);
            m.pos.indoor = f.indoor;
            EXPECT_EQ(1, m_guide->SetMapMatchResult(&m));
            kinds.clear();
            for (const Seen& e : Pop(f.at)) kinds.push_back(e.kind);
        }
        EXPECT_EQ(c.lastKinds, kinds);
    }
}

TEST_F(DirectorEventsTest, StatusInitialisesTheWritersOnlyOnAChangeToStartOrReplanned) {
    Start(NamedRoute({{100, 3, u"甲路"}, {300, 6, u"乙路"}, {200, 1, u"丙路"}}));
    CRGActionWriter* speak = m_guide->GetWriterControl().GetSpeakWriter();
    CRGActionWriter* sign = m_guide->GetWriterControl().GetSignWriter();
    ASSERT_NE(nullptr, speak);
    ASSERT_NE(nullptr, sign);
    EXPECT_EQ(1, speak->GetStartFlag());
    EXPECT_EQ(0, speak->GetRecordedFlag());
    At(10);
    // Off route: the next status changes run no update, so the queues show
    // whether the writers were initialised (which empties them).
    At(20, 3);
    const int speakQueued = speak->GetQueue()->GetCount();
    const int signQueued = sign->GetQueue()->GetCount();
    ASSERT_GT(speakQueued + signQueued, 0);
    m_guide->SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
    EXPECT_EQ(speakQueued, speak->GetQueue()->GetCount());
    EXPECT_EQ(signQueued, sign->GetQueue()->GetCount());

    m_guide->SetNaviStatus(NE_GuideStatus_Simulated, NE_GuideSubStatus_Replanned);
    EXPECT_EQ(0, speak->GetQueue()->GetCount());
    EXPECT_EQ(0, sign->GetQueue()->GetCount());
    for (CRGActionWriter* w : {speak, sign}) {
        EXPECT_EQ(0, w->GetStartFlag());
        EXPECT_EQ(1, w->GetRecordedFlag());
    }
    EXPECT_EQ(NE_GuideStatus_Real, m_guide->GetPreJourneyProgress().guideStatus);
}

TEST_F(DirectorEventsTest, RemainingDistanceShowsOnlyWhenItsRoundedValueChanges) {
    Start(NamedRoute({{300, 1, u"甲路"}}));
    CRGSignAction remain;
    remain.SetActionKind(RG_Action_Sign);
    remain.SetSignKind(RG_SignKind_RemainInfo);
    struct Case {
        int state;
        int dist;
        int result;
        int kind;
        int shown;
    } cases[] = {
        {1, 123, 1, RG_Event_RemainShow, 120},
        {2, 127, 0, RG_Event_None, 0},  // still 120
        {2, 131, 1, RG_Event_RemainUpdate, 130},
        {4, 131, 1, RG_Event_RemainHide, 0},
        {3, 90, 0, RG_Event_None, 0},
    };
    for (const Case& c : cases) {
        remain.SetActionState(static_cast<_RG_Action_State_Enum>(c.state));
        remain.SetRemainInfo(_RG_RemainInfo_t{c.dist, 77});
        CRGEvent event;
        EXPECT_EQ(c.result, m_guide->BuildRemainInfoEvent(&remain, &event)) << c.dist;
        EXPECT_EQ(c.kind, event.GetRGEventKind()) << c.dist;
        int d = 0, t = 0;
        event.GetRemainDistAndTime(d, t);
        if (c.shown) {
            EXPECT_EQ(c.shown, d);
            EXPECT_EQ(77, t);
        }
    }
    // Other sign kinds are not the remain builder's.
    remain.SetSignKind(RG_SignKind_SimpleMap);
    CRGEvent event;
    EXPECT_EQ(0, m_guide->BuildRemainInfoEvent(&remain, &event));
}

TEST_F(DirectorEventsTest, StartSignCarriesTheSensorHeadingOtherSignsLeaveIt) {
    Start(NamedRoute({{100, 3, u"甲路"}, {300, 1, u"乙路"}}));
    _NE_Sensor_Info_t sensor{};
    struct Case {
        float heading;
        int maneuver;
        unsigned want;
        const char* picture;
    } cases[] = {
        {123.9f, 1, 123, "wn_start.png"},
        {-30.0f, 1, 330, "wn_start.png"},  // folded into [0, 360)
        {123.9f, 7, 0, "wn_turn_left.png"},
        {123.9f, 4, 0, "wn_turn_right.png"},
    };
    for (const Case& c : cases) {
        sensor.heading = c.heading;
        m_guide->TriggerSensorInfo(sensor);
        CRGSignAction sign;
        sign.SetActionKind(RG_Action_Sign);
        sign.SetSignKind(RG_SignKind_SimpleMap);
        sign.SetActionState(RG_ActionState_Due);
        sign.SetManeuverKind(static_cast<_NE_Maneuver_Kind_Enum>(c.maneuver));
        sign.SetAddDist(0);
        sign.SetGPAddDist(100);
        sign.SetDistToNextGP(100);
        CRGEvent event;
        ASSERT_EQ(1, m_guide->BuildSimpleMapEvent(&sign, &event));
        EXPECT_EQ(RG_Event_SimpleMapShow, event.GetRGEventKind());
        _NE_Maneuver_Kind_Enum kind = NE_Maneuver_None;
        unsigned short name[64] = {};
        unsigned heading = 0;
        ASSERT_EQ(1, event.GetRasterMapContent(kind, name, 64, heading));
        EXPECT_EQ(c.want, heading) << c.maneuver;
        EXPECT_EQ(c.picture, Utf8(CVString(name)));
        EXPECT_EQ(100, event.GetImp()->actionToGPDist);
    }
}

TEST_F(DirectorEventsTest, ACrossNearTheStartHidesWhileCyclingShowsWhileWalking) {
    for (_NE_NaviType_Enum type : {NE_NaviType_Walk, NE_NaviType_Cycle}) {
        Start(NamedRoute({{15, 3, u"甲路"}, {300, 1, u"乙路"}}), type);
        CRGGuidePoint cross;
        ASSERT_EQ(1, m_guide->GetGuidePoints()->GetGuidePointByAddDist(15, cross));
        ASSERT_TRUE(cross.IsCross());
        CRGSignAction sign;
        sign.SetActionKind(RG_Action_Sign);
        sign.SetSignKind(RG_SignKind_SimpleMap);
        sign.SetActionState(RG_ActionState_Due);
        sign.SetManeuverKind(static_cast<_NE_Maneuver_Kind_Enum>(4));
        sign.SetAddDist(0);
        sign.SetGPAddDist(15);
        sign.SetDistToNextGP(15);
        CRGEvent event;
        ASSERT_EQ(1, m_guide->BuildSimpleMapEvent(&sign, &event));
        EXPECT_EQ(type == NE_NaviType_Walk ? RG_Event_SimpleMapShow : RG_Event_SimpleMapHide, event.GetRGEventKind())
            << type;
        EXPECT_EQ(cross.GetGPInfo()->pos.y, event.GetImp()->gpPos.y);
        m_guide.reset();
    }
}

TEST(DirectorPictures, SignPictureOfEveryManeuverKind) {
    const char* const golden[42] = {
        "keep",
        "wn_start.png",
        "wn_turn_front.png",
        "wn_turn_right_front.png",
        "wn_turn_right.png",
        "wn_turn_right_back.png",
        "wn_turn_left_back.png",
        "wn_turn_left.png",
        "wn_turn_left_front.png",
        "wn_turn_right_front_straight.png",
        "wn_turn_left_front_straight.png",
        "wn_turn_left_passroad_front.png",
        "wn_turn_right_passroad_front.png",
        "wn_turn_left_passroad_uturn.png",
        "wn_turn_right_passroad_uturn.png",
        "wn_turn_passroad_right.png",
        "wn_turn_left_diagonal_passroad_right_front.png",
        "wn_turn_left_passroad_front.png",
        "wn_turn_left_diagonal_passroad_left_front.png",
        "wn_turn_passroad_left.png",
        "wn_turn_left_diagonal_passroad_left_back.png",
        "wn_turn_passroad_left.png",
        "wn_turn_right_diagonal_passroad_left_front.png",
        "wn_turn_right_passroad_front.png",
        "wn_turn_right_diagonal_passroad_right_front.png",
        "wn_turn_passroad_right.png",
        "wn_turn_right_diagonal_passroad_right_back.png",
        "wn_turn_passroad_left.png",
        "wn_turn_passroad_right.png",
        "wn_turn_goto_leftroad_front.png",
        "wn_turn_goto_rightroad_front.png",
        "wn_turn_goto_leftroad_uturn.png",
        "wn_turn_goto_rightroad_uturn.png",
        "wn_dest.png",
        "wn_overline_bridge.png",
        "wn_underground_passage.png",
        "wn_ring.png",
        "wn_park.png",
        "wn_square.png",
        "wn_ladder.png",
        "wn_waypoint.png",
        "keep",
    };
    CRGConfig config;
    CRouteGuideDirector d;
    d.Init(&config, NE_SoundMode_Text);
    _NE_Sensor_Info_t sensor{};
    sensor.heading = 45.0f;
    d.TriggerSensorInfo(sensor);
    for (int kind = 0; kind <= 41; ++kind) {
        CVString name("keep");
        unsigned heading = 999;
        d.GetSimpleMapFileName(static_cast<_NE_Maneuver_Kind_Enum>(kind), name, heading);
        EXPECT_EQ(golden[kind], Utf8(name)) << kind;
        EXPECT_EQ(kind == 1 ? 45u : 999u, heading) << kind;
    }
}

TEST_F(DirectorEventsTest, ParagraphsServeTheOverviewForWalkingOnly) {
    Start(NamedRoute({{100, 3, u"甲路"}, {300, 6, u"乙路"}, {200, 1, u"丙路"}}));
    CRGSignAction* first = nullptr;
    ASSERT_EQ(1, m_guide->GetFirstParagraphSignAction(&first));
    ASSERT_NE(nullptr, first);
    int last = -1;
    ASSERT_EQ(1, m_guide->GetLastParagraphSignActionID(last));
    ASSERT_GE(last, 1);
    int outdoorLast = -1;
    EXPECT_EQ(1, m_guide->GetOutdoorLastParagraphSignActionID(outdoorLast));
    EXPECT_EQ(last, outdoorLast);
    EXPECT_EQ(0, m_guide->GetIndoorLastParagraphSignActionID(outdoorLast, _RouteID_t{1, 0}));

    std::vector<int> kinds;
    for (int i = 0; i <= last; ++i) {
        _NE_Paragraph_t p{};
        ASSERT_EQ(1, m_guide->GetParagraphAction(p, i, 0)) << i;
        EXPECT_EQ(i, p.id);
        EXPECT_NE(0, p.guideText[0]) << i;
        EXPECT_LE(p.separatorCount, 32u);
        EXPECT_STRNE("", p.simpleMapFile) << i;
        kinds.push_back(p.maneuverKind);
    }
    EXPECT_EQ(1, kinds.front());
    EXPECT_EQ(33, kinds.back());
    _NE_Paragraph_t p{};
    EXPECT_EQ(1, m_guide->GetFirstParagraphAction(p));
    EXPECT_STREQ("wn_start.png", p.simpleMapFile);
    EXPECT_EQ(1, m_guide->GetLastParagraph(p));
    EXPECT_STREQ("wn_dest.png", p.simpleMapFile);

    // Out of range: 0 from the director, 2 through the facade.
    EXPECT_EQ(0, m_guide->GetParagraphAction(p, last, 1));
    EXPECT_EQ(0, m_guide->GetParagraphAction(p, -1, 0));
    _NE_ParagraphShapeIndex_t shape{};
    EXPECT_EQ(0, m_guide->GetParagraphShapeIndex(last + 1, 0, shape));
    EXPECT_EQ(1, m_guide->GetParagraphShapeIndex(0, 0, shape));
    CVArray<_NE_Pos_t> points;
    int direct = -1;
    EXPECT_EQ(0, m_guide->GetParagraphShapePoints(points, direct, 0, last + 1));

    CRGConfig config;
    OwnedRoute route(NamedRoute({{100, 3, u"甲路"}, {300, 1, u"乙路"}}));
    CRouteGuide facade;
    facade.Init(&config, NE_SoundMode_Text);
    facade.SetRouteResult(route.get());
    facade.SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
    EXPECT_EQ(1, facade.GetParagraphAction(p, 0, 0));
    EXPECT_EQ(2, facade.GetParagraphAction(p, 50, 0));
    EXPECT_EQ(0, facade.GetDirector()->GetParagraphAction(p, 50, 0));

    CRouteGuide cycling;
    cycling.Init(&config, NE_SoundMode_Text);
    cycling.SetNaviType(NE_NaviType_Cycle);
    cycling.SetRouteResult(route.get());
    cycling.SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
    EXPECT_EQ(9, cycling.GetDirector()->GetParagraphAction(p, 0, 0));
    EXPECT_EQ(2, cycling.GetParagraphAction(p, 0, 0));
    int id = 0;
    EXPECT_EQ(9, cycling.GetDirector()->GetLastParagraphSignActionID(id));
}

TEST_F(DirectorEventsTest, StartFacePoiTextsWithoutAFix) {
    // With the start road's name.
    Start(NamedRoute({{100, 3, u"甲路"}, {300, 1, u"乙路"}}, 30));
    CVString voice("x");
    ASSERT_EQ(1, m_guide->BuildStartFacePoiVoiceNoGPS(voice));
    CVString want("x");
    CRGVCContainer::ConnectVoiceCode(want, RG_VC_Please);
    CRGVCContainer::ConnectVoiceCode(want, RG_VC_WalkTo);
    CRGVCContainer::ConnectSpecialStr(want, CVString(u"甲路"));
    CRGVCContainer::ConnectVoiceCode(want, RG_VC_Towards);
    CRGVCContainer::ConnectSpecialStr(want, CVString("Tower"));
    CRGVCContainer::ConnectVoiceCode(want, RG_VC_Direction);
    CRGVCContainer::ConnectVoiceCode(want, RG_VC_SetOff);
    EXPECT_EQ(Utf8(want), Utf8(voice));
    EXPECT_EQ(0, Utf8(voice).find("x<C:79><C:97><S:"));

    CVString text("old");
    CVArray<_NE_StrSeparateIdx_t> seps;
    ASSERT_EQ(1, m_guide->BuildStartFacePoiSimpleTextNoGPS(text, seps));
    EXPECT_EQ("请走到甲路向Tower方向出发", Utf8(text));
    struct Part {
        unsigned idx, count, highlight, type;
    } parts[] = {{0, 1, 0, 0}, {1, 2, 0, 0}, {3, 2, 1, 5}, {5, 1, 1, 0}, {6, 5, 1, 5}, {11, 2, 0, 0}, {13, 2, 0, 0}};
    ASSERT_EQ(7, seps.GetSize());
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(parts[i].idx, seps[i].unIdx) << i;
        EXPECT_EQ(parts[i].count, seps[i].unWordCnt) << i;
        EXPECT_EQ(parts[i].highlight, seps[i].bHighLight) << i;
        EXPECT_EQ(parts[i].type, static_cast<unsigned>(seps[i].enWordType)) << i;
    }

    // Without a road name "向" is not highlighted and "走到" is left out.
    Start(NamedRoute({{100, 3, u""}, {300, 1, u"乙路"}}, 30));
    ASSERT_EQ(1, m_guide->BuildStartFacePoiSimpleTextNoGPS(text, seps));
    EXPECT_EQ("请向Tower方向出发", Utf8(text));
    ASSERT_EQ(5, seps.GetSize());
    EXPECT_EQ(0u, seps[1].bHighLight);
    EXPECT_EQ(5u, static_cast<unsigned>(seps[2].enWordType));
    voice.Empty();
    ASSERT_EQ(1, m_guide->BuildStartFacePoiVoiceNoGPS(voice));
    EXPECT_EQ(std::string::npos, Utf8(voice).find("<C:97>"));

    // No face POI: 2, through the facade too.
    Start(NamedRoute({{100, 3, u"甲路"}, {300, 1, u"乙路"}}));
    voice.Empty();
    EXPECT_EQ(2, m_guide->BuildStartFacePoiVoiceNoGPS(voice));
    EXPECT_TRUE(voice.IsEmpty());
    EXPECT_EQ(2, m_guide->BuildStartFacePoiSimpleTextNoGPS(text, seps));
    CRouteGuide facade;
    EXPECT_EQ(2, facade.BuildStartFacePoiVoiceNoGPS(voice));
}

TEST_F(DirectorEventsTest, StartSignOfAFacePoiRouteBringsTheHintEvent) {
    Start(NamedRoute({{100, 3, u"甲路"}, {300, 1, u"乙路"}}, 30));
    std::vector<Seen> seen = At(0);
    bool hint = false, startSign = false;
    for (const Seen& s : seen) {
        if (s.kind == RG_Event_FacePoiShow) hint = true;
        if (s.kind == RG_Event_SimpleMapShow && s.maneuver == 1) startSign = true;
    }
    EXPECT_TRUE(hint);
    EXPECT_TRUE(startSign);
}

TEST_F(DirectorEventsTest, RunningOutOfMemoryWhileMakingEventsKeepsTheEventsMade) {
    auto route = [] { return NamedRoute({{100, 3, u"甲路"}, {300, 6, u"乙路"}, {200, 1, u"丙路"}}, 30); };
    Start(route());
    _Match_Result_t first = MatchAt(*m_route, 0);
    ASSERT_EQ(1, m_guide->SetMapMatchResult(&first));
    const size_t all = Pop(0).size();
    ASSERT_GE(all, 3u);  // start voice, start sign, face-POI hint, remaining distance
    // One allocation of the pass fails, each in turn.
    bool sawFailure = false;
    for (long n = 1; n < 400; ++n) {
        Start(route());
        _Match_Result_t m = MatchAt(*m_route, 0);
        _tavmo_vi::CVMem::SetFailAfter(n);
        int r = m_guide->SetMapMatchResult(&m);
        _tavmo_vi::CVMem::SetFailAfter(0);
        ASSERT_TRUE(r == 1 || r == 3) << n;
        std::vector<Seen> events = Pop(0);  // every kept event is whole (checked in Pop)
        for (const Seen& s : events) EXPECT_NE(RG_Event_None, s.kind) << n;
        EXPECT_LE(events.size(), all) << n;
        if (r == 3) {
            sawFailure = true;
            EXPECT_LT(events.size(), all) << n;
        }
    }
    EXPECT_TRUE(sawFailure);
}

TEST_F(DirectorEventsTest, AOneStepRouteStillShowsItsStartAndDestination) {
    Start(NamedRoute({{250, 1, u"甲路"}}));
    std::vector<Seen> seen = Walk(0, 250, 5);
    bool start = false, dest = false;
    for (const Seen& s : seen) {
        if (s.kind != RG_Event_SimpleMapShow && s.kind != RG_Event_SimpleMapUpdate) continue;
        if (s.picture == "wn_start.png") start = true;
        if (s.picture == "wn_dest.png") dest = true;
    }
    EXPECT_TRUE(start);
    EXPECT_TRUE(dest);
}

TEST_F(DirectorEventsTest, ParagraphQueriesFromAnotherThreadWhileTheQueueIsRebuilt) {
    Start(NamedRoute({{100, 3, u"甲路"}, {300, 6, u"乙路"}, {200, 1, u"丙路"}}));
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    CRouteGuideDirector* d = m_guide.get();
    std::thread reader([&] {
        while (!stop.load()) {
            _NE_Paragraph_t p{};
            _NE_ParagraphShapeIndex_t shape{};
            CVArray<_NE_Pos_t> points;
            int direct = 0, id = 0;
            int r = d->GetParagraphAction(p, 1, 0);
            d->GetParagraphShapeIndex(0, 0, shape);
            d->GetParagraphShapePoints(points, direct, 0, 0);
            d->GetLastParagraphSignActionID(id);
            if (r == 1) answered.fetch_add(1);
        }
    });
    // Each change to sub-status 4 and back to 1 rebuilds the queue.
    for (int i = 0; i < 50 || (answered.load() == 0 && i < 100000); ++i) {
        d->SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Replanned);
        d->SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
    }
    stop.store(true);
    reader.join();
    EXPECT_GT(answered.load(), 0);
}
