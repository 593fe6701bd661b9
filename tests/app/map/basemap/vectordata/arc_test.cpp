// Arc geo objects: road lines (plain and packed), single-texture lines,
// attached lines of road arrows, traffic and footmark tracks, the traffic
// layer's packed buffer, dynamic-map lines, thinning and copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/dynamic_result_message.h"
#include "support/vitest/pb_writer.h"

namespace vd_arc {

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

using Pb = vdtest::Pb;

// A block unit whose layer 0 holds one set of the given objects.
std::string Unit(const std::vector<Pb>& objects, unsigned precision, const std::vector<Pb>& layer1 = {}) {
    Pb set;
    set.U(1, 7);
    for (const Pb& o : objects) set.Msg(2, o);
    Pb layer;
    layer.U(1, 4).Msg(2, set);
    if (precision) layer.U(7, precision);
    Pb unit;
    unit.Msg(1, layer);
    if (!layer1.empty()) {
        Pb set1;
        for (const Pb& o : layer1) set1.Msg(2, o);
        Pb l1;
        l1.U(1, 18).Msg(2, set1);
        unit.Msg(1, l1);
    }
    return unit.b;
}

Pb RoadObj(const Pb& line, int field = 4) {
    Pb o;
    o.Msg(field, line);
    return o;
}

struct Pt {
    float x, y, z;
};

std::vector<Pt> PointsOf(const CZVDBGeoBArc& a) {
    std::vector<Pt> out;
    if (!a.GetDataF()) return out;
    for (unsigned i = 0; i < a.GetCount(); ++i) out.push_back({a.GetDataF()[i].x, a.GetDataF()[i].y, a.GetDataF()[i].z});
    return out;
}

void ExpectPoints(const std::vector<Pt>& got, const std::vector<Pt>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << what << " point " << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << what << " point " << i;
        EXPECT_FLOAT_EQ(got[i].z, want[i].z) << what << " point " << i;
    }
}

const std::vector<uint32_t> kSix = {200, 200, 100, 0, 0, 100};

TEST(ArcRead, RoadLinesFromPlainAndPackedValues) {
    struct Case {
        std::string name;
        Pb line;
        unsigned precision;
        int result;
        std::vector<Pt> want;
    };
    Pb packed;
    packed.U(1, 0xFF).Bytes(7, std::string("\xC8\xC8\x64\x00\x00\x64", 6)).Bytes(8, std::string("\x00\x00", 2));
    std::vector<Case> cases = {
        {"plain, precision 0", Pb().U(1, 0x80).Packed(2, kSix), 0, 1, {{1, 1, 0}, {1.5f, 1, 0}, {1.5f, 1.5f, 0}}},
        {"precision 100", Pb().U(1, 0x80).Packed(2, kSix), 100, 1, {{100, 100, 0}, {150, 100, 0}, {150, 150, 0}}},
        {"packed", packed, 0, 1, {{1, 1, 0}, {1.5f, 1, 0}, {1.5f, 1.5f, 0}}},
        {"nine values", Pb().Packed(2, {2, 2, 2, 2, 2, 2, 2, 2, 99}), 100, 1, {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}}},
        {"one height", Pb().Packed(2, kSix).Packed(6, {200}), 100, 1, {{100, 100, 1}, {150, 100, 1}, {150, 150, 1}}},
        {"a height each", Pb().Packed(2, kSix).Packed(6, {200, 3, 0}), 100, 1,
         {{100, 100, 1}, {150, 100, -0.01f}, {150, 150, 0}}},
        {"two heights, five points", Pb().Packed(2, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}).Packed(6, {200, 200}), 100, 1,
         {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}}},
        {"field 7 without 8", Pb().Bytes(7, std::string("\x02\x02", 2)), 0, 0, {}},
        {"empty plain form", Pb().Bytes(2, "").Bytes(7, "\x02\x02").Bytes(8, std::string("\x00", 1)), 0, 0, {}},
        {"no values at all", Pb().U(1, 3), 0, 0, {}},
    };
    for (Case& c : cases) {
        std::string unit = Unit({RoadObj(c.line)}, c.precision);
        CZVMDPBContex ctx;
        // The wire decoder already refuses an empty packed list; the line
        // then reads as absent and fails all the same.
        bool parses = c.name != "empty plain form";
        ASSERT_EQ(ctx.ParseBlockUnit(unit.data(), int(unit.size())), parses ? 1 : 0) << c.name;
        CZVDBGeoBArc arc;
        EXPECT_EQ(arc.Read(ctx), c.result) << c.name;
        ExpectPoints(PointsOf(arc), c.want, c.name);
        if (!c.result) {
            EXPECT_EQ(arc.GetDataF(), nullptr) << c.name;
        }
    }
}

TEST(ArcRead, AttributesMaskScenesAndSingleTexture) {
    Pb scene;
    scene.U(1, 2).U(2, 5).U(3, 0x40);
    Pb line;
    line.U(1, 0x1C0).Packed(2, kSix).U(4, 9).Packed(6, {200}).Msg(9, scene);
    std::string unit = Unit({RoadObj(line), RoadObj(line, 12)}, 100);
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseBlockUnit(unit.data(), int(unit.size())), 1);
    CZVDBGeoBArc arc;
    ASSERT_EQ(arc.Read(ctx), 1);
    EXPECT_EQ(arc.m_cViewMask, 0xC0);
    EXPECT_EQ(arc.m_nLineAttr, 9u);
    ASSERT_NE(arc.GetSceneAttr(), nullptr);
    EXPECT_EQ(arc.GetSceneAttr()->GetSize(), 1);
    EXPECT_EQ(arc.GetLengthF(), 36u);
    CZVDBGeoBArc assigned;
    assigned = arc;
    ASSERT_NE(assigned.GetSceneAttr(), nullptr);
    EXPECT_EQ(assigned.GetSceneAttr()->GetSize(), 1);
    EXPECT_EQ(assigned.GetLengthF(), 36u);

    // Single-texture line: always 0.01, no heights, whatever the precision.
    ctx.SetObj(1);
    CZVDBGeoBArcSingleTexture tex;
    EXPECT_EQ(tex.GetObjType(), 19);
    ASSERT_EQ(tex.Read(ctx), 1);
    ExpectPoints(PointsOf(tex), {{1, 1, 0}, {1.5f, 1, 0}, {1.5f, 1.5f, 0}}, "single texture");
}

TEST(ArcParser, PackedTrafficBuffer) {
    // flag, n (LE16), width codes (lowest bits first), values, heights.
    const std::string widths("\x00\x02\x00\xE4\x07\x02\x01\x04\x00\x00\x05\x00\x00\x00", 14);
    struct Case {
        std::string name;
        std::string buf;
        unsigned char precision;
        int consumed;
    } cases[] = {
        {"widths 1, 2, 3, 4", widths, 0, 14},
        {"trailing bytes stay", widths + "zz", 0, 14},
        {"n = 1", std::string("\x00\x01\x00\x00\x07\x07", 6), 0, 0},
        {"value cut short", widths.substr(0, 13), 0, 0},
        {"codes cut short", std::string("\x00\x09\x00\x00", 4), 0, 0},
        {"heights", std::string("\x01\x02\x00\x00\x07\x07\x02\x02\xC8\x00\x9C\xFF", 12), 2, 12},
        {"one height byte missing", std::string("\x01\x02\x00\x00\x07\x07\x02\x02\xC8\x00\x9C", 11), 2, 0},
        {"too short", std::string("\x00\x02", 2), 0, 0},
    };
    for (const Case& c : cases) {
        CZVDBGeoBArc arc;
        EXPECT_EQ(arc.Parser(c.buf.data(), unsigned(c.buf.size()), c.precision), c.consumed) << c.name;
        if (!c.consumed) {
            EXPECT_EQ(arc.GetData(), nullptr) << c.name;
            EXPECT_EQ(arc.GetDataF(), nullptr) << c.name;
        }
    }
    CZVDBGeoBArc arc;
    ASSERT_EQ(arc.Parser(widths.data(), unsigned(widths.size()), 0), 14);
    ASSERT_NE(arc.GetData(), nullptr);
    EXPECT_EQ(arc.GetDataF(), nullptr);
    EXPECT_EQ(arc.GetData()[0].x, 7);  // the first point is absolute
    EXPECT_EQ(arc.GetData()[0].y, 0x0102);
    EXPECT_EQ(arc.GetData()[1].x, 9);  // 4 -> +2
    EXPECT_EQ(arc.GetData()[1].y, 0x0102 - 2);
    EXPECT_EQ(arc.GetLength(), 12u);

    const std::string& h = cases[5].buf;
    ASSERT_EQ(arc.Parser(h.data(), unsigned(h.size()), 2), 12);
    ExpectPoints(PointsOf(arc), {{0.07f, 0.07f, 2.0f}, {0.08f, 0.08f, -1.0f}}, "precision 2");
    EXPECT_EQ(arc.GetData(), nullptr);
    EXPECT_EQ(arc.Parser(nullptr, 5, 0), 0);
}

TEST(ArcRead, TrafficAndFootmarkTracks) {
    Pb tline;
    tline.U(1, 0x80).Bytes(2, std::string("\xC8\xC8\x64\x00", 4)).Bytes(3, std::string("\x00", 1)).Packed(4, {200}).U(7, 5000);
    Pb tobj;
    tobj.Msg(3, tline);
    Pb tset;
    tset.U(1, 3).Msg(2, tobj).Msg(2, Pb().Msg(3, Pb().U(1, 1).U(7, 42)));
    Pb tlayer;
    tlayer.U(1, 31).Msg(2, tset).U(3, 100);
    Pb tunit;
    tunit.Msg(3, tlayer);
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseTrafficBlockUnit(tunit.b.data(), int(tunit.b.size())), 1);
    CZVDBGeoBArc arc;
    ASSERT_EQ(arc.ReadTraffic(ctx), 1);
    EXPECT_EQ(arc.m_nRoadLength, 5000);
    ExpectPoints(PointsOf(arc), {{100, 100, 1}, {150, 100, 1}}, "traffic");
    ctx.SetObj(1);  // no packed pair: fails, the length stays
    EXPECT_EQ(arc.ReadTraffic(ctx), 0);
    EXPECT_EQ(arc.m_nRoadLength, 42);
    EXPECT_EQ(arc.GetDataF(), nullptr);

    Pb fline;
    fline.PackedSigned(2, {400, -800, 4, 8}).U(3, 6);
    Pb fset;
    fset.Msg(2, Pb().Msg(1, fline)).Msg(2, Pb().Msg(1, Pb().U(3, 1)));
    Pb funit;
    funit.Msg(1, Pb().Msg(1, fset));
    CZVMDPBContex fctx;
    ASSERT_EQ(fctx.ParseFootMarkBlockUnit(funit.b.data(), int(funit.b.size())), 1);
    ASSERT_EQ(arc.ReadFootMark(fctx, 16), 1);
    EXPECT_EQ(arc.m_nLineAttr, 6u);
    ExpectPoints(PointsOf(arc), {{100, -200, 0}, {1, 2, 0}}, "footmark 16");
    ASSERT_EQ(arc.ReadFootMark(fctx, 18), 1);
    ExpectPoints(PointsOf(arc), {{400, -800, 0}, {4, 8, 0}}, "footmark 18");
    fctx.SetObj(1);
    EXPECT_EQ(arc.ReadFootMark(fctx, 18), 1);
    EXPECT_EQ(arc.GetDataF(), nullptr);
}

TEST(ArcRead, DynamicMapLineWithOrigin) {
    CVPbIntArray values;
    for (int v : {200, 200, 100, 0}) values.Add(v);
    CVPbUIntArray ids;
    unsigned styleId = 77;
    ids.Add(styleId);
    CVPbDynStyleIdArray styles;
    _StyleIdMessage style{};
    style.style_id.arg = &ids;
    styles.Add(style);
    _LineMessage line{};
    line.points.arg = &values;
    line.style.arg = &styles;
    line.has_origin_x = line.has_origin_y = true;
    line.origin_x = 201;
    line.origin_y = 400;
    CZVDBGeoBLocalArc arc;
    EXPECT_EQ(arc.Read(line), 36);
    EXPECT_EQ(arc.m_nStyle, 77u);
    EXPECT_DOUBLE_EQ(arc.m_dOriginX, -1.0);
    EXPECT_DOUBLE_EQ(arc.m_dOriginY, 2.0);
    ExpectPoints(PointsOf(arc), {{0, 0, 0}, {1, 1, 0}, {1.5f, 1, 0}}, "local");
    CZVDBGeoBLocalArc copy(arc);
    EXPECT_DOUBLE_EQ(copy.m_dOriginX, -1.0);

    _LineMessage noStyle = line;
    noStyle.style.arg = nullptr;
    EXPECT_EQ(arc.Read(noStyle), 0);
    _LineMessage noPoints = line;
    noPoints.points.arg = nullptr;
    EXPECT_EQ(arc.Read(noPoints), 0);
    EXPECT_EQ(arc.GetDataF(), nullptr);
    style.style_id.arg = nullptr;
}

TEST(ArcRare, ThinsAndCopiesAreIndependent) {
    CZVDBBuffer scratch;
    // Three points: nothing to do.
    const std::string three("\x00\x03\x00\x00\x00\x02\x02\x02\x02\x02\x02", 11);
    CZVDBGeoBArc small;
    ASSERT_EQ(small.Parser(three.data(), unsigned(three.size()), 0), 11);
    EXPECT_EQ(small.Rare(100, &scratch), 0);
    EXPECT_EQ(small.GetCount(), 3);

    // Five nearly collinear 16-bit points thin to the two ends.
    const std::string five("\x00\x05\x00\x00\x00\x00\x00\x00\x14\x02\x14\x03\x14\x02\x14\x03", 16);
    CZVDBGeoBArc arc;
    ASSERT_EQ(arc.Parser(five.data(), unsigned(five.size()), 0), 16);
    arc.m_nLabelRank = 12;
    CZVDBGeoBArc copy(arc);
    EXPECT_EQ(copy.m_nLabelRank, 12);
    EXPECT_EQ(arc.Rare(16, &scratch), 1);
    EXPECT_EQ(arc.GetCount(), 2);
    EXPECT_EQ(arc.GetLength(), 12u);
    EXPECT_EQ(arc.GetData()[1].x, 40);
    ASSERT_EQ(copy.GetCount(), 5);
    EXPECT_EQ(copy.GetData()[1].x, 10);

    CZVDBGeoBArc assigned;
    assigned.m_nRoadLength = 1;
    copy.m_nRoadLength = 9;
    assigned = copy;
    EXPECT_EQ(assigned.m_nRoadLength, 9);
    assigned.Release();
    EXPECT_EQ(assigned.GetData(), nullptr);
    ASSERT_NE(copy.GetData(), nullptr);
    EXPECT_EQ(copy.GetData()[4].x, 40);
}

TEST(ArcArrow, AttachesEveryReferencedLine) {
    Pb road;
    road.U(1, 0x80).Packed(2, kSix);
    auto arrowObj = [](const std::vector<std::pair<int, int>>& refs, bool withField1) {
        Pb arrow;
        if (withField1)
            for (auto& r : refs) arrow.Msg(1, Pb().U(1, r.first).U(2, r.second));
        arrow.U(2, 0);
        Pb o;
        o.Msg(11, arrow);
        return o;
    };
    std::vector<std::pair<int, int>> many(300, {0, 1});
    std::string unit = Unit({RoadObj(road), RoadObj(road)}, 100,
                {arrowObj(many, true), arrowObj({{0, 1}, {0, 9}}, true), arrowObj({}, false)});
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseBlockUnit(unit.data(), int(unit.size())), 1);
    ctx.SetLayer(1);

    CZVDBGeoBArcArrow arrow;
    EXPECT_EQ(arrow.GetObjType(), 18);
    ASSERT_EQ(arrow.Read(ctx), 1);
    ASSERT_EQ(arrow.m_vecArcs.size(), 300u);
    ExpectPoints(PointsOf(*arrow.m_vecArcs[299]), {{100, 100, 0}, {150, 100, 0}, {150, 150, 0}}, "attached");
    EXPECT_GT(arrow.GetMemSize(), 300u * 36u);

    CZVDBGeoBArcArrow copy(arrow);
    ASSERT_EQ(copy.m_vecArcs.size(), 300u);
    EXPECT_NE(copy.m_vecArcs[0].get(), arrow.m_vecArcs[0].get());
    copy.m_vecArcs[0]->Release();
    EXPECT_NE(arrow.m_vecArcs[0]->GetDataF(), nullptr);
    EXPECT_EQ(arrow.Rare(16, nullptr), 1);

    ctx.SetObj(1);  // second entry out of range
    EXPECT_EQ(arrow.Read(ctx), 0);
    EXPECT_TRUE(arrow.m_vecArcs.empty());

    ctx.SetObj(2);  // no entries: an empty arrow stays in its set
    EXPECT_EQ(arrow.Read(ctx), 1);
    EXPECT_TRUE(arrow.m_vecArcs.empty());
}

}  // namespace

}  // namespace vd_arc
