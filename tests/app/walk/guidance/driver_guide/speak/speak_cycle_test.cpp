// Cycling and electric-bicycle prompts: crossings, push-cycle sections,
// cross fronts and the e-bicycle destination.
#include "speak_fixture.h"

using namespace speaktest;

namespace {

class SpeakCycling : public NoLeaks {};

JourneyOptions Riding(_NE_NaviType_Enum type = NE_NaviType_Cycle) {
    JourneyOptions o;
    o.naviType = type;
    return o;
}

// The engine's lead for cycling.
CRGConfig CycleConfig() {
    CRGConfig c;
    c.m_leadDist = 100;
    return c;
}

// One step of links ending at each distance, with their attribute flags;
// `more` adds guides before Finish.
RoutePtr Straight(const std::vector<std::pair<double, unsigned>>& ends,
                  const std::function<void(RouteBuilder&)>& more = {}) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep(1);
    double from = 0;
    for (const auto& e : ends) {
        b.AddLink({{0, from}, {0, e.first}}, e.second)->m_length = e.first - from;
        from = e.first;
    }
    if (more) more(b);
    EndAt(b, from + 5);
    return RoutePtr(b.Finish());
}

struct Placed {
    std::string text;
    int addDist, start, stop, type, insert;
};

std::vector<Placed> PlacedAbout(CRGSpeakActionWriter& w, int gpAddDist) {
    std::vector<Placed> out;
    for (CRGSpeakAction* a : Queued(w)) {
        if (a->GetGPAddDist() != gpAddDist) continue;
        out.push_back(Placed{Spoken(*a), a->GetAddDist(), a->GetStartTiming(), a->GetStopTiming(), a->GetType(),
                             a->IsInsertDirectFlag()});
    }
    return out;
}

}  // namespace

TEST_F(SpeakCycling, CrossingFarAheadGetsGoAlongTwoHundredLeadAndTurnPrompts) {
    RoutePtr route = Corridor({{600, 3}}, 1200);
    CRGConfig config = CycleConfig();
    SpeakWalk sw(route.get(), config, Riding());
    ASSERT_EQ(1, sw.walk.Start());
    sw.walk.PassAt(0);
    std::vector<Placed> p = PlacedAbout(*sw.writer, 600);
    ASSERT_EQ(4u, p.size());
    EXPECT_EQ(1, p[0].insert);
    EXPECT_EQ(30, p[0].addDist);
    EXPECT_EQ(-55, p[0].stop);
    EXPECT_EQ("200米后路口右转.", p[1].text);
    EXPECT_EQ(400, p[1].addDist);
    EXPECT_EQ("100米后路口右转.", p[2].text);
    EXPECT_EQ(500, p[2].addDist);
    EXPECT_EQ("路口右转.", p[3].text);
    EXPECT_LT(p[2].addDist, p[3].addDist);
    sw.walk.WalkToEnd();
    std::vector<WalkRow> rows = sw.walk.SpeakRows();
    ExpectGolden("cycle_far_crossing", walkguide::JourneyWalk::CsvOf(rows));
    EXPECT_EQ("沿当前道路继续骑形560米", rows.at(0).text);
}

TEST_F(SpeakCycling, CrossingThreeHundredMetresAheadGetsNeitherGoAlongNorTwoHundred) {
    RoutePtr route = Corridor({{300, 3}}, 900);
    CRGConfig config = CycleConfig();
    SpeakWalk sw(route.get(), config, Riding());
    ASSERT_EQ(1, sw.walk.Start());
    sw.walk.PassAt(0);
    std::vector<Placed> p = PlacedAbout(*sw.writer, 300);
    ASSERT_EQ(2u, p.size());
    EXPECT_EQ("100米后路口右转.", p[0].text);
    EXPECT_EQ("路口右转.", p[1].text);
}

TEST_F(SpeakCycling, CrossingCloseAfterThePreviousOneSaysAhead) {
    RoutePtr route = Corridor({{300, 3}, {340, 6}}, 900);
    CRGConfig config = CycleConfig();
    SpeakWalk sw(route.get(), config, Riding());
    ASSERT_EQ(1, sw.walk.Start());
    sw.walk.WalkTo(300);
    std::vector<Placed> p = PlacedAbout(*sw.writer, 340);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ("前方路口左转.", p[0].text);
}

TEST_F(SpeakCycling, PushCycleWarningAndStartPrompts) {
    struct Case {
        double from;
        int warning;
        int start;
    } cases[] = {{60, 0, 50}, {8, 0, 5}, {300, 200, 290}};
    for (const Case& c : cases) {
        RoutePtr route = Straight({{c.from, 0}, {c.from + 40, 0x11}, {800, 0}});
        CRGConfig config = CycleConfig();
        SpeakWalk sw(route.get(), config, Riding());
        ASSERT_EQ(1, sw.walk.Start());
        sw.walk.PassAt(0);
        const CRGSpeakAction* warning = QueuedWithText(*sw.writer, "前方路段禁止骑行，请提前下车推行");
        const CRGSpeakAction* start = QueuedWithText(*sw.writer, "请下车推行");
        ASSERT_NE(nullptr, warning) << c.from;
        ASSERT_NE(nullptr, start) << c.from;
        EXPECT_EQ(c.warning, warning->GetAddDist()) << c.from;
        EXPECT_EQ(c.start, start->GetAddDist()) << c.from;
        EXPECT_EQ(1, warning->GetType());
        EXPECT_EQ(2, start->GetType());
        EXPECT_EQ(1000, warning->GetSoundLevel());
        EXPECT_EQ(-15, start->GetStopTiming());
        sw.walk.PassAt(1);
        const CRGSpeakAction* end = QueuedWithText(*sw.writer, "禁行路段结束，可以骑行");
        ASSERT_NE(nullptr, end) << c.from;
        EXPECT_EQ(3, end->GetType());
        EXPECT_EQ(-10, end->GetStopTiming());
    }
}

TEST_F(SpeakCycling, ElectricBicycleHundredMetreDestinationPrompt) {
    struct Case {
        double destAfter;  // after the last turn's end plus margin
        bool prompt;
    } cases[] = {{120, true}, {90, false}};
    for (const Case& c : cases) {
        RoutePtr route = Corridor({{100, 3}}, 100 + 15 + c.destAfter);
        CRGConfig config = CycleConfig();
        SpeakWalk sw(route.get(), config, Riding(NE_NaviType_EBike));
        ASSERT_EQ(1, sw.walk.Start());
        sw.walk.WalkToEnd();
        std::vector<WalkRow> rows = sw.walk.SpeakRows();
        const WalkRow* row = FindText(rows, "距离目的地还有100米");
        EXPECT_EQ(c.prompt, row != nullptr) << c.destAfter;
        if (row) {
            EXPECT_EQ(static_cast<int>(100 + 15 + c.destAfter) - 100 + 1, row->dist);
        }
    }
}

TEST_F(SpeakCycling, CrossFrontWarnsAboutFiftyMetresBefore) {
    RoutePtr route = Straight({{200, 0}, {800, 0}}, [](RouteBuilder& b) { b.AddGuide(kGuideCrossAhead, 0); });
    CRGConfig config;  // the default lead: 50 m
    SpeakWalk sw(route.get(), config, Riding());
    ASSERT_EQ(1, sw.walk.Start());
    sw.walk.WalkToEnd();
    std::vector<WalkRow> rows = sw.walk.SpeakRows();
    const WalkRow* row = FindText(rows, "前方路口继续向前请注意安全.");
    ASSERT_NE(nullptr, row) << sw.walk.Csv();
    EXPECT_EQ(200, row->gpAddDist);
    EXPECT_EQ(151, row->dist);
}
