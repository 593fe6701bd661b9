// The walking layers' data bundles on the live engine: route, small-map,
// indoor and AR route bundles, the node and guide-line bundles, the guide
// boards and the pop-up callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/guidance_control/logic_fixture.h"

using namespace walk_navi;
using namespace walklogictest;
using _tavmo_vi::CComplexPt;

namespace {

const _NE_Pos_t kNone{0, 0};

// A straight route of n points, 10 m apart, in Mercator x100.
CVArray<_NE_Pos_t> Line(int n, double x0 = 80000000.0, double y0 = 500000000.0) {
    CVArray<_NE_Pos_t> out;
    for (int i = 0; i < n; ++i) out.Add(_NE_Pos_t{x0 + i * 1000.0, y0});
    return out;
}

CVArray<_NE_Route_DataSeparation_t> Sections(std::initializer_list<std::pair<int, int>> spans) {
    CVArray<_NE_Route_DataSeparation_t> out;
    for (const auto& s : spans) out.Add(_NE_Route_DataSeparation_t{s.first, s.second, 2});
    return out;
}

std::string Utf8(CVString s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetBuffer()[i]);
    return out;
}

std::string Serialized(const CVBundle& b) {
    CVString text;
    b.SerializeToString(text);
    return Utf8(text);
}

// The geometry's points (part 0).
std::vector<_VPoint> Geo(const CVBundle& e) {
    std::vector<_VPoint> out;
    const CVString* text = e.GetString(CVString("geo"));
    if (!text) return out;
    CComplexPt cp;
    if (!CComplexPt::JsonToComplexPt(*text, cp) || cp.GetPartSize() == 0) return out;
    const CVArray<_VPoint>& part = *cp.GetPart(0);
    for (int i = 0; i < part.GetSize(); ++i) out.push_back(part[i]);
    return out;
}

int GeoType(const CVBundle& e) {
    CComplexPt cp;
    const CVString* text = e.GetString(CVString("geo"));
    if (!text || !CComplexPt::JsonToComplexPt(*text, cp)) return -1;
    return cp.GetType();
}

int Int(const CVBundle& b, const char* key) { return b.GetInt(CVString(key)); }
bool Has(const CVBundle& b, const char* key) { return b.ContainsKey(CVString(key)); }
bool Bool(const CVBundle& b, const char* key) { return b.GetBool(CVString(key)); }

const CVArray<CVBundle>& Set(const CVBundle& b) {
    static const CVArray<CVBundle> kEmpty;
    const CVArray<CVBundle>* a = b.GetBundleArray(CVString("dataset"));
    return a ? *a : kEmpty;
}

// The shape indices an element's points stand for on Line's route.
std::pair<int, int> Span(const CVBundle& e, double x0 = 80000000.0) {
    const std::vector<_VPoint> g = Geo(e);
    if (g.empty()) return {-1, -1};
    return {static_cast<int>((g.front().x - x0) / 1000), static_cast<int>((g.back().x - x0) / 1000)};
}

// Valid JSON by Python's own reader.
bool JsonToolAccepts(const std::string& text) {
    const std::string path = "/tmp/walk_bundles_" + std::to_string(getpid()) + ".json";
    {
        std::ofstream f(path);
        f << text;
    }
    const int rc = std::system(("python3 -m json.tool " + path + " > /dev/null 2>&1").c_str());
    std::remove(path.c_str());
    return rc == 0;
}

class WalkBundles : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        peer.reset(new CNaviEngineControlPeer(Engine()));
        // Only this test asks for layer data: the layers' callbacks are cut.
        NL_Map_PrepareToRelease(mainMap);
        NL_Map_PrepareToRelease(smallMap);
        ctl = static_cast<CNaviGuidanceControl*>(guidance);
        Settle();
        CNaviGuidanceControlPeer(guidance).ResetClear();
    }
    // The engine's answers to earlier commands are out of the way.
    void Settle() {
        _Navi_Message_t marker{};
        marker.kind = NC_Kind_StopGuide;
        marker.param = 0x6A96 + (++markers);
        peer->Engine()->PostMessage(marker);
        ASSERT_TRUE(peer->WaitTakenMarker(marker.param));
    }
    unsigned markers = 0;
    void TearDown() override {
        peer.reset();
        LogicTest::TearDown();
    }
    void Navigate(_NE_Guide_SubStatus_Enum sub = NE_GuideSubStatus_OnRoute) {
        ASSERT_EQ(NL_Guidance_SetBrowseStatus(guidance, 0), 0);
        ASSERT_EQ(NL_Guidance_ResumeRouteGuide(guidance), 0);
        peer->SetGuideStatus(NE_GuideStatus_Real, sub);
    }
    void Browse() { ASSERT_EQ(NL_Guidance_PauseRouteGuide(guidance), 0); }
    int Route(CVBundle& b) {
        void* extra = nullptr;
        return NL_Guidance_GetShowNaviData(guidance, NLG_ShowGuideData_NaviRoute, b, 0, extra);
    }
    int Call(int (*getter)(void*, CVBundle&, unsigned long, void*&), CVBundle& b) {
        void* extra = nullptr;
        return getter(manager, b, 0, extra);
    }
    void Append(_NE_OutMessage_t m) { ASSERT_EQ(peer->Append(m), 1); }
    std::unique_ptr<CNaviEngineControlPeer> peer;
    CNaviGuidanceControl* ctl = nullptr;
};

}  // namespace

// Route layer -------------------------------------------------------------------

TEST_F(WalkBundles, NavigatingSplitsAtTheUnverifiedSection) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(Line(50), Sections({{10, 20}}));
    c.SetRouteInfo({{"Main St", 0, {}}, {"", 10, {}}, {"Quay", 30, {}}}, {});
    CVArray<CVArray<double>> steps;
    CVArray<double> s0;
    s0.Add(1.5);
    s0.Add(2.5);
    steps.Add(s0);
    c.SetStepPositions(steps);
    c.SetWalker({80003000.0, 500000000.0}, {80003000.0, 500000000.0}, 4, 0, 0);
    Navigate();

    CVBundle b;
    ASSERT_EQ(Route(b), 0);
    const CVArray<CVBundle>& set = Set(b);
    ASSERT_EQ(set.GetSize(), 3);
    EXPECT_EQ(Span(set[0]), std::make_pair(0, 10));
    EXPECT_EQ(Span(set[1]), std::make_pair(11, 20));
    EXPECT_EQ(Span(set[2]), std::make_pair(21, 49));
    const int styles[3][2] = {{171, 172}, {217, 218}, {171, 172}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Int(set[i], "in"), i);
        EXPECT_EQ(Int(set[i], "ty"), 2);
        EXPECT_EQ(Int(set[i], "nst"), styles[i][0]) << i;
        EXPECT_EQ(Int(set[i], "fst"), styles[i][1]) << i;
        EXPECT_EQ(GeoType(set[i]), 2);
    }
    EXPECT_EQ(Serialized(set[2]).substr(0, 48), "{\"ty\":2,\"nst\":171,\"fst\":172,\"in\":2,\"of\":0,\"geo\":");
    EXPECT_TRUE(JsonToolAccepts(Serialized(b)));
    EXPECT_TRUE(Bool(b, "dataupdate"));
    EXPECT_FALSE(Bool(b, "walk_is_ar"));
    EXPECT_EQ(Int(b, "carindex"), 4);
    EXPECT_DOUBLE_EQ(b.GetDouble(CVString("carpos_x")), 80003000.0);
    // One label per named step, the step positions as its path.
    const CVArray<CVBundle>* labels = b.GetBundleArray(CVString("labelset"));
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(labels->GetSize(), 2);
    EXPECT_EQ(Utf8(*(*labels)[0].GetString(CVString("tx"))), "Main St");
    EXPECT_EQ(Int((*labels)[0], "level"), 2);
    ASSERT_NE((*labels)[0].GetDoubleArray(CVString("path")), nullptr);
    EXPECT_EQ((*labels)[0].GetDoubleArray(CVString("path"))->GetSize(), 2);
    EXPECT_FALSE(Has((*labels)[1], "path")) << "no step positions for the second label";

    // No change: flags only.
    CVBundle again;
    ASSERT_EQ(Route(again), 0);
    EXPECT_FALSE(Bool(again, "dataupdate"));
    EXPECT_FALSE(Has(again, "dataset"));

    // Cycling: no road-name labels.
    peer->SetNaviType(NE_NaviType_Cycle);
    CVBundle cyc;
    ASSERT_EQ(Route(cyc), 0);
    ASSERT_NE(cyc.GetBundleArray(CVString("labelset")), nullptr);
    EXPECT_EQ(cyc.GetBundleArray(CVString("labelset"))->GetSize(), 0);
}

TEST_F(WalkBundles, OffRouteAndOperateStatusRestyleThePieces) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(Line(50), Sections({{10, 20}}));
    struct Case {
        _NE_Guide_SubStatus_Enum sub;
        int operate;
        int nst;
    } cases[] = {{static_cast<_NE_Guide_SubStatus_Enum>(3), 0, 172},
                 {static_cast<_NE_Guide_SubStatus_Enum>(3), 1, 172},
                 {NE_GuideSubStatus_OnRoute, 1, 180},
                 {NE_GuideSubStatus_OnRoute, 2, 180},
                 {NE_GuideSubStatus_OnRoute, 3, 171}};
    for (const Case& k : cases) {
        Navigate(k.sub);
        ctl->SetOperateStatus(k.operate);
        ctl->UpdateRouteLayer();
        CVBundle b;
        ASSERT_EQ(Route(b), 0);
        const CVArray<CVBundle>& set = Set(b);
        ASSERT_EQ(set.GetSize(), 3);
        EXPECT_EQ(Int(set[0], "nst"), k.nst) << k.sub << "/" << k.operate;
        EXPECT_EQ(Int(set[2], "nst"), k.nst);
        EXPECT_EQ(Int(set[1], "nst"), 217) << "unverified keeps its style";
    }
}

TEST_F(WalkBundles, UnverifiedWalkerSitsBesideARoutePoint) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(Line(5), Sections({}));
    Navigate();
    struct Case {
        int index;
        int point;
    } cases[] = {{3, 2}, {1, 0}, {5, 4}, {-1, 4}, {9, 4}, {0, 0}, {-3, 0}};
    for (const Case& k : cases) {
        c.SetWalker({1.0, 1.0}, {123.0, 456.0}, k.index, 1, 0);
        ctl->UpdateRouteLayer();
        CVBundle b;
        ASSERT_EQ(Route(b), 0);
        EXPECT_DOUBLE_EQ(b.GetDouble(CVString("carpos_x")), 80000000.0 + k.point * 1000.0 + 1.0001) << k.index;
        EXPECT_DOUBLE_EQ(b.GetDouble(CVString("carpos_y")), 500000000.0 + 1.0001);
        EXPECT_TRUE(Bool(b, "is_unverified"));
    }
    // Indoor match: the first shape point and car index 0.
    c.SetWalker({1.0, 1.0}, {123.0, 456.0}, 3, 0, 1);
    CVBundle b;
    ASSERT_EQ(Route(b), 0);
    EXPECT_DOUBLE_EQ(b.GetDouble(CVString("carpos_x")), 80000000.0);
    EXPECT_EQ(Int(b, "carindex"), 0);
    void* extra = nullptr;
    CVBundle small;
    ASSERT_EQ(NL_Guidance_GetShowNaviData(guidance, NLG_ShowGuideData_SmallRoute, small, 0, extra), 0);
    EXPECT_EQ(Int(small, "carindex"), -1);
}

TEST_F(WalkBundles, BrowsingParagraphWithoutSectionsHasThreePieces) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(Line(50), Sections({}));
    _NE_ParagraphShapeIndex_t para{};
    para.startShapeIdx = 10;
    para.endShapeIdx = 30;
    para.startPos = {80009500.0, 500000000.0};
    para.endPos = {80029500.0, 500000000.0};
    CVArray<CVBundle> set;
    c.BrowseSplit(para, 0x8888, set);
    ASSERT_EQ(set.GetSize(), 3);
    EXPECT_EQ(Geo(set[0]).size(), 11u) << "points 0-9 and the paragraph's start";
    EXPECT_EQ(Geo(set[1]).size(), 22u) << "start, points 10-29, end";
    EXPECT_EQ(Geo(set[2]).size(), 21u) << "end, points 30-49";
    EXPECT_EQ(Geo(set[1]).front().x, 80009500);
    EXPECT_EQ(Geo(set[1]).back().x, 80029500);
    EXPECT_EQ(Int(set[1], "nst"), 175);
    EXPECT_EQ(Int(set[1], "fst"), 175);
    EXPECT_EQ(Int(set[0], "nst"), 171);
    EXPECT_EQ(Int(set[2], "in"), 2);
    // A start point (0, 0) is not added; the paragraph at the route's start
    // leaves no first piece.
    para.startShapeIdx = 0;
    para.startPos = kNone;
    CVArray<CVBundle> two;
    c.BrowseSplit(para, 0x8888, two);
    ASSERT_EQ(two.GetSize(), 2);
    EXPECT_EQ(Geo(two[0]).size(), 31u);
    // An indoor paragraph or a clear focus word: the whole route, one piece.
    para.routeId.routeKind = 1;
    CVArray<CVBundle> one;
    c.BrowseSplit(para, 0x8888, one);
    ASSERT_EQ(one.GetSize(), 1);
    EXPECT_EQ(Geo(one[0]).size(), 50u);
}

TEST_F(WalkBundles, BrowsingParagraphSplitsTheRangeList) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(Line(50), Sections({{10, 20}}));
    _NE_ParagraphShapeIndex_t para{};
    para.startShapeIdx = 15;
    para.endShapeIdx = 30;
    para.startPos = {80014500.0, 500000000.0};
    para.endPos = {80029500.0, 500000000.0};
    CVArray<CVBundle> set;
    c.BrowseSplit(para, 0x8888, set);
    // Ranges 0-9 (normal), 10-20 (unverified), 21-49 (normal). Before S:
    // 0-9, and 10-14 with point 14 joining; inside: point 14 joining and
    // 15-20, then 21-29 with the paragraph's end point; from E: the end
    // point and 30-49. Geometry as x offsets in metres.
    std::string got;
    for (int i = 0; i < set.GetSize(); ++i) {
        const std::vector<_VPoint> g = Geo(set[i]);
        got += std::to_string(Int(set[i], "in")) + ":" + std::to_string(Int(set[i], "nst")) + "/" +
               std::to_string(Int(set[i], "fst")) + ":" + std::to_string(g.size()) + ":" +
               std::to_string((g.front().x - 80000000) / 100) + "-" + std::to_string((g.back().x - 80000000) / 100) +
               ";";
    }
    EXPECT_EQ(got,
              "0:171/172:10:0-90;1:217/217:6:100-140;2:218/218:7:140-200;3:175/175:10:210-295;"
              "4:171/172:21:295-490;");
}

TEST_F(WalkBundles, EraseIsReportedOnceToEachRouteLayer) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(Line(10), Sections({}));
    Navigate();
    ctl->RemoveRoute();
    Settle();
    Navigate();
    for (int round = 0; round < 2; ++round) {
        const bool first = round == 0;
        CVBundle main, small, indoor, ar;
        void* extra = nullptr;
        ASSERT_EQ(Route(main), 0);
        ASSERT_EQ(NL_Guidance_GetShowNaviData(guidance, NLG_ShowGuideData_SmallRoute, small, 0, extra), 0);
        ASSERT_EQ(Call(&NLG_GetShowIndoorRouteData, indoor), 0);
        ASSERT_EQ(Call(&NLA_GetArRouteData, ar), 0);
        EXPECT_EQ(Bool(main, "cleardata"), first);
        EXPECT_EQ(Bool(small, "cleardata"), first);
        EXPECT_EQ(Bool(indoor, "cleardata"), first);
        EXPECT_EQ(Bool(ar, "cleardata"), first);
    }
}

TEST_F(WalkBundles, IndoorRouteBuildsOnceThenReportsNoChange) {
    CNaviGuidanceControlPeer c(guidance);
    CVArray<_NE_Pos_t> indoor = Line(6, 90000000.0);
    c.SetRoute(Line(10), Sections({}), indoor);
    c.SetWalker({1.0, 1.0}, {0, 0}, 2, 0, 1);
    c.SetSection(1, 4);
    Navigate();
    CVBundle first, second;
    ASSERT_EQ(Call(&NLG_GetShowIndoorRouteData, first), 0);
    EXPECT_TRUE(Bool(first, "dataupdate"));
    ASSERT_EQ(Set(first).GetSize(), 1);
    EXPECT_EQ(Geo(Set(first)[0]).size(), 6u);
    EXPECT_EQ(Int(first, "carindex"), 2);
    EXPECT_EQ(Int(first, "wroute_sdx"), 1);
    EXPECT_EQ(Int(first, "wroute_edx"), 4);
    ASSERT_EQ(Call(&NLG_GetShowIndoorRouteData, second), 0);
    EXPECT_FALSE(Bool(second, "dataupdate"));
    EXPECT_FALSE(Has(second, "dataset"));
    // Browsing without a change asks nothing.
    Browse();
    CVBundle none;
    EXPECT_EQ(Call(&NLG_GetShowIndoorRouteData, none), -1);
    EXPECT_EQ(none.GetSize(), 0);
}

TEST_F(WalkBundles, ArNavigationRouteBundles) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoute(Line(10), Sections({}));
    c.SetWalker({80001000.0, 500000000.0}, {80001000.0, 500000000.0}, 0, 0, 0);
    c.SetSection(0, 1);
    c.SetRouteInfo({}, {}, 7);
    peer->SetNaviMode(1);
    Navigate(NE_GuideSubStatus_Start);
    // Guide-line flag clear: only flags and an empty dataset.
    CVBundle b;
    ASSERT_EQ(Route(b), 0);
    EXPECT_TRUE(Bool(b, "cleardata"));
    EXPECT_TRUE(Bool(b, "dataupdate"));
    EXPECT_TRUE(Bool(b, "walk_is_ar"));
    EXPECT_EQ(Set(b).GetSize(), 0);
    EXPECT_TRUE(Has(b, "dataset"));
    EXPECT_FALSE(Has(b, "carindex"));
    EXPECT_FALSE(Has(b, "carpos_x"));
    EXPECT_FALSE(Has(b, "labelset"));

    ASSERT_EQ(NL_Guidance_SetARRouteResID(guidance, 205, 210), 1);
    CVBundle ar;
    ASSERT_EQ(Call(&NLA_GetArRouteData, ar), 0);
    ASSERT_EQ(Set(ar).GetSize(), 1);
    EXPECT_EQ(Int(Set(ar)[0], "nst"), 203);
    EXPECT_EQ(Int(Set(ar)[0], "fst"), 210);
    EXPECT_EQ(Int(Set(ar)[0], "dash"), 1);
    EXPECT_EQ(Int(Set(ar)[0], "dashsty"), 0);
    EXPECT_TRUE(Has(ar, "warlev"));
    EXPECT_TRUE(Bool(ar, "wonroute"));
    EXPECT_EQ(Int(ar, "carindex"), 1) << "index 0 reads 1";
    EXPECT_EQ(Int(ar, "wroute_sdx"), 0);
    EXPECT_EQ(Int(ar, "wroute_edx"), 7) << "the first step's shape count";
    EXPECT_FALSE(Has(ar, "dataupdate"));
    // Nothing changed: route mode without a dataset.
    CVBundle again;
    ASSERT_EQ(Call(&NLA_GetArRouteData, again), 0);
    EXPECT_FALSE(Has(again, "dataset"));
    EXPECT_FALSE(Has(again, "dataupdate"));
    EXPECT_TRUE(Has(again, "wroute_edx"));
    // An unknown style pair falls back to 203/204.
    ASSERT_EQ(NL_Guidance_SetARRouteResID(guidance, 1, 2), 1);
    CVBundle back;
    ASSERT_EQ(Call(&NLA_GetArRouteData, back), 0);
    ASSERT_EQ(Set(back).GetSize(), 1);
    EXPECT_EQ(Int(Set(back)[0], "nst"), 203);
    EXPECT_EQ(Int(Set(back)[0], "fst"), 204);
}

TEST_F(WalkBundles, ArGuideLineFromARouteRefreshRecord) {
    peer->SetNaviMode(1);
    Navigate();
    _NE_OutMessage_t m;
    std::memset(&m, 0, sizeof(m));
    m.type = NE_OutMessage_MapRefresh;
    _NE_MapRefresh_MessageContent_t& r = m.content.mapRefresh;
    r.refreshKind = 1;
    r.directionTarget = 1;
    r.directionTargetPos = {7.4200, 43.7300};
    Append(m);
    CNaviGuidanceControlPeer c(guidance);
    c.SetWalker({82600000.0, 542000000.0}, {}, 0, 0, 0);
    CVBundle b;
    ASSERT_EQ(Route(b), 0);
    ASSERT_EQ(Set(b).GetSize(), 1);
    const CVBundle& e = Set(b)[0];
    EXPECT_EQ(Int(e, "nst"), 202);
    EXPECT_FALSE(Has(e, "of"));
    ASSERT_NE(e.GetBundle(CVString("extparam")), nullptr);
    EXPECT_TRUE(e.GetBundle(CVString("extparam"))->GetBool(CVString("scanview")));
    _NE_Pos_t proj{7.4200, 43.7300};
    ASSERT_TRUE(CoordSysChange_LL2MC100Ex(proj));
    const std::vector<_VPoint> g = Geo(e);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[1].x, static_cast<int>(proj.x));
    EXPECT_FALSE(Has(b, "cleardata"));
}

// Nodes ---------------------------------------------------------------------------

namespace {

class WalkNodes : public WalkBundles {
protected:
    void SetUp() override {
        WalkBundles::SetUp();
        Navigate();
    }
    int Nodes(CVBundle& b) {
        void* extra = nullptr;
        return NL_Guidance_GetShowNaviData(guidance, NLG_ShowGuideData_NaviNode, b, 0, extra);
    }
    void Sensor(float heading) {
        _NE_Sensor_Info_t s{};
        s.heading = heading;
        ASSERT_EQ(NL_Guidance_TriggerSensorInfo(guidance, s), 0);
    }
    // A heading for which the compass correction of rotation 100 is c.
    float HeadingFor(int c) {
        for (float h = 0.0f; h < 360.0f; h += 0.01f)
            if (static_cast<int>(ctl->CalcRotateAngle(100.0f, h)) == c) return h;
        ADD_FAILURE() << "no heading for " << c;
        return 0;
    }
};

}  // namespace

TEST_F(WalkNodes, WalkingWithSensorAndArrowGivesFiveMarks) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetWalker({80000000.0, 500000000.0}, {}, 1, 0, 0, 100.0f);
    Sensor(100.0f);
    _NE_OutMessage_t m;
    std::memset(&m, 0, sizeof(m));
    m.type = NE_OutMessage_SimpleMap;
    m.content.simpleMap.simpleUpdateType = 1;
    m.content.simpleMap.crossShape.turnFlag = 1;
    m.content.simpleMap.crossShape.pointCount = 3;
    for (int i = 0; i < 3; ++i) m.content.simpleMap.crossShape.points[i] = {7.42 + i * 0.0001, 43.73};
    Append(m);
    CVBundle b;
    ASSERT_EQ(Nodes(b), 0);
    const CVArray<CVBundle>& set = Set(b);
    ASSERT_EQ(set.GetSize(), 5);
    const int types[5] = {19, 8, 60, 8, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Int(set[i], "ty"), types[i]) << i;
        EXPECT_EQ(Int(set[i], "in"), i);
    }
    EXPECT_EQ(Int(set[0], "nst"), 317);
    EXPECT_EQ(Int(set[1], "nst"), 277);
    EXPECT_EQ(Int(set[3], "nst"), 275);
    EXPECT_EQ(Int(set[3], "of"), 107);
    EXPECT_EQ(Int(set[4], "nst"), 173);
    EXPECT_EQ(Geo(set[4]).size(), 3u);
    EXPECT_EQ(GeoType(set[1]), 1);

    // The arrow is hidden by the flag and by an unverified junction shape.
    ASSERT_EQ(NL_Guidance_SetNeedShowCrossArrow(guidance, 0), 0);
    CVBundle hidden;
    ASSERT_EQ(Nodes(hidden), 0);
    EXPECT_EQ(Set(hidden).GetSize(), 4);
    ASSERT_EQ(NL_Guidance_SetNeedShowCrossArrow(guidance, 1), 0);
    m.content.simpleMap.crossShape.unverifiedData = 1;
    Append(m);
    CVBundle unverified;
    ASSERT_EQ(Nodes(unverified), 0);
    EXPECT_EQ(Set(unverified).GetSize(), 4);
}

TEST_F(WalkNodes, CompassStylesAndDirectionFold) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetWalker({80000000.0, 500000000.0}, {}, 1, 0, 0, 100.0f);
    struct Case {
        int correction;
        int nst;
    } cases[] = {{-40, 169}, {-39, 168}, {65, 170}, {64, 169}, {0, 168}};
    for (const Case& k : cases) {
        Sensor(HeadingFor(k.correction));
        CVBundle b;
        ASSERT_EQ(Nodes(b), 0);
        const CVBundle* compass = nullptr;
        for (int i = 0; i < Set(b).GetSize(); ++i)
            if (Int(Set(b)[i], "ty") == 60) compass = &Set(b)[i];
        ASSERT_NE(compass, nullptr) << k.correction;
        EXPECT_EQ(Int(*compass, "nst"), k.nst) << k.correction;
        ASSERT_NE(compass->GetBundle(CVString("extparam")), nullptr);
        EXPECT_EQ(compass->GetBundle(CVString("extparam"))->GetInt(CVString("compass_dir")), k.correction);
        EXPECT_EQ(Int(*compass, "dir"), 100);
        // The car's direction: rotation plus the correction.
        EXPECT_EQ(Int(Set(b)[1], "dir"), 100 + k.correction);
    }
    // 361 folds to 1, -1 to 359, 360 stays.
    struct Fold {
        float rotation;
        int dir;
    } folds[] = {{361.0f, 1}, {-1.0f, 359}, {360.0f, 360}};
    for (const Fold& f : folds) {
        c.SetWalker({80000000.0, 500000000.0}, {}, 1, 0, 0, f.rotation);
        Sensor(std::min(std::max(f.rotation, 0.0f), 360.0f));  // no correction
        CVBundle b;
        ASSERT_EQ(Nodes(b), 0);
        EXPECT_EQ(Int(Set(b)[1], "dir"), f.dir) << f.rotation;
    }
}

TEST_F(WalkNodes, ArNavigationAndEmptyState) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetNoSensor(1);
    c.SetWalker({80000000.0, 500000000.0}, {}, 1, 0, 0, 10.0f);
    c.SetEnds({}, {80100000.0, 500100000.0});
    CVBundle walk;
    ASSERT_EQ(Nodes(walk), 0);
    EXPECT_EQ(Int(Set(walk)[1], "nst"), 138) << "no sensor outside AR";
    peer->SetNaviMode(1);
    CVBundle ar;
    ASSERT_EQ(Nodes(ar), 0);
    ASSERT_EQ(Set(ar).GetSize(), 2);
    EXPECT_EQ(Int(Set(ar)[0], "ty"), 2);
    EXPECT_EQ(Int(Set(ar)[0], "align"), 2);
    EXPECT_EQ(Int(Set(ar)[0], "nst"), 357);
    EXPECT_EQ(GeoType(Set(ar)[0]), 0) << "the destination is an untyped point";
    EXPECT_EQ(Int(Set(ar)[1], "nst"), 277);
    // No car, no arrow, no AR: 3 and the bundle untouched.
    peer->SetNaviMode(0);
    c.SetWalker({}, {}, 0, 0, 0);
    CVBundle none;
    none.SetInt(CVString("keep"), 1);
    EXPECT_EQ(Nodes(none), 3);
    EXPECT_EQ(none.GetSize(), 1);
    void* extra = nullptr;
    EXPECT_EQ(NL_Guidance_GetShowNaviData(guidance, static_cast<_NLG_ShowGuideData_Type_Enum>(2), none, 0, extra), 3);
    EXPECT_EQ(none.GetSize(), 1);
}

TEST_F(WalkNodes, ArNodeFollowsTheNpcFlag) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetWalker({80000000.0, 500000000.0}, {}, 1, 0, 0, 45.0f);
    CVBundle b;
    ASSERT_EQ(Call(&NLA_GetArNodeData, b), 0);
    ASSERT_EQ(Set(b).GetSize(), 1);
    EXPECT_EQ(Int(Set(b)[0], "ty"), 18);
    EXPECT_EQ(Int(Set(b)[0], "dir"), 45);
    NL_Guidance_ShowNPCModel(guidance, 1);
    CVBundle npc;
    ASSERT_EQ(Call(&NLA_GetArNodeData, npc), 0);
    EXPECT_FALSE(Has(npc, "dataset"));
}

// Guide lines ---------------------------------------------------------------------

TEST_F(WalkNodes, GuideLinesFollowTheirConditions) {
    CNaviGuidanceControlPeer c(guidance);
    // The projection point comes with a route refresh record.
    _NE_OutMessage_t m;
    std::memset(&m, 0, sizeof(m));
    m.type = NE_OutMessage_MapRefresh;
    m.content.mapRefresh.refreshKind = 1;
    m.content.mapRefresh.directionTarget = 1;
    m.content.mapRefresh.directionTargetPos = {7.42, 43.73};
    Append(m);
    c.SetWalker({82600000.0, 542000000.0}, {}, 0, 0, 0);
    CVBundle line;
    ASSERT_EQ(Call(&NLG_GetShowGuideLineData, line), 0);
    ASSERT_EQ(Set(line).GetSize(), 1);
    EXPECT_EQ(Int(Set(line)[0], "nst"), 208);
    EXPECT_EQ(Geo(Set(line)[0]).size(), 2u);
    // Unverified or browsing: none.
    c.SetWalker({82600000.0, 542000000.0}, {}, 0, 1, 0);
    CVBundle unverified;
    ASSERT_EQ(Call(&NLG_GetShowGuideLineData, unverified), 0);
    EXPECT_TRUE(Has(unverified, "dataset"));
    EXPECT_EQ(Set(unverified).GetSize(), 0);
    c.SetWalker({82600000.0, 542000000.0}, {}, 0, 0, 0);
    Browse();
    CVBundle browsing;
    ASSERT_EQ(Call(&NLG_GetShowGuideLineData, browsing), 0);
    EXPECT_EQ(Set(browsing).GetSize(), 0);

    // Empty route: the start-door line is the door alone.
    c.SetRoute(CVArray<_NE_Pos_t>(), Sections({}));
    c.SetEnds({80000000.0, 500000000.0}, {80100000.0, 500000000.0}, {79990000.0, 500000000.0});
    CVBundle door;
    ASSERT_EQ(Call(&NLG_GetStartIndoorDoorShowGuideLineData, door), 0);
    ASSERT_EQ(Set(door).GetSize(), 1);
    EXPECT_EQ(Geo(Set(door)[0]).size(), 1u);
    // No destination door: the route end to the destination.
    c.SetRoute(Line(3), Sections({}));
    CVBundle dest;
    ASSERT_EQ(Call(&NLG_GetDestIndoorDoorShowGuideLineData, dest), 0);
    ASSERT_EQ(Set(dest).GetSize(), 1);
    EXPECT_EQ(Geo(Set(dest)[0]).front().x, 80002000);
    EXPECT_EQ(Geo(Set(dest)[0]).back().x, 80100000);
    // A destination door without a destination: an empty dataset.
    c.SetEnds({80000000.0, 500000000.0}, {}, {}, {80200000.0, 500000000.0});
    CVBundle nodest;
    ASSERT_EQ(Call(&NLG_GetDestIndoorDoorShowGuideLineData, nodest), 0);
    EXPECT_TRUE(Has(nodest, "dataset"));
    EXPECT_EQ(Set(nodest).GetSize(), 0);
}

// Guide boards ----------------------------------------------------------------------

namespace {

class WalkBoards : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        peer.reset(new CNaviEngineControlPeer(Engine()));
        peer->SetNaviType(NE_NaviType_Cycle);
        // Route positions in GCJ-02 degrees near Monaco, about one pixel
        // apart: the recording map puts Mercator metres / 100 on the screen.
        std::vector<_NE_Pos_t> positions;
        for (int i = 0; i < 6; ++i) positions.push_back(_NE_Pos_t{7.42 + i * 0.001, 43.73});
        _NE_Pos_t a = positions[0], z = positions[5];
        CoordSysChange_LL2MCEx(a);
        CoordSysChange_LL2MCEx(z);
        sx = static_cast<int>(a.x) / 100;
        sy = static_cast<int>(a.y) / 100;
        const _NE_Rect_t box{a.x, a.y + 100, z.x, a.y - 100};
        CNaviGuidanceControlPeer c(guidance);
        c.SetRouteInfo({{"Main St", 0, box}, {"main st", 2, box}, {"Quay", 3, box}}, positions);
        c.SetWalker({100.0, 200.0}, {}, 0, 0, 0);
        Screen(sx - 10, 17.0f);
    }
    void TearDown() override {
        peer.reset();
        LogicTest::TearDown();
    }
    // A 1000 x 800 screen from left, around the route's row.
    void Screen(int left, float level) {
        CMapStatus s;
        s.level = level;
        s.screenRect = CVRect(left, sy - 10, left + 1000, sy + 790);
        map->SetStatus(s);
    }
    std::unique_ptr<CNaviEngineControlPeer> peer;
    int sx = 0, sy = 0;
};

}  // namespace

TEST_F(WalkBoards, CyclingBoardsFromLevelSeventeen) {
    CVArray<CVBundle> boards;
    ASSERT_EQ(NLG_GetGuideboardData(manager, boards), 0);
    // "Main St" and "main st" give one board.
    ASSERT_EQ(boards.GetSize(), 2);
    EXPECT_EQ(Utf8(*boards[0].GetString(CVString("tx"))), "Main St");
    EXPECT_EQ(Int(boards[0], "ty"), 61);
    EXPECT_EQ(Int(boards[0], "bgresid"), 314);
    EXPECT_DOUBLE_EQ(boards[0].GetDouble(CVString("myposx")), 1.0);
    EXPECT_DOUBLE_EQ(boards[0].GetDouble(CVString("myposy")), 2.0);
    EXPECT_EQ(Utf8(*boards[1].GetString(CVString("tx"))), "Quay");
    // Positions up to the next item's first (0, 1) and, for the last item,
    // up to the last position but one (3, 4).
    ASSERT_NE(boards[0].GetDoubleArray(CVString("x")), nullptr);
    EXPECT_EQ(boards[0].GetDoubleArray(CVString("x"))->GetSize(), 2);
    EXPECT_EQ(boards[0].GetDoubleArray(CVString("y"))->GetSize(), 2);
    EXPECT_EQ(boards[1].GetDoubleArray(CVString("x"))->GetSize(), 2);
    _NE_Pos_t p3{7.423, 43.73};
    CoordSysChange_LL2MCEx(p3);
    EXPECT_DOUBLE_EQ((*boards[1].GetDoubleArray(CVString("x")))[0], p3.x);

    // Below level 17 or walking: none.
    Screen(sx - 10, 16.9f);
    CVArray<CVBundle> low;
    ASSERT_EQ(NLG_GetGuideboardData(manager, low), 0);
    EXPECT_EQ(low.GetSize(), 0);
    Screen(sx - 10, 17.0f);
    peer->SetNaviType(NE_NaviType_Walk);
    CVArray<CVBundle> walking;
    ASSERT_EQ(NLG_GetGuideboardData(manager, walking), 0);
    EXPECT_EQ(walking.GetSize(), 0);
    // A box off the screen gives no board.
    peer->SetNaviType(NE_NaviType_Cycle);
    Screen(sx + 100, 17.0f);
    CVArray<CVBundle> off;
    ASSERT_EQ(NLG_GetGuideboardData(manager, off), 0);
    EXPECT_EQ(off.GetSize(), 0);
}

TEST_F(WalkBoards, BoardOffTheShrunkScreenKeepsEmptyPositions) {
    // The positions fall in the screen's right fifth, which the board
    // positions leave out, while the boxes still meet the screen.
    Screen(sx - 997, 17.0f);
    CVArray<CVBundle> boards;
    ASSERT_EQ(NLG_GetGuideboardData(manager, boards), 0);
    ASSERT_EQ(boards.GetSize(), 2);
    ASSERT_NE(boards[0].GetDoubleArray(CVString("x")), nullptr);
    EXPECT_EQ(boards[0].GetDoubleArray(CVString("x"))->GetSize(), 0);
    EXPECT_EQ(boards[0].GetDoubleArray(CVString("y"))->GetSize(), 0);
}

TEST_F(WalkBoards, PopUpCallbackStopsAfterPrepareToRelease) {
    CVBundle out;
    void* extra = nullptr;
    EXPECT_EQ(CVNaviLogicMapControl::GetGuidePopLayerDataCallback(out, 0, extra), 1);
    ASSERT_NE(out.GetBundleArray(CVString("dataset")), nullptr);
    EXPECT_EQ(out.GetBundleArray(CVString("dataset"))->GetSize(), 2);
    NL_Map_PrepareToRelease(mainMap);
    CVBundle after;
    EXPECT_EQ(CVNaviLogicMapControl::GetGuidePopLayerDataCallback(after, 0, extra), 0);
    EXPECT_FALSE(after.ContainsKey(CVString("dataset")));
}
