// The speak writer's frame: the speaking window and states, placement,
// the window of guide points, the rules (repetition points, road names,
// broadcasts, cloud guides) and bad input.
#include "speak_fixture.h"

using namespace speaktest;

namespace {

class SpeakWriter : public NoLeaks {};

// A waiting prompt anchored at addDist with the given timings.
CRGSpeakAction* Prompt(int addDist, int start, int stop) {
    CRGSpeakAction* a = NNew<CRGSpeakAction>(1, __FILE__, __LINE__);
    a->SetAddDist(addDist);
    a->SetGPAddDist(addDist);
    a->SetStartTiming(start);
    a->SetStopTiming(stop);
    return a;
}

}  // namespace

TEST_F(SpeakWriter, WindowOpensStrictlyInsideItsTimings) {
    struct Case {
        int walker;
        _RG_Action_State_Enum want;
    } cases[] = {{1000, RG_ActionState_Waiting},
                 {1001, RG_ActionState_Due},
                 {1012, RG_ActionState_Due},
                 {1024, RG_ActionState_Due},
                 {1025, RG_ActionState_Waiting},
                 {1026, RG_ActionState_Ended}};
    for (const Case& c : cases) {
        CRGSpeakActionWriter w;
        ASSERT_EQ(1, w.Init(nullptr, nullptr, 1, 0));
        CRGSpeakAction* a = Prompt(1000, 0, -25);
        ASSERT_EQ(1, w.SaveGP(a, nullptr));
        _RG_JourneyProgress_t p = At(c.walker);
        EXPECT_EQ(1, w.UpdateAction(&p));
        EXPECT_EQ(c.want, a->GetActionState()) << c.walker;
        EXPECT_EQ(1000 - c.walker, a->GetDistFromVehicle());
        EXPECT_EQ(c.want == RG_ActionState_Due ? 1 : 0, w.GetActiveActionCount()) << c.walker;
    }
}

TEST_F(SpeakWriter, ActivePromptIsSpokenOnceAndAJumpedWindowEndsUnspoken) {
    CRGSpeakActionWriter w;
    w.Init(nullptr, nullptr, 1, 0);
    CRGSpeakAction* spoken = Prompt(1000, 0, -25);
    CRGSpeakAction* jumped = Prompt(1100, 0, -25);
    w.SaveGP(spoken, nullptr);
    w.SaveGP(jumped, nullptr);
    _RG_JourneyProgress_t p = At(1010);
    w.UpdateAction(&p);
    CRGAction* out = nullptr;
    ASSERT_EQ(1, w.GetActiveAction(0, &out));
    EXPECT_EQ(spoken, out);
    EXPECT_EQ(2, w.GetActiveAction(1, &out));
    EXPECT_EQ(4, w.GetActiveAction(0, nullptr));
    p = At(1090);
    w.UpdateAction(&p);
    EXPECT_EQ(RG_ActionState_Ended, spoken->GetActionState());
    EXPECT_EQ(RG_ActionState_Waiting, jumped->GetActionState());
    p = At(1130);  // from 10 m before the anchor to 30 m past it in one update
    w.UpdateAction(&p);
    EXPECT_EQ(RG_ActionState_Ended, jumped->GetActionState());
    EXPECT_EQ(0, w.GetActiveActionCount());
}

TEST_F(SpeakWriter, WithoutProgressNothingChanges) {
    CRGSpeakActionWriter w;
    w.Init(nullptr, nullptr, 1, 0);
    CRGSpeakAction* a = Prompt(10, 0, -25);
    w.SaveGP(a, nullptr);
    EXPECT_EQ(2, w.MakeAction(nullptr));
    EXPECT_EQ(2, w.UpdateAction(nullptr));
    EXPECT_EQ(1, w.GetQueue()->GetCount());
    EXPECT_EQ(RG_ActionState_Waiting, a->GetActionState());
    EXPECT_EQ(-1, a->GetDistFromVehicle());
    _RG_JourneyProgress_t invalid = At(20);
    invalid.onRoute = 0;
    EXPECT_EQ(1, w.MakeAction(&invalid));
    EXPECT_EQ(1, w.GetQueue()->GetCount());
}

TEST_F(SpeakWriter, FullQueueMakesNothingButStillUpdates) {
    RoutePtr route = Corridor({{200, 3}}, 600);
    CRGConfig config;
    SpeakWalk sw(route.get(), config);
    ASSERT_EQ(1, sw.walk.Start());
    for (int i = 0; i < CRGSpeakActionWriter::kMaxQueuedActions; ++i) {
        sw.writer->SaveGP(Prompt(5000 + i, 0, -25), nullptr);
    }
    sw.walk.PassAt(0);
    EXPECT_EQ(CRGSpeakActionWriter::kMaxQueuedActions, sw.writer->GetQueue()->GetCount());
    EXPECT_EQ(5000, Queued(*sw.writer)[0]->GetDistFromVehicle());
}

TEST_F(SpeakWriter, TurnPlacementMovesTheAnchorAfterThePreviousPointAndStopsBeforeTheDestination) {
    struct Case {
        std::vector<Turn> turns;
        double length;
        int result, addDist, start, stop;
    } cases[] = {
        // 200 m after the start: A = G - 50, S = 0, T = -25.
        {{{200, 3}}, 1000, 1, 150, 0, -25},
        // The previous crossing ends 30 m before: A = E + 15 = G - 15, T = -15.
        {{{170, 6}, {200, 3}}, 1000, 1, 185, 0, -15},
        // The destination prompt at 151: the window is cut there (T = A - D).
        {{{200, 3}}, 201, 1, 150, 0, -1},
        // The destination prompt at 150: the anchor is not before it.
        {{{200, 3}}, 200.9, 9, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RoutePtr route = Corridor(c.turns, c.length);
        CRGConfig config;
        CRGGuidePoints gps;
        ASSERT_EQ(1, BuildPoints(gps, config, route.get()));
        CRGGuidePoint prev, gp, next;
        ASSERT_EQ(1, gps.GetGuidePointByAddDist(200, gp));
        ASSERT_EQ(1, gps.GetGuidePointByAddDist(c.turns.size() > 1 ? 170 : 0, prev));
        _Route_GuideID_t id{};
        gp.GetID(id);
        _RG_GP_Kind_t kinds = RG_GP_Cross | RG_GP_Dest;
        gps.GetNextGuidePoint(&kinds, id, next);
        CRGSpeakActionWriter w;
        w.SetConfig(&config);
        w.Init(route.get(), &gps, 1, 0);
        _RG_JourneyProgress_t p = At(0);
        EXPECT_EQ(c.result, w.MakeNormalWalkCrossAction(&p, &prev, &gp, &next, 50, 1, 1, 0, nullptr)) << c.length;
        std::vector<CRGSpeakAction*> q;
        for (CRGSpeakAction* a : Queued(w)) {
            if (!a->IsInsertDirectFlag()) q.push_back(a);  // the go-along prompt is placed on its own
        }
        if (c.result != 1) {
            EXPECT_TRUE(q.empty());
            continue;
        }
        ASSERT_EQ(1u, q.size());
        EXPECT_EQ(c.addDist, q[0]->GetAddDist());
        EXPECT_EQ(c.start, q[0]->GetStartTiming());
        EXPECT_EQ(c.stop, q[0]->GetStopTiming()) << c.length;
        EXPECT_EQ(200, q[0]->GetGPAddDist());
        EXPECT_EQ(c.addDist, q[0]->GetDistFromVehicle());
    }
}

TEST_F(SpeakWriter, RepetitionPointsOfGoAlongPrompts) {
    struct Case {
        _NE_NaviType_Enum type;
        int first;
        std::vector<int> want;
    } cases[] = {
        {NE_NaviType_Walk, 1234, {1000, 500, 300}},
        {NE_NaviType_Walk, 420, {300}},
        {NE_NaviType_Walk, 250, {}},
        {NE_NaviType_Cycle, 3600, {3000, 2000, 1000, 500}},
        {NE_NaviType_Cycle, 3200, {2000, 1000, 500}},
        {NE_NaviType_EBike, 1200, {500}},
        {NE_NaviType_Cycle, 800, {}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (int p = CRGSpeakActionWriter::CalcNextSpeakPos(c.type, c.first, 1); p > 0 && got.size() < 10;
             p = CRGSpeakActionWriter::CalcNextSpeakPos(c.type, p, 0)) {
            got.push_back(p);
        }
        EXPECT_EQ(c.want, got) << c.first;
    }
    EXPECT_EQ(-1, CRGSpeakActionWriter::CalcNextSpeakPos(static_cast<_NE_NaviType_Enum>(7), 5000, 1));
}

TEST_F(SpeakWriter, DirectionTexts) {
    struct Case {
        int dist;
        const char* want;
    } cases[] = {{850, "850米"}, {1000, "1公里"}, {1049, "1公里"}, {1250, "1.3公里"}, {0, ""}, {-20, ""}};
    for (const Case& c : cases) {
        CVString out;
        CRGSpeakActionWriter::BuildDirectGuideDistText(c.dist, out);
        EXPECT_EQ(c.want, _tavmo_vi::VUtf8(out)) << c.dist;
    }
    CRGVCContainer vc;
    CRGSpeakAction a;
    a.SetVoiceContainer(&vc);
    CVString codes;
    CRGSpeakActionWriter::BuildDirectGuideVoiceCodeString(NE_Maneuver_None, NE_NaviType_Walk, CVString("R1"), codes);
    a.SetVoiceCodeString(codes);
    EXPECT_EQ("沿R1继续直行", Spoken(a));
    codes.Empty();
    CRGSpeakActionWriter::BuildDirectGuideVoiceCodeString(NE_Maneuver_None, NE_NaviType_Cycle, CVString("R1"), codes);
    a.SetVoiceCodeString(codes);
    EXPECT_EQ("沿R1继续骑形", Spoken(a));
}

TEST_F(SpeakWriter, RoadNamesAreRewrittenForSpeaking) {
    CRGConfig config;
    CRGSpeakActionWriter w;
    w.SetConfig(&config);
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {{"G101", "G幺零幺"},
                 {"北大地大街", "北大帝大街"},
                 {"", ""},
                 {"Rue Grimaldi", "Rue Grimaldi"},
                 // The first unit of an earlier word without the word: a later one is still found.
                 {"上闵行路", "上闵航路"},
                 {"朝阳路民乐路", "朝阳路民叻路"},
                 {"2号线", "二号线"},
                 {"京藏", "京葬"}};
    for (const Case& c : cases) {
        CVString name(c.in);
        EXPECT_EQ(1, w.TransformRoadName(name));
        EXPECT_EQ(c.want, _tavmo_vi::VUtf8(name)) << c.in;
    }
    // A digit string shorter than ten characters leaves the digits it lacks.
    CRGConfig shortDigits;
    shortDigits.m_digitWords = CVString(u"零幺");
    w.SetConfig(&shortDigits);
    CVString name("120");
    w.TransformRoadName(name);
    EXPECT_EQ("幺2零", _tavmo_vi::VUtf8(name));
}

namespace {

// A broadcast guide on the route's first step.
void AddBroadcast(CRoute& route, int dist, int pre, int after, const char16_t* text, int contentType = 0) {
    BroadcastDetailGuideinfo info;
    info.broadcastDist = dist;
    info.preDist = pre;
    info.afterDist = after;
    info.notifyFlag = 1;
    info.contentType = contentType;
    info.content = CVString(text);
    CBroadcastDetailGuide guide;
    guide.SetBroadcastDetailGuideinfo(info);
    route[0]->GetStep(0)->AddBroadcastDetaiGuide(guide);
}

}  // namespace

TEST_F(SpeakWriter, BroadcastSpeaksOnceAnchoredBeforeItsPoint) {
    RoutePtr route = Corridor({}, 1000);
    AddBroadcast(*route, 500, 100, 50, u"前方经过喷泉");
    AddBroadcast(*route, 500, 100, 50, u"不说", 1);  // other content types are not spoken
    CRGConfig config;
    SpeakWalk sw(route.get(), config);
    ASSERT_EQ(1, sw.walk.Start());
    sw.walk.WalkTo(399);
    EXPECT_EQ(nullptr, QueuedWithText(*sw.writer, "前方经过喷泉"));
    sw.walk.PassAt(400);
    const CRGSpeakAction* a = QueuedWithText(*sw.writer, "前方经过喷泉");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(400, a->GetAddDist());
    EXPECT_EQ(0, a->GetStartTiming());
    EXPECT_EQ(-25, a->GetStopTiming());
    EXPECT_EQ(500, a->GetServerBroadcastPointAddDist());
    sw.walk.WalkToEnd();
    std::vector<WalkRow> rows = sw.walk.SpeakRows();
    EXPECT_EQ(1, CountText(rows, "前方经过喷泉"));
    EXPECT_EQ(0, CountText(rows, "不说"));
    ASSERT_NE(nullptr, FindText(rows, "前方经过喷泉"));
    EXPECT_EQ(401, FindText(rows, "前方经过喷泉")->dist);
}

TEST_F(SpeakWriter, BroadcastDistancesFromTheServiceAreBounded) {
    RoutePtr route = Corridor({}, 1000);
    AddBroadcast(*route, 300, -2147483647 - 1, 2147483647, u"广场");  // the pre-distance is taken as 0
    AddBroadcast(*route, 2147483647, 2147483647, 0, u"远方");
    CRGConfig config;
    SpeakWalk sw(route.get(), config);
    ASSERT_EQ(1, sw.walk.Start());
    sw.walk.WalkToEnd();
    std::vector<WalkRow> rows = sw.walk.SpeakRows();
    const WalkRow* square = FindText(rows, "广场");
    ASSERT_NE(nullptr, square) << sw.walk.Csv();
    EXPECT_EQ(301, square->dist);
    EXPECT_EQ(1, CountText(rows, "广场"));
    EXPECT_EQ(0, CountText(rows, "远方"));  // its anchor lies past the destination prompt
}

TEST_F(SpeakWriter, CloudGuidedPointsAreSilentOnFootButNotOnABicycle) {
    struct Case {
        _NE_NaviType_Enum type;
        bool spoken;
    } cases[] = {{NE_NaviType_Walk, false}, {NE_NaviType_Cycle, true}};
    for (const Case& c : cases) {
        RoutePtr route = Corridor({{300, 3}}, 800, [](RouteBuilder& b) {
            (void)b;
        });
        (*route)[0]->GetStep(0)->m_hasCloudGuide = 1;
        CRGConfig config;
        config.m_leadDist = c.type == NE_NaviType_Walk ? 50 : 100;
        JourneyOptions o;
        o.naviType = c.type;
        SpeakWalk sw(route.get(), config, o);
        ASSERT_EQ(1, sw.walk.Start());
        sw.walk.PassAt(0);
        int about300 = 0;
        for (CRGSpeakAction* a : Queued(*sw.writer)) about300 += a->GetGPAddDist() == 300;
        EXPECT_EQ(c.spoken, about300 > 0) << c.type;
    }
}

TEST_F(SpeakWriter, FerryNeedsTwoHundredMetresBeforeItsLeavePrompt) {
    for (int at : {150, 250}) {
        RoutePtr route = Corridor({{static_cast<double>(at), 3, 6}}, 900);
        CRGConfig config;
        CRGGuidePoints gps;
        ASSERT_EQ(1, BuildPoints(gps, config, route.get()));
        CRGGuidePoint start, gp, dest;
        ASSERT_EQ(1, gps.GetGuidePointByAddDist(0, start));
        ASSERT_EQ(1, gps.GetGuidePointByAddDist(static_cast<unsigned>(at), gp));
        ASSERT_EQ(1, gps.GetDestGuidePoint(dest));
        CRGSpeakActionWriter w;
        w.SetConfig(&config);
        w.SetNaviType(NE_NaviType_Cycle);
        w.Init(route.get(), &gps, 1, 0);
        _RG_JourneyProgress_t p = At(0);
        EXPECT_EQ(1, w.MakeLeaveFerryAction(&p, &start, &gp, &dest, nullptr));
        if (at == 150) {
            EXPECT_TRUE(Queued(w).empty());
        } else {
            ASSERT_EQ(1u, Queued(w).size());
            EXPECT_EQ("前方准备下轮渡.", Spoken(*Queued(w)[0]));
            EXPECT_EQ(at - 100, Queued(w)[0]->GetAddDist());
        }
    }
}

TEST_F(SpeakWriter, IndoorCrossingsRightAfterTheIndoorStart) {
    struct Case {
        int at;
        int anchor;
    } cases[] = {{20, 3}, {30, 3}, {31, 11}, {40, 11}};
    for (const Case& c : cases) {
        _RG_GP_Info_t si{};
        si.kind = RG_GP_Start | RG_GP_Indoor;
        _RG_GP_Info_t ci{};
        ci.kind = RG_GP_Indoor;
        ci.addDist = c.at;
        ci.indoor.poiType = 1;
        ci.indoor.floorId[0] = 'F';
        ci.indoor.floorId[1] = '3';
        CRGGuidePoint start, cross, none;
        start.SetGPInfo(nullptr, si);
        cross.SetGPInfo(nullptr, ci);
        CRGSpeakActionWriter w;
        w.Init(nullptr, nullptr, 1, 0);
        _RG_JourneyProgress_t p = At(0);
        EXPECT_EQ(1, w.MakeIndoorNormalWalkAction(&p, &start, &cross, &none, nullptr));
        ASSERT_EQ(1u, Queued(w).size());
        const CRGSpeakAction* a = Queued(w)[0];
        EXPECT_EQ(c.anchor, a->GetAddDist()) << c.at;
        EXPECT_EQ(1, a->GetStartTiming());
        EXPECT_EQ(-15, a->GetStopTiming());
        EXPECT_EQ(59, a->GetManeuverKind());
        EXPECT_EQ("目的地在F3层请依照图示路线乘直梯前往", Spoken(*a));
    }
}

TEST_F(SpeakWriter, UninitFreesActiveActions) {
    RoutePtr route = Corridor({{100, 3}, {150, 6}}, 400);
    CRGConfig config;
    {
        SpeakWalk sw(route.get(), config);
        ASSERT_EQ(1, sw.walk.Start());
        sw.walk.WalkTo(60);
        ASSERT_GT(sw.writer->GetQueue()->GetCount(), 0);
        EXPECT_EQ(1, sw.writer->Uninit());
        EXPECT_EQ(0, sw.writer->GetQueue()->GetCount());
        EXPECT_EQ(0, sw.writer->GetActiveActionCount());
    }
}

TEST_F(SpeakWriter, GoAlongRepetitionPassedUnheardMovesToTheNextPoint) {
    CRGSpeakActionWriter w;
    w.Init(nullptr, nullptr, 1, 0);
    CRGSpeakAction* a = Prompt(25, 0, -1275);
    a->SetGPAddDist(1300);
    a->SetInsertDirectFlag(1);
    CRGVCContainer vc;
    a->SetVoiceContainer(&vc);
    w.SaveGP(a, nullptr);
    struct Step {
        int walker;
        _RG_Action_State_Enum state;
        int nextSpeakPos;
        const char* spoken;  // null: not active
    } steps[] = {
        {26, RG_ActionState_Due, 1000, "沿当前道路继续直行1.3公里"},
        {200, RG_ActionState_Silent, 1000, nullptr},
        {320, RG_ActionState_Silent, 500, nullptr},  // 20 m past 300 with no update inside 15 m
        {790, RG_ActionState_Updated, 300, "沿当前道路继续直行500米"},
        {800, RG_ActionState_Silent, 300, nullptr},
        {990, RG_ActionState_Updated, -1, "沿当前道路继续直行300米"},
        {995, RG_ActionState_Ended, -1, nullptr},
    };
    for (const Step& s : steps) {
        _RG_JourneyProgress_t p = At(s.walker);
        w.UpdateAction(&p);
        EXPECT_EQ(s.state, a->GetActionState()) << s.walker;
        EXPECT_EQ(s.nextSpeakPos, a->GetNextSpeakPos()) << s.walker;
        if (s.spoken) {
            EXPECT_EQ(s.spoken, Spoken(*a)) << s.walker;
        }
    }
}

TEST_F(SpeakWriter, CrossingAtALandmarkNamesItAfterTheTurn) {
    RoutePtr route = Corridor({{200, 3}}, 600);
    CRGConfig config;
    CRGGuidePoints gps;
    ASSERT_EQ(1, BuildPoints(gps, config, route.get()));
    CRGGuidePoint gp;
    ASSERT_EQ(1, gps.GetGuidePointByAddDist(200, gp));
    gp.GetGPInfoRef().kind |= RG_GP_Construction;
    const char16_t* site = u"喷泉";
    for (int i = 0; site[i]; ++i) gp.GetGPInfoRef().construction.name[i] = static_cast<unsigned short>(site[i]);
    CRGSpeakActionWriter w;
    w.SetConfig(&config);
    w.Init(route.get(), &gps, 1, 0);
    CVString codes;
    EXPECT_EQ(1, w.ConnectVoiceString(&gp, codes, 1, 1, 0));
    CRGSpeakAction a;
    CRGVCContainer vc;
    a.SetVoiceContainer(&vc);
    a.SetVoiceCodeString(codes);
    EXPECT_EQ("路口右转,前往喷泉方向", Spoken(a));
    EXPECT_EQ(4, w.ConnectVoiceString(nullptr, codes, 1, 1, 0));
}

namespace {

// What a pass leaves readable on a queued prompt.
std::string PromptState(const CRGSpeakAction& a) {
    return std::to_string(a.GetActionState()) + "/" + std::to_string(a.GetAddDist()) + "/" +
           std::to_string(a.GetGPAddDist()) + "/" + std::to_string(a.GetStartTiming()) + "/" +
           std::to_string(a.GetStopTiming()) + "/" + std::to_string(a.GetDistFromVehicle()) + "/" +
           std::to_string(a.IsNeedSilent()) + "/" + std::to_string(a.GetNextSpeakPos()) + "/" + Spoken(a);
}

std::vector<std::string> PromptStates(CRGSpeakActionWriter& w) {
    std::vector<std::string> out;
    for (const CRGSpeakAction* a : Queued(w)) out.push_back(PromptState(*a));
    return out;
}

enum class QueueEdit {
    None,
    RetimeAFarPrompt,
    EndAFarPrompt,
    EmptyTheQueue,
    SaveFromOutside,
    PushFromOutside,
    SwapTheLastFromOutside
};

void EditQueue(QueueEdit e, CRGSpeakActionWriter& w, int v, const CRGVCContainer& phrases) {
    std::vector<CRGSpeakAction*> q = Queued(w);
    if (e == QueueEdit::RetimeAFarPrompt && !q.empty()) {
        // The last prompt, far ahead, now opens just ahead of the walker.
        q.back()->SetAddDist(v + 3);
        q.back()->SetStartTiming(10);
    } else if (e == QueueEdit::EndAFarPrompt && !q.empty()) {
        q.back()->SetActionState(RG_ActionState_Ended);
    } else if (e == QueueEdit::EmptyTheQueue) {
        w.RemoveAllDeqActions();
    } else if (e == QueueEdit::SaveFromOutside || e == QueueEdit::PushFromOutside ||
               e == QueueEdit::SwapTheLastFromOutside) {
        if (e == QueueEdit::SwapTheLastFromOutside && !q.empty()) {
            // As many prompts as before, the last one another.
            w.GetQueue()->RemoveAt(w.GetQueue()->GetCount() - 1);
            NDelete(q.back());
        }
        CRGSpeakAction* a = Prompt(v + 40, 10, -20);
        a->SetGPAddDist(v + 60);
        a->SetVoiceContainer(&phrases);
        a->SetVoiceCodeString(CVString("<C:53>"));
        if (e == QueueEdit::SaveFromOutside) {
            w.SaveGP(a, nullptr);
        } else {
            w.GetQueue()->PushBack(a);
        }
    }
}

}  // namespace

// Prompts waiting far ahead are not visited by every pass: what a pass
// leaves readable on them (states, distances, texts) and every prompt
// spoken equal a writer whose passes visit every prompt, also when the
// queue is edited from outside mid-walk.
TEST_F(SpeakWriter, FarPromptsReadAsIfEveryPassVisitedThem) {
    struct Case {
        const char* name;
        QueueEdit edit;
        int step;  // metres between passes
    };
    const std::vector<Case> cases = {
        {"a metre a pass", QueueEdit::None, 1},
        {"long strides", QueueEdit::None, 17},
        {"a far prompt retimed", QueueEdit::RetimeAFarPrompt, 2},
        {"a far prompt ended", QueueEdit::EndAFarPrompt, 2},
        {"queue emptied", QueueEdit::EmptyTheQueue, 2},
        {"prompt saved from outside", QueueEdit::SaveFromOutside, 2},
        {"prompt pushed from outside", QueueEdit::PushFromOutside, 2},
        {"last prompt swapped from outside", QueueEdit::SwapTheLastFromOutside, 2},
    };
    // Forty turns 45 to 400 m apart, then a 900 m stretch: more prompts than
    // the queue holds.
    auto makeRoute = [] {
        std::vector<Turn> turns;
        double at = 0;
        for (int i = 0; i < 40; ++i) {
            at += 45 + (i * 37) % 356;
            turns.push_back(Turn{at, i % 2 ? 3 : 6});
        }
        return Corridor(turns, at + 900);
    };
    CRGConfig config;
    CRGVCContainer phrases;  // of the prompts added from outside
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutePtr farRoute = makeRoute(), allRoute = makeRoute();
        SpeakWalk far(farRoute.get(), config), all(allRoute.get(), config);
        all.writer->FollowFarPrompts(false);
        ASSERT_EQ(1, far.walk.Start());
        ASSERT_EQ(1, all.walk.Start());
        const int end = far.walk.RouteLength();
        int followed = 0;
        bool edited = false;
        for (int v = 0; v < end; v += c.step) {
            if (!edited && v >= 1200) {
                EditQueue(c.edit, *far.writer, v, phrases);
                EditQueue(c.edit, *all.writer, v, phrases);
                edited = true;
            }
            far.walk.PassAt(v);
            all.walk.PassAt(v);
            for (const CRGSpeakAction* a : Queued(*far.writer)) followed += a->Follows();
            // Read at every fifth pass only: reads between passes must not matter.
            if ((v / c.step) % 5 != 0) continue;
            ASSERT_EQ(PromptStates(*all.writer), PromptStates(*far.writer)) << "at " << v << " m";
        }
        for (SpeakWalk* w : {&far, &all}) {
            w->walk.Progress().guideSubStatus = NE_GuideSubStatus_PartArrived;
            w->walk.PassAt(end);
        }
        EXPECT_EQ(PromptStates(*all.writer), PromptStates(*far.writer));
        EXPECT_GT(followed, 0);
        EXPECT_EQ(all.walk.Csv(), far.walk.Csv());
        EXPECT_NE(std::string::npos, far.walk.Csv().find("目的地")) << far.walk.Csv();
    }
}

// The road names of a crossing are kept from one guide point's prompts to
// the next one's: another configuration or a new start on another route
// names the roads as they now are.
TEST_F(SpeakWriter, KeptCrossingNamesFollowTheConfigurationAndTheRoute) {
    enum class Change { None, Config, Route };
    struct Case {
        const char* name;
        Change change;
        const char* want;  // in the prompts of the crossings at 120 m and 300 m
        const char* gone;
    } cases[] = {
        {"nothing changed", Change::None, "丙路", nullptr},
        {"another configuration", Change::Config, "丙道", "丙路"},
        {"a new start on another route", Change::Route, "戊路", "丙路"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Crossings at 100 m and 120 m (close: the first one's prompts name
        // the second's roads too) and at 300 m.
        const std::vector<Turn> turns = {{100, 3}, {120, 6}, {300, 3}};
        RoutePtr a = Corridor(turns, 500, {}, {"甲路", "乙路", "丙路", "丁路"});
        RoutePtr b = Corridor(turns, 500, {}, {"甲路", "乙路", "戊路", "丁路"});
        CRGConfig config, spoken;
        spoken.m_voiceWordMap.Add(CRGConfig::CRGVoiceWordMap("丙路", "丙道"));
        CRGGuidePoints gpsA, gpsB;
        ASSERT_EQ(1, BuildPoints(gpsA, config, a.get()));
        ASSERT_EQ(1, BuildPoints(gpsB, config, b.get()));
        CRGSpeakActionWriter w;
        w.SetConfig(&config);
        w.SetRouteResult(a.get());
        ASSERT_EQ(1, w.Init(a.get(), &gpsA, 1, 0));
        // Each make visits two guide points: the start and the crossing at
        // 100 m (naming the one at 120 m), then those at 120 m and 300 m.
        _RG_JourneyProgress_t jp = At(0);
        w.MakeAction(&jp);
        if (c.change == Change::Config) w.SetConfig(&spoken);
        if (c.change == Change::Route) {
            w.RemoveAllDeqActions();
            w.SetRouteResult(b.get());
            w.SetGuidePoints(&gpsB);
            ASSERT_EQ(1, w.Init(b.get(), &gpsB, 1, 0));
            w.MakeAction(&jp);
        }
        w.MakeAction(&jp);
        int named = 0;
        for (const CRGSpeakAction* p : Queued(w)) {
            if (p->GetGPAddDist() < 120) continue;
            const std::string text = Spoken(*p);
            named += text.find(c.want) != std::string::npos;
            if (c.gone) EXPECT_EQ(std::string::npos, text.find(c.gone)) << text;
        }
        EXPECT_GT(named, 0);
        w.Uninit();
    }
}

// A crossing's in-road is mostly the out-road of the crossing before, whose
// spoken name is taken again: only while both are kept, and only for that
// very road. A road that goes on through a crossing is not named as the
// road to take there.
TEST_F(SpeakWriter, InRoadNamesTakenFromTheCrossingBeforeStayTrue) {
    struct Case {
        const char* name;
        std::vector<const char*> roads;  // from the start, then past 100 m, 120 m and 300 m
        bool configChanged;              // the spoken names change after the first guide points
        const char* out120;              // the out-roads as spoken
        bool named120;                   // the prompts of the crossing name its out-road
        const char* out300;
        bool named300;
    } cases[] = {
        {"the road goes on at 120 m", {"甲路", "乙路", "乙路", "丁路"}, false, "乙道", false, "丁路", true},
        {"the road goes on at 300 m", {"甲路", "乙路", "丙路", "丙路"}, false, "丙路", true, "丙路", false},
        {"other roads", {"甲路", "乙路", "丙路", "丁路"}, false, "丙路", true, "丁路", true},
        {"spoken anew after another configuration", {"甲路", "乙路", "乙路", "丁路"}, true, "乙道", false, "丁路", true},
        {"another road spoken alike", {"甲路", "乙道", "乙路", "丁路"}, false, "乙道", false, "丁路", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Crossings at 100 m and 120 m (close: the first one's prompts name
        // the second's roads too) and at 300 m.
        const std::vector<Turn> turns = {{100, 3}, {120, 6}, {300, 3}};
        RoutePtr route = Corridor(turns, 500, {}, c.roads);
        CRGConfig plain, spoken;
        spoken.m_voiceWordMap.Add(CRGConfig::CRGVoiceWordMap("乙路", "乙道"));
        CRGGuidePoints gps;
        ASSERT_EQ(1, BuildPoints(gps, plain, route.get()));
        CRGSpeakActionWriter w;
        w.SetConfig(c.configChanged ? &plain : &spoken);
        w.SetRouteResult(route.get());
        ASSERT_EQ(1, w.Init(route.get(), &gps, 1, 0));
        // The start and the crossing at 100 m, then those at 120 m and 300 m.
        _RG_JourneyProgress_t jp = At(0);
        w.MakeAction(&jp);
        if (c.configChanged) w.SetConfig(&spoken);
        w.MakeAction(&jp);
        int named120 = 0, named300 = 0, prompts = 0;
        for (const CRGSpeakAction* p : Queued(w)) {
            const std::string text = Spoken(*p);
            if (p->GetGPAddDist() == 120) named120 += text.find(c.out120) != std::string::npos;
            if (p->GetGPAddDist() == 300) named300 += text.find(c.out300) != std::string::npos;
            prompts += p->GetGPAddDist() == 120 || p->GetGPAddDist() == 300;
        }
        EXPECT_GT(prompts, 0);
        EXPECT_EQ(c.named120, named120 > 0);
        EXPECT_EQ(c.named300, named300 > 0);
        w.Uninit();
    }
}
