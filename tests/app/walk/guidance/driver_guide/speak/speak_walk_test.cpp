// Walks along test routes with the real control, one pass per metre; what
// is spoken is compared with golden CSV files under tests/data/walk
// (VI_UPDATE_GOLDEN=1 rewrites them; read the diff before committing).
#include "speak_fixture.h"

using namespace speaktest;

namespace {

class SpeakWalking : public NoLeaks {};

struct Walked {
    std::vector<WalkRow> rows;
    std::string csv;
};

Walked WalkAll(CRoute* route, const CRGConfig& config, const JourneyOptions& o = JourneyOptions()) {
    SpeakWalk sw(route, config, o);
    Walked out;
    if (sw.walk.Start() != 1) return out;
    sw.walk.WalkToEnd();
    out.rows = sw.walk.SpeakRows();
    out.csv = sw.walk.Csv();
    return out;
}

bool Has(const Walked& w, const std::string& text) { return FindText(w.rows, text) != nullptr; }

}  // namespace

TEST_F(SpeakWalking, CloseTurnsAreSpokenTogether) {
    RoutePtr route = Corridor({{150, 3}, {200, 6}}, 400);
    CRGConfig config;
    Walked w = WalkAll(route.get(), config);
    ExpectGolden("walk_close_turns", w.csv);
    const WalkRow* first = FindText(w.rows, "50米后路口右转,随后路口左转.");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(101, first->dist);
    // The second turn follows 50 m after the first: 前方, not 50米后.
    EXPECT_TRUE(Has(w, "前方路口左转."));
    for (const WalkRow& r : w.rows) EXPECT_EQ(1, r.expand) << r.text;
}

TEST_F(SpeakWalking, HundredMetrePromptOnlyWithRoomAfterTheLastTurn) {
    RoutePtr route = Corridor({{200, 3}, {305, 6}}, 700);
    CRGConfig config;
    Walked w = WalkAll(route.get(), config);
    ExpectGolden("walk_hundred_metres", w.csv);
    // 185 m after the start's end plus margin: the 100 m prompt; 90 m after the first turn's: none.
    const WalkRow* hundred = FindText(w.rows, "100米后路口右转.");
    ASSERT_NE(nullptr, hundred);
    EXPECT_EQ(101, hundred->dist);
    EXPECT_FALSE(Has(w, "100米后路口左转."));
    EXPECT_TRUE(Has(w, "50米后路口左转."));
}

TEST_F(SpeakWalking, GoAlongPromptFillsLongStretchesAndRepeats) {
    struct Case {
        double at;
        const char* golden;
        std::vector<std::string> goAlong;
    } cases[] = {
        {200, "walk_go_along_200", {"沿R0继续直行170米"}},
        {130, "walk_go_along_130", {}},
        {1300, "walk_go_along_1300", {"沿R0继续直行1.3公里", "沿R0继续直行1公里", "沿R0继续直行500米",
                                       "沿R0继续直行300米"}},
    };
    for (const Case& c : cases) {
        RoutePtr route = Corridor({{c.at, 3}}, c.at + 300, {}, {"R0"});
        CRGConfig config;
        Walked w = WalkAll(route.get(), config);
        ExpectGolden(c.golden, w.csv);
        std::vector<std::string> goAlong;
        for (const WalkRow& r : w.rows) {
            if (r.text.rfind("沿R0继续直行", 0) == 0) goAlong.push_back(r.text);
        }
        EXPECT_EQ(c.goAlong, goAlong) << c.at;
        if (!c.goAlong.empty()) {
            EXPECT_EQ(26, FindText(w.rows, c.goAlong[0])->dist);
        }
    }
}

TEST_F(SpeakWalking, WayPointGetsItsTenMetrePromptAndAGoOnPromptAfterTheLastTurn) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep(1);
    b.AddLink({{0, 0}, {0, 265}})->m_length = 265;
    b.AddLeg();
    b.AddStep(1);
    b.AddLink({{0, 265}, {0, 600}})->m_length = 335;
    b.AddWayNode(0, 265, u"邮局");
    EndAt(b, 605);
    RoutePtr route(b.Finish());
    CRGConfig config;
    Walked w = WalkAll(route.get(), config);
    ExpectGolden("walk_way_point", w.csv);
    // The go-along prompt after the way point starts 309 m before the
    // destination: its 300 m repetition point is not spoken a metre later.
    EXPECT_EQ(1, CountText(w.rows, "沿当前道路继续直行300米")) << w.csv;
    const WalkRow* goOn = FindText(w.rows, "沿当前道路继续直行220米");
    ASSERT_NE(nullptr, goOn);
    EXPECT_EQ(41, goOn->dist);  // 25 m after the start's end plus margin
    bool tenMetres = false;
    for (const WalkRow& r : w.rows) tenMetres |= r.gpAddDist == 265 && r.dist == 256 && r.maneuver == 40;
    EXPECT_TRUE(tenMetres) << w.csv;
}

TEST_F(SpeakWalking, FacePoiStartTakesTheFirstTurnIntoItsSentence) {
    struct Case {
        unsigned ageMs;
        const char* golden;
        bool merged;
    } cases[] = {{60000, "walk_face_poi_start", true}, {5000, "walk_face_poi_quiet", false}};
    for (const Case& c : cases) {
        RoutePtr route = Corridor({{100, 3}}, 400, [](RouteBuilder& b) {
            CGuideInfo* face = b.AddGuide(kGuideFacePoi, 0, 5);
            const char16_t* name = u"邮局";
            for (int i = 0; name[i]; ++i) face->m_guide.poi.name[i] = static_cast<unsigned short>(name[i]);
        }, {"R"});
        CRGConfig config;
        JourneyOptions o;
        o.facePoiAgeMs = c.ageMs;
        Walked w = WalkAll(route.get(), config, o);
        ExpectGolden(c.golden, w.csv);
        const WalkRow* opening = FindText(w.rows, "请沿R向邮局方向出发,95米后路口右转.");
        EXPECT_EQ(c.merged, opening != nullptr) << w.csv;
        if (opening) {
            EXPECT_EQ(1, opening->dist);
        }
        // Taken in, the turn's own 50 m prompt stays silent; otherwise it is spoken.
        EXPECT_EQ(c.merged ? 0 : 1, CountText(w.rows, "50米后路口右转.")) << w.csv;
        for (const WalkRow& r : w.rows) EXPECT_EQ(std::string::npos, r.text.find("请沿R向邮局方向出发,\xff"));
    }
}

TEST_F(SpeakWalking, PlainStartHasNoOpeningPrompt) {
    RoutePtr route = Corridor({{100, 3}}, 400, {}, {"R"});
    CRGConfig config;
    Walked w = WalkAll(route.get(), config);
    for (const WalkRow& r : w.rows) EXPECT_EQ(std::string::npos, r.text.find("出发")) << r.text;
}

TEST_F(SpeakWalking, CrossingFortyMetresAfterThePreviousOneSaysAhead) {
    RoutePtr route = Corridor({{200, 3}, {240, 6}}, 600);
    CRGConfig config;
    Walked w = WalkAll(route.get(), config);
    EXPECT_TRUE(Has(w, "50米后路口右转,随后路口左转.")) << w.csv;
    EXPECT_TRUE(Has(w, "前方路口左转.")) << w.csv;
    EXPECT_FALSE(Has(w, "50米后路口左转.")) << w.csv;
}

TEST_F(SpeakWalking, GuidePointsBuiltInBatchesSpeakTheSame) {
    // Twelve turns 90 m apart, each with a cross front 40 m before it: the
    // walking window skips cross fronts, so with few points built it often
    // finds none yet (7) and must wait without moving.
    RouteBuilder b;
    b.AddLeg();
    for (int i = 0; i < 13; ++i) {
        double from = i * 90.0;
        b.AddStep(i == 12 ? 1 : (i % 2 ? 6 : 3));
        b.AddLink({{0, from}, {0, from + 50}})->m_length = 50;
        b.AddGuide(kGuideCrossAhead, 0);
        b.AddLink({{0, from + 50}, {0, from + 90}})->m_length = 40;
    }
    EndAt(b, 13 * 90 + 5);
    RoutePtr route(b.Finish());
    CRGConfig config;
    Walked whole = WalkAll(route.get(), config);
    ASSERT_GT(whole.rows.size(), 20u);
    for (int batch : {1, 2, 7}) {
        JourneyOptions o;
        o.gpBatch = batch;
        EXPECT_EQ(whole.csv, WalkAll(route.get(), config, o).csv) << batch;
    }
}

TEST_F(SpeakWalking, RouteEndingAtAnIndoorDoorKeepsItsTurnsAndSaysTheDoor) {
    RoutePtr route = Corridor({{150, 3}}, 400);
    _NE_ConnectedPoi_t door{};
    door.type = kConnectedPoiDoor;
    door.value = kDoorAtDest;
    const char16_t* name = u"A座-大堂";
    for (int i = 0; name[i]; ++i) door.name[i] = static_cast<unsigned short>(name[i]);
    (*route)[0]->m_connectedPois.Add(door);
    CRGConfig config;
    Walked w = WalkAll(route.get(), config);
    ExpectGolden("walk_indoor_door", w.csv);
    EXPECT_TRUE(Has(w, "100米后路口右转."));
    EXPECT_TRUE(Has(w, "50米后路口右转."));
    EXPECT_EQ(1, CountText(w.rows, "前方30米到达A座大堂"));
    const WalkRow* doorRow = FindText(w.rows, "前方30米到达A座大堂");
    ASSERT_NE(nullptr, doorRow);
    EXPECT_EQ(371, doorRow->dist);
    EXPECT_EQ(58, doorRow->maneuver);
}

TEST_F(SpeakWalking, EachBuildingOfARouteGetsItsIndoorPrompts) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep(1);
    b.AddLink({{0, 0}, {0, 300}})->m_length = 300;
    for (const char* building : {"B-1", "B-2"}) {
        CIndoorRoute* indoor = b.AddIndoorRoute({{{0, 0}, {0, 40}}, {{0, 40}, {0, 60}}}, {"F1", "F3"}, building);
        CIndoorStep* first = indoor->GetLeg(0)->GetStep(0);
        first->m_addDist = 0;
        first->SetDistance(40);
        CIndoorPoi lift;
        lift.SetType(1);
        first->m_pois.Add(lift);
        CIndoorStep* second = indoor->GetLeg(0)->GetStep(1);
        second->m_addDist = 40;
        second->SetDistance(20);
    }
    RoutePtr route(b.Finish());
    CRGConfig config;
    JourneyOptions o;
    o.scene = NE_NaviScene_Indoor;
    o.indoorSupport = 1;
    SpeakWalk sw(route.get(), config, o);
    ASSERT_EQ(1, sw.walk.Start());
    for (int k : {0, 1}) {
        sw.walk.SetIndoorRoute(k);
        for (int d = 0; d <= 60; ++d) sw.walk.PassAt(d);
    }
    std::vector<WalkRow> rows = sw.walk.SpeakRows();
    ExpectGolden("walk_two_buildings", walkguide::JourneyWalk::CsvOf(rows));
    EXPECT_EQ(2, CountText(rows, "室内导航开始"));
    EXPECT_EQ(2, CountText(rows, "目的地在F3层请依照图示路线乘直梯前往"));
    EXPECT_EQ(2, CountText(rows, "请按图示路线前往目的地"));
}

TEST_F(SpeakWalking, OpeningPromptByKindOfStart) {
    enum Start { kFacePoi, kDoor, kLandmark };
    struct Case {
        Start start;
        const char* opening;
        int maneuver;
        bool goAlongOwnPrompt;  // the go-along prompt is spoken on its own (not taken in)
    } cases[] = {
        {kFacePoi, "请沿R向邮局方向出发,沿R继续直行290米", 1, false},
        {kDoor, "请步行到A座-大堂出发,", 57, true},
        {kLandmark, "沿R向喷泉方向出发,", 1, true},
    };
    auto name = [](unsigned short* out, const char16_t* text) {
        for (int i = 0; text[i]; ++i) out[i] = static_cast<unsigned short>(text[i]);
    };
    for (const Case& c : cases) {
        RoutePtr route = Corridor({{300, 3}}, 600, [&](RouteBuilder& b) {
            if (c.start == kFacePoi) name(b.AddGuide(kGuideFacePoi, 0, 5)->m_guide.poi.name, u"邮局");
            if (c.start == kLandmark) name(b.AddGuide(kGuideConstruction, 0, 50)->m_guide.poi.name, u"喷泉");
        }, {"R"});
        if (c.start == kDoor) {
            _NE_ConnectedPoi_t door{};
            door.type = kConnectedPoiDoor;
            door.value = kDoorAtStart;
            name(door.name, u"A座-大堂");
            (*route)[0]->m_connectedPois.Add(door);
        }
        CRGConfig config;
        Walked w = WalkAll(route.get(), config);
        ASSERT_FALSE(w.rows.empty());
        EXPECT_EQ(c.opening, w.rows[0].text) << w.csv;
        EXPECT_EQ(1, w.rows[0].dist);
        EXPECT_EQ(c.maneuver, w.rows[0].maneuver);
        int ownGoAlong = 0;
        for (const WalkRow& r : w.rows) ownGoAlong += r.dist == 26 && r.text.rfind("沿R继续直行", 0) == 0;
        EXPECT_EQ(c.goAlongOwnPrompt ? 1 : 0, ownGoAlong) << w.csv;
    }
}

TEST_F(SpeakWalking, TurnAtTheSecondCrossingIsNamedSo) {
    struct Case {
        std::vector<Turn> turns;
        int fcrossDist;  // metres from the second crossing to the turn, on the last turn
        bool fiftyMetrePrompt;
        const char* fifty;
        const char* turn;
    } cases[] = {
        {{{200, 3}}, 40, true, "前方第二个路口右转.", "路口右转."},
        // 30 m after the previous turn, the second crossing 20 m before it: only the turn prompt.
        {{{200, 6}, {230, 3}}, 20, false, "", "前方第二个路口右转."},
    };
    for (const Case& c : cases) {
        RoutePtr route = Corridor(c.turns, 600);
        CGuideInfo* g = (*route)[0]->GetStep(static_cast<unsigned>(c.turns.size() - 1))->GetCrossGuide();
        ASSERT_NE(nullptr, g);
        g->m_guide.fcrossNum = 2;
        g->m_guide.fcrossDist = c.fcrossDist;
        CRGConfig config;
        Walked w = WalkAll(route.get(), config);
        int gpAt = static_cast<int>(c.turns.back().at);
        std::vector<std::string> fifty, turn;
        for (const WalkRow& r : w.rows) {
            // Leave out the go-along and 100 m prompts.
            if (r.gpAddDist != gpAt || r.text.find("直行") != std::string::npos || r.text.rfind("100米后", 0) == 0) {
                continue;
            }
            (r.maneuver != 0 ? fifty : turn).push_back(r.text);
        }
        EXPECT_EQ(c.fiftyMetrePrompt ? std::vector<std::string>{c.fifty} : std::vector<std::string>{}, fifty) << w.csv;
        EXPECT_EQ(std::vector<std::string>{c.turn}, turn) << w.csv;
    }
}

TEST_F(SpeakWalking, OutRoadIsNamedOnlyWhenTheRoadChanges) {
    struct Case {
        const char* in;
        const char* out;
        const char* fifty;
    } cases[] = {
        // The same road with digits: compared as spoken, not named again.
        {"G101", "G101", "50米后路口右转."},
        {"G101", "G102", "50米后路口右转,到G幺零二."},
        {"", "Rue Grimaldi", "50米后路口右转,到Rue Grimaldi."},
        {"R", "无名路", "50米后路口右转."},
    };
    for (const Case& c : cases) {
        RoutePtr route = Corridor({{200, 3}}, 600, {}, {c.in, c.out});
        CRGConfig config;
        Walked w = WalkAll(route.get(), config);
        EXPECT_TRUE(Has(w, c.fifty)) << c.in << " " << c.out << "\n" << w.csv;
    }
}
