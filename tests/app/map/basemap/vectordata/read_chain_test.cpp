// The read chain: entity, layer and set readers over map block units,
// indoor floor units, traffic tiles and footmark tiles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../../../tools/tiledump/entity_json.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "tile_fixture.h"
#include "unit_writer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace vd_readchain {

using namespace _tavmo_framework;
using namespace _tavmo_vi;
using tw::Pb;

namespace {

int ReadUnit(CZVDBEntiy& e, const std::string& bytes) {
    CZVMDPBContex ctx;
    return e.Read(ctx, bytes.data(), static_cast<unsigned>(bytes.size()), 4000, 0);
}

std::vector<int> LayerTypes(CZVDBEntiy& e) {
    std::vector<int> out;
    for (int i = 0; i < e.GetSize(); ++i) out.push_back(e.GetData()[i]->m_nType);
    return out;
}

// Freezes the wall clock at a second.
class ClockAt {
public:
    explicit ClockAt(unsigned secs) {
        CVTestClock::Reset();
        CVTestClock::Freeze();
        CVTestClock::Advance((static_cast<long long>(secs) - static_cast<long long>(V_GetTimeSecs())) * 1000);
    }
    ~ClockAt() { CVTestClock::Reset(); }
};

TEST(ReadChain, LayerTypesCountsAndAttributes) {
    // Types 4, 6 and 7: 6 is refused; 7 stays whatever its sets give.
    CZVDBEntiy e;
    std::string unit = tw::Unit({tw::Layer(4, {tw::Set(1, {tw::RoadObj()})}), tw::Layer(6, {tw::Set(2, {tw::RoadObj()})}),
                                 tw::Layer(7, {})});
    ASSERT_EQ(ReadUnit(e, unit), static_cast<int>(unit.size()));
    EXPECT_EQ(LayerTypes(e), (std::vector<int>{4, 7}));
    EXPECT_EQ(e.GetData()[0]->GetSize(), 1);

    // Every layer of a long unit is read (no 8-bit count).
    for (int n : {255, 256, 257}) {
        std::vector<Pb> layers(static_cast<size_t>(n), tw::Layer(4, {}));
        ASSERT_GT(ReadUnit(e, tw::Unit(layers)), 0);
        EXPECT_EQ(e.GetSize(), n);
    }

    // A layer without sets stays, empty, with its attributes.
    Pb attrs = tw::Layer(16, {});
    attrs.U(3, 12).U(4, 1ull << 33).U(5, 2).U(6, 1);
    ASSERT_GT(ReadUnit(e, tw::Unit({attrs})), 0);
    ASSERT_EQ(e.GetSize(), 1);
    CZVDBGeoLayer* l = e.GetData()[0];
    EXPECT_EQ(l->m_nType, 16);
    EXPECT_EQ(l->GetSize(), 0);
    EXPECT_EQ(l->m_nDrawOrder, 12u);
    EXPECT_EQ(l->m_nLayerExt, 1ull << 33);
    EXPECT_EQ(l->m_nBorder, 2);
    EXPECT_EQ(l->m_nDrawFlag, 1);
}

TEST(ReadChain, LayerTypeGivesTheSetType) {
    const int mapped[][2] = {{3, 3},   {4, 4},   {5, 5},   {7, 7},   {8, 8},   {9, 9},   {12, 12}, {13, 13},
                             {15, 16}, {16, 4},  {17, 17}, {18, 18}, {19, 19}, {20, 20}, {23, 23}, {24, 24},
                             {25, 25}, {26, 26}, {27, 27}, {28, 28}, {29, 29}, {30, 30}, {-1, -1}, {0, -1},
                             {6, -1},  {10, -1}, {11, -1}, {14, -1}, {21, -1}, {22, -1}, {31, -1}, {34, -1}};
    for (const auto& m : mapped) EXPECT_EQ(CZVDBGeoLayer::MapObjType(m[0]), m[1]) << m[0];

    // End to end: a layer of type 15 holds sets of bordered regions (16).
    {
        Pb surface;
        surface.U(1, 3).Packed(2, {0, 0, 20, 0, 0, 20});
        CZVDBEntiy e;
        ASSERT_GT(ReadUnit(e, tw::Unit({tw::Layer(15, {tw::Set(8, {Pb().Msg(2, surface)})})})), 0);
        ASSERT_EQ(e.GetSize(), 1);
        ASSERT_EQ(e.GetData()[0]->GetSize(), 1);
        CZVDBGeoObjSet* set = e.GetData()[0]->GetData()[0];
        EXPECT_EQ(set->GetType(), ZVDB_OBJ_BORDER_REGION);
        EXPECT_TRUE(std::dynamic_pointer_cast<CZVDBGeoBBorderRegion2D>(set->GetData()[0]));
    }
    // A layer of type 16 holds sets of arcs (type 4).
    CZVDBEntiy e;
    ASSERT_GT(ReadUnit(e, tw::Unit({tw::Layer(16, {tw::Set(9, {tw::RoadObj()})})})), 0);
    ASSERT_EQ(e.GetSize(), 1);
    ASSERT_EQ(e.GetData()[0]->GetSize(), 1);
    CZVDBGeoObjSet* set = e.GetData()[0]->GetData()[0];
    EXPECT_EQ(set->GetType(), ZVDB_OBJ_ARC);
    EXPECT_EQ(set->GetStyle(), 9u);
    EXPECT_TRUE(std::dynamic_pointer_cast<CZVDBGeoBArc>(set->GetData()[0]));
}

TEST(ReadChain, RoadLabelSetWithoutFeatureIdIsSkipped) {
    auto label = [](const char* name) { return Pb().Msg(6, Pb().U(1, 3).Bytes(3, name)); };
    CZVDBEntiy e;
    ASSERT_GT(ReadUnit(e, tw::Unit({tw::Layer(5, {tw::Set(0, {label("A")}), tw::Set(7, {label("B")})})})), 0);
    ASSERT_EQ(e.GetSize(), 1);
    ASSERT_EQ(e.GetData()[0]->GetSize(), 1);
    CZVDBGeoObjSet* set = e.GetData()[0]->GetData()[0];
    EXPECT_EQ(set->GetStyle(), 7u);
    ASSERT_EQ(set->GetData().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<CZVDBGeoBArcLable>(set->GetData()[0]));
}

TEST(ReadChain, FailingObjectCostsOnlyItsSet) {
    CZVDBEntiy e;
    std::string unit = tw::Unit({tw::Layer(4, {tw::Set(1, {tw::RoadObj(), tw::BadRoadObj()}), tw::Set(2, {tw::RoadObj()}),
                                               tw::Set(3, {}), tw::Set(4, {tw::RoadObj(), tw::RoadObj()})})});
    ASSERT_GT(ReadUnit(e, unit), 0);
    ASSERT_EQ(e.GetSize(), 1);
    CZVDBGeoLayer* l = e.GetData()[0];
    ASSERT_EQ(l->GetSize(), 2);
    EXPECT_EQ(l->GetData()[0]->GetStyle(), 2u);
    EXPECT_EQ(l->GetData()[1]->GetStyle(), 4u);
    EXPECT_EQ(l->GetData()[1]->GetData().size(), 2u);

    // A set whose objects fail their class's reader is dropped the same way.
    ASSERT_GT(ReadUnit(e, tw::Unit({tw::Layer(3, {tw::Set(1, {tw::RoadObj()})})})), 0);
    ASSERT_EQ(e.GetSize(), 1);
    EXPECT_EQ(e.GetData()[0]->GetSize(), 0);

    // Uninitialised sets read nothing.
    CZVDBGeoObjSet fresh;
    CZVMDPBContex ctx;
    EXPECT_EQ(fresh.Read(ctx), 0);
}

TEST(ReadChain, PointLabelsWithoutTextPositionAreDropped) {
    auto poi = [](uint32_t style, int textPos) {
        Pb p;
        p.U(1, 10).U(2, 20).U(3, style);
        if (textPos >= 0) p.U(6, static_cast<uint32_t>(textPos));
        return Pb().Msg(5, p);
    };
    CZVDBEntiy e;
    std::string unit = tw::Unit({tw::Layer(3, {tw::Set(77, {poi(5, 255), poi(6, 1), poi(7, -1), poi(8, 255)})})});
    ASSERT_GT(ReadUnit(e, unit), 0);
    ASSERT_EQ(e.GetSize(), 1);
    ASSERT_EQ(e.GetData()[0]->GetSize(), 1);
    auto& labels = e.GetData()[0]->GetData()[0]->GetData();
    ASSERT_EQ(labels.size(), 2u);
    std::vector<int> textPos;
    for (const auto& o : labels) {
        auto* label = dynamic_cast<CZVDBGeoMPointLable*>(o.get());
        ASSERT_TRUE(label);
        EXPECT_EQ(label->m_nStyle, 77u);
        textPos.push_back(label->m_cTextPos);
    }
    EXPECT_EQ(textPos, (std::vector<int>{1, 0}));
}

TEST(ReadChain, ValidityWindow) {
    auto windowed = [](bool withId) {
        Pb o = tw::RoadObj();
        if (withId) o.U(7, 42);
        o.U(8, 100).U(9, 200);
        return tw::Unit({tw::Layer(4, {tw::Set(1, {o, tw::RoadObj()})})});
    };
    struct Case {
        bool withId;
        unsigned now;
        bool kept;
    };
    const Case cases[] = {{true, 99, false},  {true, 100, true}, {true, 150, true}, {true, 200, true},
                          {true, 201, false}, {false, 5, true},  {false, 500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.withId << " at " << c.now);
        ClockAt clock(c.now);
        CZVDBEntiy e;
        ASSERT_GT(ReadUnit(e, windowed(c.withId)), 0);
        ASSERT_EQ(e.GetSize(), 1);
        ASSERT_EQ(e.GetData()[0]->GetSize(), 1);
        auto& objs = e.GetData()[0]->GetData()[0]->GetData();
        ASSERT_EQ(objs.size(), c.kept ? 2u : 1u);
        if (c.kept) {
            EXPECT_EQ(objs[0]->m_nTimeId, c.withId ? 42u : 0u);
        }
        EXPECT_EQ(objs.back()->m_nTimeId, 0u);
    }
}

TEST(ReadChain, NullEmptyAndUndecodableBytes) {
    CZVDBEntiy e;
    std::string unit = tw::Unit({tw::Layer(4, {tw::Set(1, {tw::RoadObj()})})});
    ASSERT_GT(ReadUnit(e, unit), 0);
    CZVMDPBContex ctx;
    const std::string bad("\x0a\x7f\x08", 3);  // a layer longer than the bytes
    struct Case {
        const char* data;
        unsigned len;
        int layersAfter;
    };
    const Case cases[] = {{nullptr, 10, 1}, {unit.data(), 0, 1}, {bad.data(), 3, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(e.Read(ctx, c.data, c.len, 4000, 0), 0);
        EXPECT_EQ(e.GetSize(), c.layersAfter);
        EXPECT_EQ(e.ReadIndoor(ctx, c.data, c.len), 0);
        EXPECT_EQ(e.ReadFootMark(ctx, c.data, c.len, 0, nullptr), 0);
        EXPECT_EQ(e.ReadTraffic(ctx, c.data, c.len, 0, nullptr), 0);
        ASSERT_GT(ReadUnit(e, unit), 0);
    }
}

TEST(ReadChain, MapUnitWithIndoorBuildingAndFloorUnits) {
    const std::string unit = LoadUnit("dense_all.bin");
    Manifest m("dense_all");
    CZVDBEntiy e;
    ASSERT_EQ(ReadUnit(e, unit), static_cast<int>(unit.size()));
    ASSERT_EQ(e.GetIndoorBuildingCount(), 1);
    CZVDBIndoorBuilding* b = e.GetIndoorBuilding(0);
    EXPECT_EQ(b->GetRefCount(), 1);
    const cJSON* mb = Manifest::At(m.Root(), "indoor_buildings", 0);
    ASSERT_EQ(b->GetFloorCount(), Manifest::Size(mb, "floors"));
    ASSERT_EQ(b->GetFloorCount(), 2);

    // Every layer type the reader takes is there, in unit order.
    std::vector<int> want;
    for (int i = 0; i < Manifest::Size(m.Root(), "layers"); ++i) {
        int t = static_cast<int>(Manifest::Num(Manifest::At(m.Root(), "layers", i), "type"));
        if (CZVDBGeoLayer::MapObjType(t) >= 0) want.push_back(t);
    }
    EXPECT_EQ(LayerTypes(e), want);

    for (int f = 0; f < b->GetFloorCount(); ++f) {
        SCOPED_TRACE(f);
        CZVDBIndoorFloor* floor = b->GetFloor(f);
        const cJSON* mf = Manifest::At(mb, "floors", f);
        CZVDBEntiy fe;
        fe.GetID().m_rcBound = CVRect(0, 100, 100, 0);
        CZVMDPBContex ctx;
        ASSERT_EQ(fe.ReadIndoor(ctx, static_cast<const char*>(floor->GetData()), floor->GetDataSize()),
                  static_cast<int>(floor->GetDataSize()));
        EXPECT_EQ(ctx.GetBound(), fe.GetID().m_rcBound);
        EXPECT_EQ(fe.GetIndoorBuildingCount(), 0);
        ASSERT_EQ(fe.GetSize(), Manifest::Size(mf, "layers"));
        for (int l = 0; l < fe.GetSize(); ++l)
            EXPECT_EQ(fe.GetData()[l]->m_nType, Manifest::Num(Manifest::At(mf, "layers", l), "type"));
        // The road layer of each floor reads its line.
        ASSERT_EQ(fe.GetData()[1]->GetSize(), 1);
    }
}

TEST(ReadChain, TrafficTileUpdatesTheIdentifier) {
    const std::string tile = LoadUnit("traffic.bin");
    CZVDBEntiy e;
    CZVMDPBContex ctx;
    ASSERT_EQ(e.ReadTraffic(ctx, tile.data(), static_cast<unsigned>(tile.size()), 0, &e.GetID()),
              static_cast<int>(tile.size()));
    CZVDBID& id = e.GetID();
    EXPECT_EQ(id.m_nITSVer, 77);
    EXPECT_EQ(id.m_nITDVer, 123);
    EXPECT_EQ(id.m_nITPeriod, 30);
    unsigned long v = 0;
    EXPECT_TRUE(id.m_mapKV.Lookup(5, v));
    EXPECT_EQ(v, 77u);
    ASSERT_GE(e.GetSize(), 1);
    EXPECT_EQ(e.GetData()[0]->m_nType, 31);
    ASSERT_EQ(e.GetData()[0]->GetSize(), 1);
    EXPECT_EQ(e.GetData()[0]->GetData()[0]->GetStyle(), 4001u);
    EXPECT_EQ(e.GetData()[0]->GetData()[0]->GetData().size(), 2u);

    // Without Citytypeinfo (fresh context): status version and table keep.
    Pb roadLine;
    roadLine.U(1, 255).Bytes(2, std::string("\x02\x04", 2)).Bytes(3, std::string("\x00", 1));
    Pb layer;
    layer.U(1, 31).Msg(2, Pb().U(1, 8).Msg(2, Pb().Msg(3, roadLine)));
    Pb unit;
    unit.U(1, 124).Msg(3, layer);
    CZVDBID other;
    other.m_nITSVer = 9;
    CZVDBEntiy e2;
    CZVMDPBContex fresh;
    ASSERT_GT(e2.ReadTraffic(fresh, unit.b.data(), static_cast<unsigned>(unit.b.size()), 0, &other), 0);
    EXPECT_EQ(other.m_nITSVer, 9);
    EXPECT_EQ(other.m_nITDVer, 124);
    EXPECT_EQ(other.m_nITPeriod, 30);
    EXPECT_EQ(other.m_mapKV.GetCount(), 0);

    // Undecodable traffic bytes fail.
    const std::string bad("\x1a\x7f", 2);
    EXPECT_EQ(e2.ReadTraffic(fresh, bad.data(), 2, 0, &other), 0);
    EXPECT_EQ(e2.GetSize(), 0);
}

TEST(ReadChain, FootmarkTileIsAllType34) {
    const std::string tile = LoadUnit("footmark.bin");
    CZVDBEntiy e;
    e.GetID().m_cDataLevel = 18;
    CZVMDPBContex ctx;
    ASSERT_EQ(e.ReadFootMark(ctx, tile.data(), static_cast<unsigned>(tile.size()), 0, nullptr),
              static_cast<int>(tile.size()));
    ASSERT_GT(e.GetSize(), 0);
    int objects = 0;
    for (int l = 0; l < e.GetSize(); ++l) {
        CZVDBGeoLayer* layer = e.GetData()[l];
        EXPECT_EQ(layer->m_nType, 34);
        for (int s = 0; s < layer->GetSize(); ++s) {
            EXPECT_EQ(layer->GetData()[s]->GetType(), 34);
            for (const auto& o : layer->GetData()[s]->GetData()) {
                EXPECT_EQ(o->GetObjType(), 34);
                ++objects;
            }
        }
    }
    EXPECT_GT(objects, 0);
}

TEST(ReadChain, EveryPrefixReadsOrFailsWithoutLeaks) {
    for (const char* name : {"small_roads.bin", "four_layers.bin", "dense_all.bin"}) {
        const std::string unit = LoadUnit(name);
        ASSERT_FALSE(unit.empty()) << name;
        const size_t step = unit.size() > 4096 ? unit.size() / 64 + 1 : 1;
        const long live = CVMem::LiveBlocks();
        for (size_t n = 1; n <= unit.size(); n += step) {
            CZVDBEntiy* e = VNEW(CZVDBEntiy);
            CZVMDPBContex* ctx = VNEW(CZVMDPBContex);
            const int got = e->Read(*ctx, unit.data(), static_cast<unsigned>(n), 4000, 0);
            EXPECT_TRUE(got == 0 || got == static_cast<int>(n)) << name << " prefix " << n;
            if (got == 0) {
                EXPECT_EQ(e->GetSize(), 0);
            }
            VDelete(ctx);
            VDelete(e);
            ASSERT_EQ(CVMem::LiveBlocks(), live) << name << " prefix " << n;
        }
    }
}

TEST(ReadChain, SmallSceneMatchesItsManifest) {
    const std::string unit = LoadUnit("small_roads.bin");
    CZVDBEntiy e;
    ASSERT_GT(ReadUnit(e, unit), 0);
    // 4, 16, 19, 18; the layer of type 6 is refused.
    EXPECT_EQ(LayerTypes(e), (std::vector<int>{4, 16, 19, 18}));
    auto* arrow = dynamic_cast<CZVDBGeoBArcArrow*>(e.GetData()[3]->GetData()[0]->GetData()[0].get());
    ASSERT_TRUE(arrow);
    ASSERT_EQ(arrow->m_vecArcs.size(), 1u);
    EXPECT_EQ(arrow->m_vecArcs[0]->GetCount(), 3);
}

}  // namespace

}  // namespace vd_readchain
