// The road-label merger over tilegen scenes of 2 and 5 x 5 neighbouring
// tiles (data level 19, 512 map units each): chains of pieces whose ends
// meet, styles, rings, levels and thinning, position mode, allocation
// failures and more pieces than one record block holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>

#include "app/map/basemap/vectordata/ZVDTLableMerger.h"
#include "road_label_fixture.h"

namespace vd_labelmerger {

using namespace _tavmo_framework;
using namespace road_fixture;

namespace {

typedef std::vector<std::pair<double, double>> Line;

Line Points(const cJSON* arr) {
    Line out;
    for (int i = 0; i < cJSON_GetArraySize(arr); ++i) {
        const cJSON* p = cJSON_GetArrayItem(arr, i);
        out.push_back({cJSON_GetArrayItem(p, 0)->valuedouble, cJSON_GetArrayItem(p, 1)->valuedouble});
    }
    return out;
}

Line LineOf(const CZVDBGeoMArcLable& l) {
    Line out;
    for (int i = 0; i < l.GetCount(); ++i) out.push_back({l.GetData()[3 * i], l.GetData()[3 * i + 1]});
    return out;
}

// Map points of object o of the road layer of tile t (pair scene).
Line PiecePoints(const Manifest& m, int t, int o) {
    const cJSON* tile = cJSON_GetArrayItem(Manifest::Get(m.Root(), "tiles"), t);
    const cJSON* layer = Manifest::At(tile, "layers", 0);
    const cJSON* obj = Manifest::At(Manifest::At(layer, "sets", 0), "objects", o);
    return Points(Manifest::Get(obj, "map_points"));
}

Line Join(Line a, const Line& b) {
    a.insert(a.end(), b.begin() + 1, b.end());
    return a;
}

struct Merged {
    std::u16string name;
    uint32_t style;
    CZVDBGeoMArcLable* label;
};

// Runs a merge of the tiles into entity; the merged labels of its layer.
std::vector<Merged> Merge(CZVDTLableMerger& merger, std::vector<std::unique_ptr<RoadTile>>& tiles, CZVDBEntiy& entity,
                          CZVDBBuffer& buf, int* result = nullptr) {
    merger.Release();
    for (auto& t : tiles) merger.AddBArcLable(&t->id, t->labels, buf);
    entity.Release();
    entity.SetID(tiles.back()->id);
    int r = merger.GetMArcLable(&entity, buf);
    if (result) *result = r;
    std::vector<Merged> out;
    CZVDBGeoLayer* layer = nullptr;
    if (!entity.GetLabel(ZVDB_LAYER_MERGED_ARC_LABEL, layer)) return out;
    for (CZVDBGeoObjSet* set : layer->GetData())
        for (auto& o : set->GetData()) {
            auto* l = dynamic_cast<CZVDBGeoMArcLable*>(o.get());
            EXPECT_NE(l, nullptr);
            EXPECT_EQ(set->GetType(), ZVDB_OBJ_MERGED_ARC_LABEL);
            if (l) out.push_back({NameOf(l->m_szName), set->GetStyle(), l});
        }
    return out;
}

std::vector<Merged> Named(const std::vector<Merged>& all, const std::u16string& name) {
    std::vector<Merged> out;
    for (auto& m : all)
        if (m.name == name) out.push_back(m);
    return out;
}

TEST(LabelMerger, PairOfTiles) {
    Manifest m("road_pair");
    auto tiles = LoadScene("road_pair", m, 18, 19);
    CZVDTLableMerger merger;
    CZVDBEntiy entity;
    CZVDBBuffer buf;
    int result = 0;
    auto merged = Merge(merger, tiles, entity, buf, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(merger.IsPosOpen(), 0);  // read without positions
    EXPECT_EQ(merger.GetTableCount(), 2);
    struct Case {
        std::string name;
        std::vector<std::pair<uint32_t, Line>> want;  // style, points
    } cases[] = {
        {"Exact", {{1, Join(PiecePoints(m, 0, 0), PiecePoints(m, 1, 0))}}},
        {"Offset", {{1, PiecePoints(m, 0, 1)}, {1, PiecePoints(m, 1, 1)}}},
        {"Styled", {{1, PiecePoints(m, 0, 2)}, {2, PiecePoints(m, 1, 2)}}},
        {"Ring", {}},
        // Meeting both ways: the chain starts with the piece added second.
        {"Both ways", {{1, Join(PiecePoints(m, 1, 4), PiecePoints(m, 0, 5))}}},
    };
    for (auto& c : cases) {
        auto got = Named(merged, U16(c.name));
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].style, c.want[i].first) << c.name;
            Line line = LineOf(*got[i].label);
            ASSERT_EQ(line.size(), c.want[i].second.size()) << c.name;
            EXPECT_EQ(line, c.want[i].second) << c.name;
            EXPECT_EQ(got[i].label->m_arrPos.GetSize(), 0) << c.name;
            EXPECT_EQ(got[i].label->m_nRank, 0) << c.name;
        }
    }
    EXPECT_EQ(Named(merged, u"Exact")[0].label->GetCount(), 8);
    EXPECT_EQ(merger.GetMerged().size(), merged.size());
}

TEST(LabelMerger, GridOfTilesFollowsEveryRoad) {
    Manifest m("road_grid");
    auto tiles = LoadScene("road_grid", m, 18, 19);
    CZVDTLableMerger merger;
    CZVDBEntiy entity;
    CZVDBBuffer buf;
    auto merged = Merge(merger, tiles, entity, buf);
    EXPECT_EQ(merger.IsPosOpen(), 1);
    const cJSON* roads = Manifest::Get(m.Root(), "roads");
    ASSERT_EQ(merged.size(), size_t(cJSON_GetArraySize(roads)));
    int multi = 0;
    for (int r = 0; r < cJSON_GetArraySize(roads); ++r) {
        const cJSON* road = cJSON_GetArrayItem(roads, r);
        std::string name = Manifest::Str(road, "name");
        auto got = Named(merged, U16(name));
        ASSERT_EQ(got.size(), 1u) << name;
        CZVDBGeoMArcLable* l = got[0].label;
        EXPECT_EQ(got[0].style, uint32_t(Manifest::Num(road, "style"))) << name;
        EXPECT_EQ(l->m_nStyle, got[0].style) << name;
        EXPECT_EQ(l->m_nRank, int(Manifest::Num(road, "rank"))) << name;
        Line want = Points(Manifest::Get(road, "points"));
        EXPECT_EQ(LineOf(*l), want) << name;
        // One position per piece, each on its piece's second point.
        ASSERT_GT(l->m_arrPos.GetSize(), 0) << name;
        if (l->m_arrPos.GetSize() > 1) ++multi;
        for (const RoadLabPos& p : l->m_arrPos) {
            ASSERT_GE(p.index, 0);
            ASSERT_LT(p.index, l->GetCount());
            EXPECT_EQ(p.x, l->GetData()[3 * p.index]) << name;
            EXPECT_EQ(p.y, l->GetData()[3 * p.index + 1]) << name;
        }
        for (int i = 1; i < l->m_arrPos.GetSize(); ++i) EXPECT_LT(l->m_arrPos[i - 1].index, l->m_arrPos[i].index);
    }
    EXPECT_GT(multi, 5);  // the scene has roads over several tiles
}

TEST(LabelMerger, LevelsThinningAndVisibility) {
    Manifest m("road_grid");
    CZVDBBuffer buf;
    // One level below the data level: tolerance 4, every position's point kept.
    {
        auto tiles = LoadScene("road_grid", m, 18, 18);
        CZVDTLableMerger merger;
        CZVDBEntiy entity;
        auto merged = Merge(merger, tiles, entity, buf);
        ASSERT_FALSE(merged.empty());
        size_t thinned = 0;
        for (auto& g : merged) {
            Line line = LineOf(*g.label);
            const cJSON* roads = Manifest::Get(m.Root(), "roads");
            for (int r = 0; r < cJSON_GetArraySize(roads); ++r)
                if (U16(Manifest::Str(cJSON_GetArrayItem(roads, r), "name")) == g.name &&
                    line.size() < Points(Manifest::Get(cJSON_GetArrayItem(roads, r), "points")).size())
                    ++thinned;
            for (const RoadLabPos& p : g.label->m_arrPos)
                EXPECT_NE(std::find(line.begin(), line.end(), std::make_pair(double(p.x), double(p.y))), line.end());
        }
        EXPECT_GT(thinned, 0u);
    }
    // The pair scene with masks set by hand: which labels take part.
    Manifest pm("road_pair");
    struct Case {
        std::string name;
        int firstLevel, reqLevel;
        uint8_t allMasks;
        uint8_t exactMask;
        size_t labels;  // merged labels in all
        bool exact;     // "Exact" among them
    } cases[] = {
        {"data level, bit 6", 18, 19, 0x40, 0x40, 6, true},
        {"level 20, bit 5 set on one", 18, 20, 0x40, 0x20, 1, true},
        {"level 20, no bit 5: level 19 decides", 18, 20, 0x40, 0x40, 6, true},
        {"level 20, neither", 18, 20, 0x80, 0x80, 0, false},
        {"level 21, bit 4 on none, level 19 bit on Exact", 18, 21, 0x80, 0x40, 1, true},
        {"request level above the group", 18, 17, 0xFF, 0xFF, 0, false},
    };
    for (auto& c : cases) {
        auto tiles = LoadScene("road_pair", pm, c.firstLevel, c.reqLevel);
        for (auto& t : tiles)
            for (CZVDBGeoObjSet* set : t->labels->GetData())
                for (auto& o : set->GetData()) {
                    auto* l = static_cast<CZVDBGeoBArcLable*>(o.get());
                    l->m_cViewMask = NameOf(l->m_szName) == u"Exact" ? c.exactMask : c.allMasks;
                }
        CZVDTLableMerger merger;
        CZVDBEntiy entity;
        auto merged = Merge(merger, tiles, entity, buf);
        EXPECT_EQ(merged.size(), c.labels) << c.name;
        EXPECT_EQ(Named(merged, u"Exact").size(), c.exact ? 1u : 0u) << c.name;
        if (c.labels == 0) {
            EXPECT_EQ(merger.AddBArcLable(&tiles[0]->id, tiles[0]->labels, buf), 0) << c.name;
        }
    }
}

TEST(LabelMerger, PositionModeIsTheMergesOwn) {
    Manifest m("road_grid");
    auto tiles = LoadScene("road_grid", m, 18, 19);
    CZVDTLableMerger merger;
    CZVDBBuffer buf;
    for (auto& t : tiles) merger.AddBArcLable(&t->id, t->labels, buf);
    ASSERT_GT(merger.GetRecordCount(), 40);
    // Another thread decodes a tile without positions meanwhile.
    std::thread other([] { ROAD_LAB_POS_OPEN = 0; });
    other.join();
    CZVDBEntiy entity;
    entity.SetID(tiles.back()->id);
    ASSERT_EQ(merger.GetMArcLable(&entity, buf), 1);
    ROAD_LAB_POS_OPEN = 1;
    ASSERT_FALSE(merger.GetMerged().empty());
    for (auto& o : merger.GetMerged()) {
        auto* l = static_cast<CZVDBGeoMArcLable*>(o.get());
        EXPECT_GT(l->m_arrPos.GetSize(), 0);
        EXPECT_NE(l->m_nStyle, 0u);
    }

    // One label without positions turns the merge to plain lines.
    Manifest pm("road_pair");
    auto pair = LoadScene("road_pair", pm, 18, 19);
    merger.Release();
    EXPECT_EQ(merger.IsPosOpen(), 1);
    merger.AddBArcLable(&tiles[0]->id, tiles[0]->labels, buf);
    merger.AddBArcLable(&pair[0]->id, pair[0]->labels, buf);
    EXPECT_EQ(merger.IsPosOpen(), 0);
    EXPECT_EQ(ROAD_LAB_POS_OPEN.load(), 0);
    ROAD_LAB_POS_OPEN = 1;
    CZVDBEntiy plain;
    plain.SetID(tiles[0]->id);
    ASSERT_EQ(merger.GetMArcLable(&plain, buf), 1);
    for (auto& o : merger.GetMerged()) EXPECT_EQ(static_cast<CZVDBGeoMArcLable*>(o.get())->m_arrPos.GetSize(), 0);

    // In position mode a chain without a visible position gives no label.
    for (auto& t : tiles)
        for (CZVDBGeoObjSet* set : t->labels->GetData())
            for (auto& o : set->GetData())
                for (RoadLabPos& p : static_cast<CZVDBGeoBArcLable*>(o.get())->m_arrPos) p.viewMask = 0x01;
    CZVDBEntiy none;
    none.SetID(tiles[0]->id);
    EXPECT_EQ(Merge(merger, tiles, none, buf).size(), 0u);
    EXPECT_EQ(merger.IsPosOpen(), 1);
}

TEST(LabelMerger, AllocationFailuresDropOnlyTheirLabel) {
    Manifest m("road_grid");
    auto tiles = LoadScene("road_grid", m, 18, 19);
    std::map<std::u16string, Line> want;
    const cJSON* roads = Manifest::Get(m.Root(), "roads");
    for (int r = 0; r < cJSON_GetArraySize(roads); ++r)
        want[U16(Manifest::Str(cJSON_GetArrayItem(roads, r), "name"))] =
            Points(Manifest::Get(cJSON_GetArrayItem(roads, r), "points"));
    int oneMissing = 0;
    for (int k = 1; k <= 400; ++k) {
        const long start = CVMem::LiveBlocks();
        {
            CZVDTLableMerger merger;
            CZVDBBuffer buf;
            for (auto& t : tiles) merger.AddBArcLable(&t->id, t->labels, buf);
            CZVDBEntiy entity;
            entity.SetID(tiles.back()->id);
            CVMem::SetFailAfter(k);
            int result = merger.GetMArcLable(&entity, buf);
            CVMem::SetFailAfter(0);
            CZVDBGeoLayer* layer = nullptr;
            size_t present = 0;
            if (entity.GetLabel(ZVDB_LAYER_MERGED_ARC_LABEL, layer)) {
                for (CZVDBGeoObjSet* set : layer->GetData())
                    for (auto& o : set->GetData()) {
                        auto* l = static_cast<CZVDBGeoMArcLable*>(o.get());
                        ASSERT_NE(l->GetData(), nullptr) << "fail after " << k;
                        EXPECT_EQ(LineOf(*l), want[NameOf(l->m_szName)]) << "fail after " << k;
                        ++present;
                    }
            }
            if (result == 1 && present + 1 == want.size()) ++oneMissing;
        }
        EXPECT_EQ(CVMem::LiveBlocks(), start) << "fail after " << k;
    }
    EXPECT_GT(oneMissing, 0);
}

// Two tiles side by side; a road added to them is a piece across the first
// tile and a piece of the second that starts where the first ends.
struct TwoTileRoads {
    CZVDBID ids[2];
    CZVDBEntiy owners[2];
    CZVDBGeoLayer* layers[2];
    CZVDTLableMerger merger;
    CZVDBBuffer buf;

    TwoTileRoads() {
        ids[0].m_rcBound = CVRect(2048000, 512512, 2048512, 512000);
        ids[1].m_rcBound = CVRect(2048512, 512512, 2049024, 512000);
        for (int t = 0; t < 2; ++t) {
            SetLevels(ids[t], 18, 19, 19);
            layers[t] = VNEW(CZVDBGeoLayer);
            layers[t]->m_nType = ZVDB_LAYER_ARC_LABEL;
            owners[t].Add(layers[t]);
        }
    }
    void AddRoad(const std::string& name, uint32_t style, float y) {
        layers[0]->Add(ZVDB_OBJ_ARC_LABEL, style, MakeLabel(name, {MakePiece({{5, y}, {1024, y}})}));
        layers[1]->Add(ZVDB_OBJ_ARC_LABEL, style, MakeLabel(name, {MakePiece({{0, y}, {30, y + 1}})}));
    }
    // Every road recorded from both tiles and merged into one label of three points.
    void ExpectEachRoadMerged(int roads) {
        ASSERT_EQ(merger.AddBArcLable(&ids[0], layers[0], buf), 1);
        ASSERT_EQ(merger.AddBArcLable(&ids[1], layers[1], buf), 1);
        EXPECT_EQ(merger.GetRecordCount(), 2 * roads);
        CZVDBEntiy entity;
        entity.SetID(ids[1]);
        ASSERT_EQ(merger.GetMArcLable(&entity, buf), 1);
        ASSERT_EQ(merger.GetMerged().size(), size_t(roads));
        for (auto& o : merger.GetMerged()) EXPECT_EQ(static_cast<CZVDBGeoMArcLable*>(o.get())->GetCount(), 3);
    }
};

TEST(LabelMerger, MorePiecesThanOneBlock) {
    // 2,500 pieces: 1,250 roads of two pieces meeting across two tiles.
    TwoTileRoads tiles;
    for (int r = 0; r < 1250; ++r) tiles.AddRoad("R" + std::to_string(r), 1 + r % 4, float(r % 1000 + 1));
    tiles.ExpectEachRoadMerged(1250);
    EXPECT_LE(tiles.merger.GetUsedMemSize(), 128u * 2500u);
}

TEST(LabelMerger, RoadsOfManyStylesStillMergeOnceTheTablesGrow) {
    // 40 styles, one road each: the tables grow (and move) while the first
    // tile's pieces are recorded.
    constexpr int kStyles = 40;
    TwoTileRoads tiles;
    for (int r = 0; r < kStyles; ++r) tiles.AddRoad("S" + std::to_string(r), 1 + r, float(10 * r + 1));
    tiles.ExpectEachRoadMerged(kStyles);
    EXPECT_EQ(tiles.merger.GetTableCount(), kStyles);
}

TEST(LabelMerger, IndexLinksAsThePlainScan) {
    // Random pieces on a coarse grid: many meeting ends, rings, shared names.
    std::mt19937 rng(5);
    CZVDBID id;
    id.m_rcBound = CVRect(0, 64, 64, 0);
    SetLevels(id, 18, 18, 18);
    std::vector<std::shared_ptr<CZVDBGeoBArcLable>> labels;
    CZVDBEntiy owner;
    CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
    layer->m_nType = ZVDB_LAYER_ARC_LABEL;
    owner.Add(layer);
    for (int i = 0; i < 600; ++i) {
        auto p = [&] { return float(rng() % 6); };
        auto label = MakeLabel("N" + std::to_string(rng() % 3), {MakePiece({{p(), p()}, {p(), p()}})});
        layer->Add(ZVDB_OBJ_ARC_LABEL, 1 + rng() % 2, label);
    }
    CZVDTLableMerger merger;
    CZVDBBuffer buf;
    ASSERT_EQ(merger.AddBArcLable(&id, layer, buf), 1);
    // The same records through tables without the index.
    std::vector<CZVDTLableRecord> records(600);
    std::map<uint32_t, CZVDTLableTable> tables;
    int n = 0;
    for (CZVDBGeoObjSet* set : layer->GetData())
        for (auto& o : set->GetData()) {
            auto* l = static_cast<CZVDBGeoBArcLable*>(o.get());
            CZVDTLableRecord& r = records[n++];
            r.m_pName = l->m_szName;
            r.m_pID = &id;
            r.m_nStyle = set->GetStyle();
            r.m_pPiece = l->m_arrArcs[0];
        }
    // Records in the merger's order: by table, then as added.
    for (CZVDTLableRecord& r : records) {
        tables[r.m_nStyle].m_nStyle = r.m_nStyle;
        ASSERT_EQ(tables[r.m_nStyle].Add(&r), 1);
    }
    ASSERT_EQ(merger.GetTableCount(), int(tables.size()));
    int heads = 0;
    for (int t = 0; t < merger.GetTableCount(); ++t) {
        CZVDTLableTable& indexed = merger.GetTable(t);
        CZVDTLableTable& plain = tables[indexed.m_nStyle];
        ASSERT_EQ(indexed.m_arrRecords.GetSize(), plain.m_arrRecords.GetSize());
        auto pos = [](CZVDTLableTable& tb, CZVDTLableRecord* r) {
            for (int i = 0; i < tb.m_arrRecords.GetSize(); ++i)
                if (tb.m_arrRecords[i] == r) return i;
            return -1;
        };
        for (int i = 0; i < plain.m_arrRecords.GetSize(); ++i) {
            CZVDTLableRecord* a = indexed.m_arrRecords[i];
            CZVDTLableRecord* b = plain.m_arrRecords[i];
            ASSERT_EQ(a->m_pPiece, b->m_pPiece);
            EXPECT_EQ(pos(indexed, a->m_pNext), pos(plain, b->m_pNext)) << "record " << i;
            EXPECT_EQ(pos(indexed, a->m_pPrev), pos(plain, b->m_pPrev)) << "record " << i;
            if (!a->m_pPrev) ++heads;
        }
    }
    EXPECT_GT(heads, 0);
    EXPECT_LT(heads, 600);
}

TEST(LabelMerger, RefusalsAndRelease) {
    CZVDTLableMerger merger;
    CZVDBBuffer buf;
    CZVDBID id;
    CZVDBGeoLayer layer;
    EXPECT_EQ(merger.AddBArcLable(nullptr, &layer, buf), 0);
    EXPECT_EQ(merger.AddBArcLable(&id, nullptr, buf), 0);
    EXPECT_EQ(merger.AddBArcLable(&id, &layer, buf), 0);  // no table
    EXPECT_EQ(merger.GetMArcLable(nullptr, buf), 0);
    CZVDBEntiy entity;
    EXPECT_EQ(merger.GetMArcLable(&entity, buf), 0);  // no chain head
    EXPECT_EQ(entity.GetSize(), 1);                   // the layer stays
    CZVDTLableMerger copy(merger);
    EXPECT_EQ(copy.GetRecordCount(), 0);
    CZVDTLableTable table;
    EXPECT_EQ(table.Add(nullptr), 0);
    EXPECT_EQ(table.GetMArcLable(nullptr, buf), 0);
}

}  // namespace

namespace {

std::shared_ptr<CZVDBGeoBArc3D> Piece3D(const std::vector<std::vector<int>>& pts) {
    std::shared_ptr<CZVDBGeoBArc3D> arc(new CZVDBGeoBArc3D);
    arc->m_pData = static_cast<_VPointS3*>(CVMem::Allocate(6 * pts.size(), __FILE__, __LINE__));
    for (size_t k = 0; k < pts.size(); ++k)
        arc->m_pData[k] = {int16_t(pts[k][0]), int16_t(pts[k][1]), int16_t(pts[k][2])};
    arc->m_nLength = unsigned(6 * pts.size());
    arc->m_nCount = uint16_t(pts.size());
    return arc;
}

std::shared_ptr<CZVDBGeoBArc3DLable> Label3D(const std::string& name, std::shared_ptr<CZVDBGeoBArc3D> piece,
                                             uint8_t mask) {
    std::shared_ptr<CZVDBGeoBArc3DLable> label(new CZVDBGeoBArc3DLable);
    std::u16string n = U16(name);
    StoreRoadName(label->m_szName, reinterpret_cast<const unsigned short*>(n.data()), int(n.size()));
    label->m_arrArcs.push_back(piece);
    label->m_nArcCount = 1;
    label->m_cViewMask = mask;
    return label;
}

TEST(LabelMerger, ThreeDLabelsJoinIntegerPoints) {
    Manifest pm("road_pair");
    auto pair = LoadScene("road_pair", pm, 18, 19);
    CZVDBID ids[2] = {pair[0]->id, pair[1]->id};
    CZVDBEntiy owners[2];
    CZVDBGeoLayer* layers[2];
    for (int t = 0; t < 2; ++t) {
        layers[t] = VNEW(CZVDBGeoLayer);
        layers[t]->m_nType = ZVDB_LAYER_ARC3D_LABEL;
        owners[t].Add(layers[t]);
    }
    // Negative coordinates are offsets past the tile's left edge.
    layers[0]->Add(ZVDB_OBJ_ARC3D_LABEL, 7, Label3D("Deck", Piece3D({{-20, 10, 4}, {1024, 30, 8}}), 0x40));
    layers[1]->Add(ZVDB_OBJ_ARC3D_LABEL, 7, Label3D("Deck", Piece3D({{0, 30, 8}, {100, 40, 2}}), 0x40));
    // Seen by its own mask: a scene entry does not hide it.
    auto hidden = Label3D("Ramp", Piece3D({{0, 0, 0}, {5, 5, 0}}), 0x40);
    Scene_attr none{0, 0, 0};
    hidden->m_pSceneAttrArray = VNEW(CVArray<Scene_attr>);
    hidden->m_pSceneAttrArray->Add(none);
    layers[1]->Add(ZVDB_OBJ_ARC3D_LABEL, 7, hidden);
    layers[1]->Add(ZVDB_OBJ_ARC3D_LABEL, 7, Label3D("Gone", Piece3D({{0, 0, 0}, {5, 5, 0}}), 0x80));

    CZVDTLableMerger merger;
    CZVDBBuffer buf;
    // Alone they merge in position mode and give nothing (no positions).
    ASSERT_EQ(merger.AddBArc3DLable(&ids[0], layers[0], buf), 1);
    ASSERT_EQ(merger.AddBArc3DLable(&ids[1], layers[1], buf), 1);
    EXPECT_EQ(merger.GetRecordCount(), 3);
    EXPECT_EQ(merger.IsPosOpen(), 1);
    // With plain road labels in the view the lines are merged.
    merger.AddBArcLable(&ids[0], pair[0]->labels, buf);
    EXPECT_EQ(merger.IsPosOpen(), 0);
    CZVDBEntiy entity;
    entity.SetID(ids[1]);
    ASSERT_EQ(merger.GetMArcLable(&entity, buf), 1);
    std::vector<Line> deck, ramp;
    for (auto& o : merger.GetMerged()) {
        auto* l = static_cast<CZVDBGeoMArcLable*>(o.get());
        if (NameOf(l->m_szName) == u"Deck") deck.push_back(LineOf(*l));
        if (NameOf(l->m_szName) == u"Ramp") ramp.push_back(LineOf(*l));
        EXPECT_NE(NameOf(l->m_szName), u"Gone");
    }
    ASSERT_EQ(deck.size(), 1u);
    EXPECT_EQ(deck[0], (Line{{2048000 - 10, 512005}, {2048512, 512015}, {2048562, 512020}}));
    EXPECT_EQ(ramp.size(), 1u);
    CZVDBGeoMArcLable* first = nullptr;
    for (auto& o : merger.GetMerged())
        if (NameOf(static_cast<CZVDBGeoMArcLable*>(o.get())->m_szName) == u"Deck")
            first = static_cast<CZVDBGeoMArcLable*>(o.get());
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->GetData()[2], 2.0f);  // z times g
    EXPECT_EQ(merger.AddBArc3DLable(nullptr, layers[0], buf), 0);
}

}  // namespace

}  // namespace vd_labelmerger
