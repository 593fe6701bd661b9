#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sign_support.h"

using namespace walk_navi;
using signtest::StepSpec;
using signtest::Utf8;

namespace {

typedef std::vector<std::vector<unsigned>> FlatRanges;

FlatRanges Flatten(const CRGRanges& r) {
    FlatRanges out;
    for (int i = 0; i < r.GetSize(); ++i)
        out.push_back(
            {r[i].unIdx, r[i].unWordCnt, r[i].unLineNo, r[i].bHighLight, static_cast<unsigned>(r[i].enWordType)});
    return out;
}

void CopyName(unsigned short* dst, int cap, const char16_t* src) {
    int i = 0;
    for (; src[i] != 0 && i < cap - 1; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// Two named steps; guide points are made by hand on them.
struct TextFixture {
    explicit TextFixture(const char16_t* in, const char16_t* out) {
        walkroute::RouteBuilder b;
        b.AddLeg();
        signtest::AddSteps(b, {StepSpec{100, 3, in}, StepSpec{100, 1, out}});
        route = b.Finish();
        writer.SetConfig(&cfg);
    }
    ~TextFixture() { NDelete(route); }

    CRGGuidePoint Cross(int turn) const {
        _RG_GP_Info_t info{};
        info.kind = RG_GP_Cross;
        info.addDist = 100;
        info.inLink = _Route_LinkID_t{0, 0, 0, 0, 0, 0};
        info.outLink = _Route_LinkID_t{0, 0, 0, 1, 0, 1};
        info.outLinkCount = 1;
        info.cross.turnKind = turn;
        info.cross.fCrossNumToTurn = 1;
        CRGGuidePoint gp;
        gp.SetGPInfo(route, info);
        return gp;
    }
    CRGGuidePoint Make(unsigned kind) const {
        _RG_GP_Info_t info{};
        info.kind = kind;
        info.inLink = _Route_LinkID_t{0, 0, -1, -1, -1, 0};
        CRGGuidePoint gp;
        gp.SetGPInfo(route, info);
        return gp;
    }
    // By the fixture's writer, or by one that built other texts before.
    std::pair<std::string, FlatRanges> Text(const CRGGuidePoint& gp, bool cycle = false,
                                            CRGSignActionWriter* by = nullptr) {
        CRGSignActionWriter& w = by != nullptr ? *by : writer;
        w.SetNaviType(cycle ? NE_NaviType_Cycle : NE_NaviType_Walk);
        CVString text(u"old");
        CRGRanges ranges;
        if (cycle) {
            w.BuildCycleTurnGuideText(gp, text, ranges);
        } else {
            w.BuildTurnGuideText(gp, text, ranges);
        }
        return {Utf8(text), Flatten(ranges)};
    }

    CRGConfig cfg;
    CRoute* route = nullptr;
    CRGSignActionWriter writer;
};

}  // namespace

TEST(SignText, CrossingNamesTheOutRoadWhenTheTurnDoesNot) {
    struct Case {
        const char* name;
        const char16_t* in;
        const char16_t* out;
        bool cycle;
        const char* text;
        FlatRanges ranges;
    };
    const std::vector<Case> cases = {
        {"walking, other in-road: 到 and the out road on line 1",
         u"甲路",
         u"乙大街",
         false,
         "路口右转到乙大街",
         {{0, 2, 0, 0, 0}, {2, 2, 0, 0, 3}, {4, 1, 1, 0, 0}, {5, 3, 1, 0, 5}}},
        {"walking, same road on both sides: no 到",
         u"乙大街",
         u"乙大街",
         false,
         "路口右转",
         {{0, 2, 0, 0, 0}, {2, 2, 0, 0, 3}}},
        {"walking, unnamed out road", u"甲路", u"", false, "路口右转", {{0, 2, 0, 0, 0}, {2, 2, 0, 0, 3}}},
        {"walking, a long out road is shortened",
         u"甲路",
         u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
         false,
         "路口右转到一二三四五六七八九十一二三四五六七八九十一二三四五六七@",
         {{0, 2, 0, 0, 0}, {2, 2, 0, 0, 3}, {4, 1, 1, 0, 0}, {5, 28, 1, 0, 5}}},
        {"walking, a short out road after a long one",
         u"甲路",
         u"乙路",
         false,
         "路口右转到乙路",
         {{0, 2, 0, 0, 0}, {2, 2, 0, 0, 3}, {4, 1, 1, 0, 0}, {5, 2, 1, 0, 5}}},
        {"cycling: only 到 and the out road, line 0",
         u"甲路",
         u"乙大街",
         true,
         "到乙大街",
         {{0, 1, 0, 0, 0}, {1, 3, 0, 0, 5}}},
        {"cycling, same road: the turn", u"乙大街", u"乙大街", true, "路口右转", {{0, 2, 0, 0, 0}, {2, 2, 0, 0, 3}}},
    };
    // One writer through every case in turn as well: the names of a crossing
    // built before never show in the next one's text.
    CRGConfig cfg;
    CRGSignActionWriter shared;
    shared.SetConfig(&cfg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f(c.in, c.out);
        auto got = f.Text(f.Cross(3), c.cycle);
        EXPECT_EQ(c.text, got.first);
        EXPECT_EQ(c.ranges, got.second);
        auto again = f.Text(f.Cross(3), c.cycle, &shared);
        EXPECT_EQ(c.text, again.first);
        EXPECT_EQ(c.ranges, again.second);
    }
}

TEST(SignText, StartTextsByProjectionFacePoiAndSite) {
    struct Case {
        const char* name;
        unsigned kind;
        int projDist;
        const char16_t* road;
        const char16_t* facePoi;
        const char16_t* site;
        int heading;
        const char* text;
        FlatRanges ranges;
    };
    const std::vector<Case> cases = {
        {"30 m off a three-character road heading east",
         RG_GP_Start,
         30,
         u"中山路",
         u"",
         u"",
         90,
         "沿中山路向东出发",
         {{0, 1, 0, 0, 0}, {1, 3, 0, 0, 5}, {4, 1, 1, 0, 0}, {5, 1, 1, 0, 6}, {6, 2, 1, 0, 0}}},
        {"50 m off: 到达",
         RG_GP_Start,
         50,
         u"中山路",
         u"",
         u"",
         180,
         "到达中山路向南出发",
         {{0, 2, 0, 0, 0}, {2, 3, 0, 0, 5}, {5, 1, 1, 0, 0}, {6, 1, 1, 0, 6}, {7, 2, 1, 0, 0}}},
        {"no road",
         RG_GP_Start,
         0,
         u"",
         u"",
         u"",
         0,
         "沿道路向北出发",
         {{0, 1, 0, 0, 0}, {1, 2, 0, 0, 0}, {3, 1, 1, 0, 0}, {4, 1, 1, 0, 6}, {5, 2, 1, 0, 0}}},
        {"facing a POI",
         RG_GP_Start | RG_GP_FacePoi,
         0,
         u"中山路",
         u"大楼",
         u"",
         0,
         "请沿中山路向大楼方向出发",
         {{0, 2, 0, 0, 0}, {2, 3, 0, 0, 5}, {5, 1, 0, 0, 0}, {6, 2, 1, 0, 5}, {8, 4, 1, 0, 0}}},
        {"a start on a site",
         RG_GP_Start | RG_GP_Construction,
         0,
         u"中山路",
         u"",
         u"塔",
         0,
         "沿中山路向塔出发",
         {{0, 1, 0, 0, 0}, {1, 3, 0, 0, 5}, {4, 1, 1, 0, 0}, {5, 1, 1, 0, 5}, {6, 2, 1, 0, 0}}},
    };
    TextFixture f(u"甲路", u"乙路");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRGGuidePoint gp = f.Make(c.kind);
        _RG_GP_Info_t& info = gp.GetGPInfoRef();
        info.start.projDist = c.projDist;
        info.start.startDir = c.heading;
        CopyName(info.start.roadName, 32, c.road);
        CopyName(info.start.facePoiName, 32, c.facePoi);
        CopyName(info.construction.name, 32, c.site);
        auto got = f.Text(gp);
        EXPECT_EQ(c.text, got.first);
        EXPECT_EQ(c.ranges, got.second);
    }
}

TEST(SignText, DestinationWayPointSiteAndIndoorTexts) {
    TextFixture f(u"甲路", u"乙路");
    // Way points: a name, or "到达途经点" for the map's own point in any Latin case.
    struct WayCase {
        const char16_t* name;
        const char* text;
        FlatRanges ranges;
    };
    for (const WayCase& c : std::vector<WayCase>{{u"书店", "到达书店", {{0, 2, 0, 0, 0}, {2, 2, 0, 0, 5}}},
                                                 {u"地图上的点", "到达途经点", {{0, 5, 0, 0, 0}}},
                                                 {u"", "到达途经点", {{0, 5, 0, 0, 0}}}}) {
        CRGGuidePoint gp = f.Make(RG_GP_Cross | RG_GP_Waypoint);
        CopyName(gp.GetGPInfoRef().waypoint.name, 32, c.name);
        auto got = f.Text(gp);
        EXPECT_EQ(c.text, got.first);
        EXPECT_EQ(c.ranges, got.second);
    }
    auto dest = f.Text(f.Make(RG_GP_Dest));
    EXPECT_EQ("到达目的地", dest.first);
    EXPECT_EQ((FlatRanges{{0, 5, 0, 0, 0}}), dest.second);

    // Sites: a name of M - 2 units stays on line 0; M - 1 units split after M - 2.
    const int m = f.cfg.m_guideTextMaxWordCnt;
    for (int n : {m - 2, m - 1}) {
        SCOPED_TRACE(n);
        CRGGuidePoint gp = f.Make(RG_GP_Construction);
        std::u16string name(static_cast<size_t>(n), u'塔');
        CopyName(gp.GetGPInfoRef().construction.name, 32, name.c_str());
        auto got = f.Text(gp);
        if (n == m - 2) {
            EXPECT_EQ((FlatRanges{{0, 2, 0, 0, 0}, {2, unsigned(n), 0, 0, 5}, {unsigned(n) + 2, 0, 1, 0, 0}}), got.second);
        } else {
            EXPECT_EQ((FlatRanges{{0, 2, 0, 0, 0},
                            {2, unsigned(m - 2), 0, 0, 5},
                            {unsigned(m), 1, 1, 0, 5},
                            {unsigned(m) + 1, 0, 1, 0, 0}}),
                      got.second);
        }
    }

    // Indoor crossings: floor and facility; an unknown facility gives an empty range.
    for (int type : {1, 5}) {
        CRGGuidePoint gp = f.Make(RG_GP_Indoor);
        gp.GetGPInfoRef().indoor.poiType = type;
        std::snprintf(gp.GetGPInfoRef().indoor.floorId, 8, "F2");
        auto got = f.Text(gp);
        EXPECT_EQ(type == 1 ? "目的地在F2层请乘直梯前往" : "目的地在F2层请前往", got.first);
        EXPECT_EQ((FlatRanges{{0, 4, 0, 0, 0},
                        {4, 3, 0, 0, 7},
                        {7, 1, 1, 0, 0},
                        {8, type == 1 ? 3u : 0u, 1, 0, 4},
                        {type == 1 ? 11u : 8u, 2, 1, 0, 0}}),
                  got.second);
    }
    EXPECT_EQ("室内导航开始", f.Text(f.Make(RG_GP_Indoor | RG_GP_Start)).first);
    EXPECT_EQ("请按图示路线前往目的地", f.Text(f.Make(RG_GP_Indoor | RG_GP_Dest)).first);
}

TEST(SignText, DoorDestinationKeepsTheNameBeforeTheDash) {
    for (const char16_t* door : {u"A-B", u"A座"}) {
        TextFixture f(u"甲路", u"乙路");
        _NE_ConnectedPoi_t poi{};
        poi.type = kConnectedPoiDoor;
        poi.value = kDoorAtDest;
        CopyName(poi.name, 65, door);
        (*f.route)[0]->m_connectedPois.Add(poi);
        auto got = f.Text(f.Make(RG_GP_Dest));
        EXPECT_EQ(door[1] == u'-' ? "到达A" : "到达A座", got.first);
        EXPECT_EQ((FlatRanges{{0, 2, 0, 0, 0}, {2, door[1] == u'-' ? 1u : 2u, 0, 0, 5}}), got.second);
    }
}

TEST(SignText, DistanceTexts) {
    struct Case {
        int dist;
        const char* turn;
        const char* dest;
        const char* direct;
    };
    const std::vector<Case> cases = {
        {0, "", "", "0米"},
        {20, "", "", "20米"},
        {24, "", "20米后", "20米"},
        {27, "25米后", "25米后", "25米"},
        {1000, "1公里后", "1公里后", "1公里"},
        {1250, "1.3公里后", "1.3公里后", "1.3公里"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dist);
        CVString turn, dest, direct;
        CRGRanges tr, dr, gr;
        CRGSignActionWriter::BuildTurnGuideDistText(c.dist, turn, tr);
        CRGSignActionWriter::BuildDestGuideDistText(c.dist, dest, dr);
        CRGSignActionWriter::BuildDirectGuideDistText(c.dist, direct, gr);
        EXPECT_EQ(c.turn, Utf8(turn));
        EXPECT_EQ(c.dest, Utf8(dest));
        EXPECT_EQ(c.direct, Utf8(direct));
        if (!turn.IsEmpty()) {
            ASSERT_EQ(3, tr.GetSize());
            EXPECT_EQ((std::vector<unsigned>{0, 1, 1}),
                      (std::vector<unsigned>{tr[0].unIdx, tr[0].bHighLight, unsigned(tr[0].enWordType)}));
            EXPECT_EQ(2u, unsigned(tr[1].enWordType));
        }
        ASSERT_EQ(2, gr.GetSize());
        EXPECT_EQ((std::vector<unsigned>{1, 1, 1}),
                  (std::vector<unsigned>{gr[0].unLineNo, gr[0].bHighLight, unsigned(gr[0].enWordType)}));
        EXPECT_EQ(gr[0].unWordCnt, gr[1].unIdx);
    }
    // 20 m rounds to 20 but the destination's cut-off is on the distance itself.
    CVString dest;
    CRGRanges dr;
    CRGSignActionWriter::BuildDestGuideDistText(21, dest, dr);
    EXPECT_EQ("20米后", Utf8(dest));
}

TEST(SignText, GoAlongTexts) {
    CVString text;
    CRGRanges ranges;
    CRGSignActionWriter::BuildDirectGuideText(CVString(u"中山路"), 0, text, ranges);
    EXPECT_EQ("沿中山路直行", Utf8(text));
    EXPECT_EQ((FlatRanges{{0, 1, 0, 0, 0}, {1, 3, 0, 0, 5}, {4, 2, 1, 0, 3}}), Flatten(ranges));
    text.Empty();
    ranges.RemoveAll();
    CRGSignActionWriter::BuildTrafficDirectGuideText(static_cast<_RP_Walk_Kind_Enum>(16), text, ranges);
    ASSERT_EQ(3, ranges.GetSize());
    EXPECT_EQ(4u, unsigned(ranges[1].enWordType));
    EXPECT_EQ(0u, ranges[2].unLineNo);
    EXPECT_EQ("前行", Utf8(text.Mid(static_cast<int>(ranges[2].unIdx))));
}
