// Road-name labels: reading the label with its pieces and positions, the
// name field, copies and thinning; merged labels: appending, the point
// count, joining pieces into map units, positions and ranks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "road_label_fixture.h"

namespace vd_arclabel {

using namespace _tavmo_framework;
using namespace road_fixture;

namespace {

// Road lines of layer 0: (points, view mask).
const std::vector<std::pair<std::vector<std::pair<int, int>>, uint32_t>> kRoads = {
    {{{0, 0}, {10, 0}, {20, 5}}, 0x40},
    {{{20, 5}, {30, 8}}, 0x81},
    {{{7, 7}, {9, 9}}, 0x02},
};

// A unit: layer 0 the road lines, layer 1 one set holding the label object.
std::string LabelUnit(const Pb& label) {
    Pb roads;
    roads.U(1, 21);
    for (auto& r : kRoads) roads.Msg(2, Pb().Msg(4, Pb().U(1, r.second).Packed(2, Values(r.first))));
    Pb unit;
    unit.Msg(1, Pb().U(1, 4).Msg(2, roads));
    unit.Msg(1, Pb().U(1, 5).Msg(2, Pb().U(1, 3).Msg(2, Pb().Msg(6, label))));
    return unit.b;
}

Pb Index(int set, int obj) { return Pb().U(1, set).U(2, obj); }

Pb Position(int arcIndex, int mask, std::vector<std::vector<int>> scenes = {}) {
    Pb p;
    p.U(1, arcIndex).U(2, mask).U(3, 99);
    for (auto& s : scenes) p.Msg(4, Pb().U(1, s[0]).U(2, s[1]).U(3, uint32_t(s[2])));
    return p;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(RoadLabelRead, NamesPositionsPiecesAndMask) {
    const std::string cjk = "\xE8\xB7\xAF";  // one UTF-16 unit
    struct Case {
        std::string name;
        Pb label;
        int result;
        std::u16string text;
        size_t pieces;
        int posOpen;
        int positions;
        int mask;
    };
    std::vector<Case> cases = {
        {"22 units stay whole", Pb().Bytes(3, std::string(22, 'a')).Msg(5, Index(0, 0)), 1, U16(std::string(22, 'a')),
         1, 0, 0, 0x40},
        {"23 units are cut to 22", Pb().Bytes(3, std::string(23, 'b')).Msg(5, Index(0, 0)), 1,
         U16(std::string(22, 'b')), 1, 0, 0, 0x40},
        {"23 three-byte characters", Pb().Bytes(3, Repeat(cjk, 23)).Msg(5, Index(0, 0)), 1,
         std::u16string(22, u'\u8DEF'), 1, 0, 0, 0x40},
        {"name from the name set", Pb().U(4, 1).Msg(5, Index(0, 0)), 1, u"Harbour", 1, 0, 0, 0x40},
        {"an empty field 3 falls back to field 4", Pb().Bytes(3, "").U(4, 0).Msg(5, Index(0, 0)), 1, u"Elm Road", 1,
         0, 0, 0x40},
        {"name index out of range", Pb().U(4, 9).Msg(5, Index(0, 0)), 1, u"", 1, 0, 0, 0x40},
        {"mode 1 ignores positions", Pb().Bytes(3, "R").Msg(5, Index(0, 0)).Msg(7, Position(1, 0xFF)).U(8, 1), 1,
         u"R", 1, 0, 0, 0x40},
        {"mode 2 without positions", Pb().Bytes(3, "R").Msg(5, Index(0, 0)).U(8, 2), 1, u"R", 1, 1, 0, 0x40},
        {"mode 3 with positions",
         Pb().Bytes(3, "R").Msg(5, Index(0, 0)).Msg(7, Position(1, 0x80, {{1, 0x40, 7}, {2, 0x20, 8}}))
             .Msg(7, Position(2, 0x40)).U(8, 3),
         1, u"R", 1, 1, 2, 0x40},
        {"mask is the OR of the pieces", Pb().Bytes(3, "R").Msg(5, Index(0, 0)).Msg(5, Index(0, 1)), 1, u"R", 2, 0, 0,
         0xC1},
        {"the same line twice", Pb().Bytes(3, "R").Msg(5, Index(0, 2)).Msg(5, Index(0, 2)), 1, u"R", 2, 0, 0, 0x02},
        {"no road index: an empty label", Pb().Bytes(3, "R"), 1, u"R", 0, 0, 0, 0},
        {"an index past the layer's objects", Pb().Bytes(3, "R").Msg(5, Index(0, 0)).Msg(5, Index(0, 3)), 0, u"", 0,
         0, 0, 0},
        {"an index past the layer's sets", Pb().Bytes(3, "R").Msg(5, Index(1, 0)), 0, u"", 0, 0, 0, 0},
        {"a road layer that is not there", Pb().Bytes(3, "R").Msg(5, Index(0, 0)).U(6, 4), 0, u"", 0, 0, 0, 0},
    };
    Pb names;
    names.Bytes(1, "Elm Road").Bytes(1, "Harbour");
    for (Case& c : cases) {
        std::string unit = LabelUnit(c.label);
        CZVMDPBContex ctx;
        ASSERT_EQ(ctx.ParseNameSet(names.b.data(), int(names.b.size())), 1);
        ASSERT_EQ(ctx.ParseBlockUnit(unit.data(), int(unit.size())), 1) << c.name;
        ctx.SetLayer(1);
        ctx.SetObjSet(0);
        ctx.SetObj(0);
        ROAD_LAB_POS_OPEN = 1 - c.posOpen;
        CZVDBGeoBArcLable label;
        EXPECT_EQ(label.GetObjType(), 5);
        EXPECT_EQ(label.Read(ctx), c.result) << c.name;
        EXPECT_EQ(NameOf(label.m_szName), c.text) << c.name;
        EXPECT_EQ(label.m_szName[22], 0) << c.name;
        EXPECT_EQ(label.m_arrArcs.size(), c.pieces) << c.name;
        EXPECT_EQ(label.m_bPosOpen, c.posOpen) << c.name;
        EXPECT_EQ(ROAD_LAB_POS_OPEN.load(), c.posOpen) << c.name;
        EXPECT_EQ(label.m_arrPos.GetSize(), c.positions) << c.name;
        if (c.result) {
            EXPECT_EQ(label.m_cViewMask, c.mask) << c.name;
        }
    }
    ROAD_LAB_POS_OPEN = 1;
}

TEST(RoadLabelRead, PositionsPiecesRankAndCopies) {
    Pb msg;
    msg.U(1, 0x1234A).Bytes(3, "Main").Msg(5, Index(0, 0)).Msg(5, Index(0, 1))
        .Msg(7, Position(2, 0x80, {{1, 0x40, 7}, {2, 0x20, -1}})).Msg(7, Position(1, 0x40)).U(8, 2);
    std::string unit = LabelUnit(msg);
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseBlockUnit(unit.data(), int(unit.size())), 1);
    ctx.SetLayer(1);
    CZVDBGeoBArcLable label;
    ASSERT_EQ(label.Read(ctx), 1);
    EXPECT_EQ(label.m_nRank, 0x234A);  // low 16 bits
    ASSERT_EQ(label.m_arrPos.GetSize(), 2);
    const RoadLabPos& p = label.m_arrPos[0];
    EXPECT_EQ(p.arcIndex, 2);
    EXPECT_EQ(p.index, 2);
    EXPECT_EQ(p.viewMask, 0x80u);
    EXPECT_EQ(p.x, 0);
    ASSERT_EQ(p.scenes.GetSize(), 2);
    EXPECT_EQ(p.scenes[0].sceneType, 1);
    EXPECT_EQ(p.scenes[0].viewMask, 0x40u);
    EXPECT_EQ(p.scenes[0].rank, 7u);
    EXPECT_EQ(p.ViewMaskInScene(2), 0x20);
    EXPECT_EQ(p.ViewMaskInScene(5), 0x80);
    // The pieces are the road lines, in road-index order.
    ASSERT_EQ(label.m_arrArcs.size(), 2u);
    EXPECT_EQ(label.m_arrArcs[0]->GetCount(), 3);
    EXPECT_FLOAT_EQ(label.m_arrArcs[0]->GetDataF()[2].x, 0.2f);  // precision 0: 0.01
    EXPECT_EQ(label.m_arrArcs[1]->GetCount(), 2);
    EXPECT_GT(label.GetMemSize(), 2 * sizeof(RoadLabPos) + 2 * sizeof(Scene_attr));

    CZVDBGeoBArcLable copy(label);
    ASSERT_EQ(copy.m_arrArcs.size(), 2u);
    EXPECT_NE(copy.m_arrArcs[0].get(), label.m_arrArcs[0].get());
    EXPECT_EQ(NameOf(copy.m_szName), u"Main");
    ASSERT_EQ(copy.m_arrPos.GetSize(), 2);
    EXPECT_EQ(copy.m_arrPos[0].scenes.GetSize(), 2);
    copy.m_arrArcs[0]->Release();
    EXPECT_NE(label.m_arrArcs[0]->GetDataF(), nullptr);
    CZVDBGeoBArcLable assigned;
    assigned = label;
    EXPECT_EQ(assigned.m_arrArcs.size(), 2u);
    EXPECT_EQ(assigned.m_bPosOpen, 1);

    // A second read of the same label starts afresh; Attach refuses a label
    // that already has pieces.
    EXPECT_EQ(label.Attach(ctx), 0);
    ASSERT_EQ(label.Read(ctx), 1);
    EXPECT_EQ(label.m_arrArcs.size(), 2u);
    EXPECT_EQ(label.m_arrPos.GetSize(), 2);
}

TEST(RoadLabelRead, ThreeHundredPieces) {
    Pb msg;
    msg.Bytes(3, "Long");
    for (int i = 0; i < 300; ++i) msg.Msg(5, Index(0, i % 2));
    std::string unit = LabelUnit(msg);
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseBlockUnit(unit.data(), int(unit.size())), 1);
    ctx.SetLayer(1);
    CZVDBGeoBArcLable label;
    ASSERT_EQ(label.Read(ctx), 1);
    EXPECT_EQ(label.m_nArcCount, 300);
    ASSERT_EQ(label.m_arrArcs.size(), 300u);
    EXPECT_EQ(label.m_arrArcs[299]->GetCount(), 2);
}

TEST(RoadLabelRare, ThinsEveryPiece) {
    std::vector<std::pair<float, float>> zigzag;
    for (int i = 0; i < 9; ++i) zigzag.push_back({float(10 * i + 1), float(i % 2 ? 2 : 1)});
    auto label = MakeLabel("Zig", {MakePiece(zigzag), MakePiece(zigzag)});
    CZVDBBuffer buf;
    EXPECT_EQ(label->Rare(100, &buf), 1);
    for (auto& p : label->m_arrArcs) EXPECT_EQ(p->GetCount(), 2);
}

// ---- merged labels ----

struct MergedFixture {
    CZVDBID ids[2];
    std::shared_ptr<CZVDBGeoObj> pieces[2];
    MergedFixture(int dataLevel) {
        ids[0].m_rcBound = CVRect(1000, 1512, 1512, 1000);
        ids[1].m_rcBound = CVRect(1512, 1512, 2024, 1000);
        for (CZVDBID& id : ids) id.m_cDataLevel = int8_t(dataLevel);
        pieces[0] = MakePiece({{0, 0}, {10, 2}, {20, 4}, {30, 6}, {1024, 8}});
        pieces[1] = MakePiece({{0, 8}, {5, 9}, {6, 10}, {7, 11}});
    }
};

TEST(MergedLabel, SerialJoinsPiecesInMapUnits) {
    for (int level : {19, 18, 17}) {
        MergedFixture f(level);
        const double g = std::ldexp(1.0, 18 - level);
        CZVDBGeoMArcLable label;
        EXPECT_EQ(label.GetObjType(), 6);
        EXPECT_EQ(label.Serial(), 0);  // nothing appended
        CVArray<RoadLabPos> none;
        ASSERT_EQ(label.Append(&f.ids[0], f.pieces[0], none, true), 1);
        EXPECT_EQ(label.GetPosCount(), 4);
        ASSERT_EQ(label.Append(&f.ids[1], f.pieces[1], none, true), 1);
        EXPECT_EQ(label.GetPosCount(), 7);
        ASSERT_EQ(label.Serial(), 1) << level;
        ASSERT_EQ(label.GetCount(), 8);
        EXPECT_EQ(label.GetLengthF(), 96u);
        EXPECT_TRUE(label.m_arrSources.empty());
        EXPECT_EQ(label.m_arrSourceIds.GetSize(), 0);
        const float* d = label.GetData();
        EXPECT_FLOAT_EQ(d[3 * 1 + 0], float(1000 + g * 10)) << level;
        EXPECT_FLOAT_EQ(d[3 * 1 + 1], float(1000 + g * 2)) << level;
        // The fifth point is the second piece's first.
        EXPECT_FLOAT_EQ(d[3 * 4 + 0], 1512.0f) << level;
        EXPECT_FLOAT_EQ(d[3 * 4 + 1], float(1000 + g * 8)) << level;
        EXPECT_FLOAT_EQ(d[3 * 7 + 0], float(1512 + g * 7)) << level;
    }
}

TEST(MergedLabel, SerialRefusals) {
    MergedFixture f(19);
    CVArray<RoadLabPos> none;
    CZVDBGeoMArcLable label;
    EXPECT_EQ(label.Append(nullptr, f.pieces[0], none, true), 0);
    EXPECT_EQ(label.Append(&f.ids[0], nullptr, none, true), 0);
    ASSERT_EQ(label.Append(&f.ids[0], f.pieces[0], none, true), 1);
    label.m_arrSourceIds.Add(&f.ids[1]);  // ids and sources disagree
    EXPECT_EQ(label.Serial(), 0);
    EXPECT_EQ(label.GetData(), nullptr);
    EXPECT_EQ(label.m_arrSources.size(), 1u);

    // A line past 65,535 points is refused, not wrapped.
    CZVDBGeoMArcLable longLine;
    std::vector<std::pair<float, float>> pts(40000, {1, 1});
    auto big = MakePiece(pts);
    ASSERT_EQ(longLine.Append(&f.ids[0], big, none, true), 1);
    ASSERT_EQ(longLine.Append(&f.ids[0], big, none, true), 1);
    EXPECT_EQ(longLine.Serial(), 0);

    // Memory short: the label stays as it was.
    CZVDBGeoMArcLable shortMem;
    ASSERT_EQ(shortMem.Append(&f.ids[0], f.pieces[0], none, true), 1);
    CVMem::SetFailAfter(1);
    EXPECT_EQ(shortMem.Serial(), 0);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(shortMem.m_arrSources.size(), 1u);
    EXPECT_EQ(shortMem.Serial(), 1);
}

TEST(MergedLabel, AppendRebasesPositions) {
    MergedFixture f(19);
    CVArray<RoadLabPos> first, second;
    RoadLabPos p;
    p.arcIndex = 1;
    first.Add(p);
    p.arcIndex = 3;
    second.Add(p);
    p.arcIndex = 0;
    second.Add(p);

    CZVDBGeoMArcLable label;
    ASSERT_EQ(label.Append(&f.ids[0], f.pieces[0], first, true), 1);
    ASSERT_EQ(label.Append(&f.ids[1], f.pieces[1], second, true), 1);
    ASSERT_EQ(label.m_arrPos.GetSize(), 3);
    EXPECT_EQ(label.m_arrPos[0].index, 1);
    EXPECT_EQ(label.m_arrPos[1].index, 7);  // base 4 + 3
    EXPECT_EQ(label.m_arrPos[2].index, 4);
    EXPECT_EQ(label.SortRoadLable(), 1);
    EXPECT_EQ(label.m_arrPos[1].index, 4);
    EXPECT_EQ(label.m_arrPos[2].index, 7);

    // The three-argument form follows ROAD_LAB_POS_OPEN.
    CZVDBGeoMArcLable closed;
    ROAD_LAB_POS_OPEN = 0;
    ASSERT_EQ(closed.Append(&f.ids[0], f.pieces[0], first), 1);
    ROAD_LAB_POS_OPEN = 1;
    EXPECT_EQ(closed.m_arrPos.GetSize(), 0);
    EXPECT_EQ(closed.m_arrSources.size(), 1u);
    EXPECT_EQ(closed.SortRoadLable(), 0);
    ASSERT_EQ(closed.Append(&f.ids[1], f.pieces[1], second), 1);
    EXPECT_EQ(closed.m_arrPos.GetSize(), 2);

    // Copies share sources and copy positions and points.
    CZVDBGeoMArcLable copy(label);
    EXPECT_EQ(copy.m_arrPos.GetSize(), 3);
    ASSERT_EQ(label.Serial(), 1);
    CZVDBGeoMArcLable assigned;
    assigned = label;
    ASSERT_NE(assigned.GetData(), nullptr);
    EXPECT_NE(assigned.GetData(), label.GetData());
    EXPECT_EQ(assigned.GetCount(), 8);
    EXPECT_GT(label.GetMemSize(), 3 * sizeof(RoadLabPos));
}

TEST(MergedLabel, NameAndRankByScene) {
    CZVDBGeoMArcLable label;
    unsigned short name[kRoadNameUnits] = {'A', 'v', 'e'};
    EXPECT_EQ(label.SetName(nullptr, 46), 0);
    EXPECT_EQ(label.SetName(name, 45), 0);
    ASSERT_EQ(label.SetName(name, 46), 1);
    EXPECT_EQ(NameOf(label.m_szName), u"Ave");
    label.Init();
    EXPECT_EQ(NameOf(label.m_szName), u"Ave");  // Release keeps the name

    label.m_nRank = -3;
    EXPECT_EQ(label.GetRankbySceneType(1), -3);  // no positions
    RoadLabPos a, b;
    a.scenes.Add(Scene_attr{1, 40, 0xFF});
    a.scenes.Add(Scene_attr{1, 41, 0xFF});
    a.scenes.Add(Scene_attr{2, 0xFFFFFFFFu, 0xFF});
    b.scenes.Add(Scene_attr{3, 50, 0xFF});
    label.m_arrPos.Add(a);
    label.m_arrPos.Add(b);
    struct {
        int scene, rank;
    } cases[] = {{1, 40}, {2, -3}, {3, -3}, {9, -3}};
    for (auto& c : cases) EXPECT_EQ(label.GetRankbySceneType(c.scene), c.rank) << "scene " << c.scene;
}

TEST(MergedLabel, RareKeepsGivenPoints) {
    CZVDBID id;
    id.m_rcBound = CVRect(1000, 1512, 1512, 1000);
    id.m_cDataLevel = 18;
    std::vector<std::pair<float, float>> pts;
    for (int i = 0; i < 9; ++i) pts.push_back({float(10 * i + 1), float(i % 2 ? 2 : 1)});
    CZVDBGeoMArcLable label;
    CVArray<RoadLabPos> none;
    ASSERT_EQ(label.Append(&id, MakePiece(pts), none, true), 1);
    ASSERT_EQ(label.Serial(), 1);
    CZVDBBuffer buf;
    int keep[] = {3};
    ASSERT_EQ(label.Rare(4, &buf, keep, 1), 1);
    ASSERT_EQ(label.GetCount(), 3);
    EXPECT_FLOAT_EQ(label.GetData()[3], 1031.0f);
    EXPECT_EQ(label.GetLengthF(), 36u);
    EXPECT_EQ(label.Rare(0, &buf, nullptr, 0), 0);
}

}  // namespace

namespace {

TEST(RoadLabel3D, ModelClass) {
    CZVDBGeoBArc3DLable label;
    EXPECT_EQ(label.GetObjType(), 13);
    CZVMDPBContex ctx;
    EXPECT_EQ(label.Read(ctx), 0);  // no protobuf reader
    std::shared_ptr<CZVDBGeoBArc3D> piece(new CZVDBGeoBArc3D);
    piece->m_pData = static_cast<_VPointS3*>(CVMem::Allocate(6 * 6, __FILE__, __LINE__));
    for (int k = 0; k < 6; ++k) piece->m_pData[k] = {int16_t(100 * k), int16_t(k % 2), 0};
    piece->m_nLength = 36;
    piece->m_nCount = 6;
    label.m_arrArcs.push_back(piece);
    label.m_nArcCount = 1;
    label.m_szName[0] = 'B';
    CZVDBGeoBArc3DLable copy(label);
    ASSERT_EQ(copy.m_arrArcs.size(), 1u);
    EXPECT_NE(copy.m_arrArcs[0].get(), piece.get());
    EXPECT_EQ(copy.m_arrArcs[0]->GetCount(), 6);
    EXPECT_EQ(copy.m_szName[0], 'B');
    EXPECT_GE(label.GetMemSize(), 36u);
    CZVDBBuffer buf;
    EXPECT_EQ(label.Rare(16, &buf), 1);
    EXPECT_EQ(piece->GetCount(), 2);
    EXPECT_EQ(copy.m_arrArcs[0]->GetCount(), 6);
    label.Release();
    EXPECT_TRUE(label.m_arrArcs.empty());
    EXPECT_EQ(label.m_szName[0], 0);
}

}  // namespace

}  // namespace vd_arclabel
