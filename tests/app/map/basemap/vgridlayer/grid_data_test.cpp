// A decoded tile becomes one container of draw objects chosen by geo-layer
// type; buffers list containers and count their references.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "app/map/basemap/drawobj/BillBoardDrawObj.h"
#include "app/map/basemap/drawobj/BorderDrawObj.h"
#include "app/map/basemap/drawobj/BorderSurfaceDrawObj.h"
#include "app/map/basemap/drawobj/HouseDrawObj.h"
#include "app/map/basemap/drawobj/IsolationLineDrawObj.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/RoadSurfaceDrawObj.h"
#include "app/map/basemap/drawobj/TextureLayerDrawObj.h"
#include "app/map/basemap/vgridlayer/GridData.h"
#include "support/gridharness/grid_harness.h"

namespace {

using namespace gridharness;

// Records the build calls it gets, in order.
class RecordingObj : public CDrawObj {
public:
    explicit RecordingObj(std::vector<std::string>* log) : m_log(log) {}
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) override {
        CDrawObj::Init(origin, layer, level, order);
        origins.push_back(origin);
        layers.push_back(layer);
        levels.push_back(level);
        m_log->push_back("Init");
    }
    void FormatVBOKey(CZVDBID* id, int level) override {
        keyIds.push_back(id);
        keyLevels.push_back(level);
        m_log->push_back("FormatVBOKey");
    }
    void Calculate(CZVDBGeoLayer* geo, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE) override {
        calcLayers.push_back(geo);
        calcLevels.push_back(level);
        calcStyles.push_back(style);
        groupAtCalculate.push_back(m_nGroupKey);
        m_log->push_back("Calculate");
    }

    std::vector<_VDPoint> origins;
    std::vector<CBaseLayer*> layers;
    std::vector<unsigned int> levels;
    std::vector<CZVDBID*> keyIds;
    std::vector<int> keyLevels;
    std::vector<CZVDBGeoLayer*> calcLayers;
    std::vector<unsigned int> calcLevels;
    std::vector<int> calcStyles;
    std::vector<int> groupAtCalculate;

private:
    std::vector<std::string>* m_log;
};

class GridData : public ::testing::Test {
protected:
    GridData() { data.m_pOwnerLayer = &layer; }

    // A container built from an entity of specs, owned by the test.
    GridDrawLayerMan* Build(const std::vector<LayerSpec>& specs, int thumbnail = 0, CZVDBID id = TileId(0)) {
        FillEntity(entity, id, specs);
        return data.BuildDrawData(&entity, static_cast<EMAPSTYLEMODE>(3), thumbnail);
    }

    TestGridLayer layer;
    CGridData data;
    CZVDBEntiy entity;
};

TEST_F(GridData, TheStandardTableBuildsByTypeInLayerOrder) {
    const unsigned int o = 120;
    GridDrawLayerMan* man = Build({{4, 10}, {8, 20}, {15, o, 1}, {15, 130, 0}, {5, 40}, {7, 50, 0, 1}});
    ASSERT_NE(nullptr, man);
    ASSERT_EQ(5, man->m_arrDrawObjs.GetSize());
    CDrawObj** objs = man->m_arrDrawObjs.GetData();

    auto* line = dynamic_cast<CLineDrawObj*>(objs[0]);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(1, line->m_bShareVertexData);
    EXPECT_NE(nullptr, dynamic_cast<CHouseDrawObj*>(objs[1]));
    auto* surface = dynamic_cast<CRoadSurfaceDrawObj*>(objs[2]);
    ASSERT_NE(nullptr, surface);
    EXPECT_FLOAT_EQ(static_cast<float>(o), surface->m_fOrder);
    EXPECT_TRUE(surface->m_bDeferred);
    EXPECT_EQ(1, surface->m_bDepthTest);
    EXPECT_TRUE(surface->m_tileId == entity.GetID());
    auto* border = dynamic_cast<CBorderDrawObj*>(objs[3]);
    ASSERT_NE(nullptr, border);
    EXPECT_FLOAT_EQ(static_cast<float>(o + 1), border->m_fOrder);
    EXPECT_EQ(1, border->m_bShared);
    EXPECT_EQ(1, border->m_bDepthTest);
    auto* both = dynamic_cast<CBorderSurfaceDrawObj*>(objs[4]);
    ASSERT_NE(nullptr, both);
    EXPECT_TRUE(both->m_bDeferred);

    const int groups[] = {4, 8, 15, 15, 15};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(groups[i], objs[i]->m_nGroupKey) << i;
    EXPECT_EQ(0, man->IsEmpty());
    EXPECT_FLOAT_EQ(1.0f, man->m_fAlpha);
    EXPECT_TRUE(man->m_id == entity.GetID());
    DestroyGridContainer(man);
}

TEST_F(GridData, CodesWithoutARowAndHiddenLayersMakeNothing) {
    struct Case {
        LayerSpec spec;
        const char* why;
    };
    const Case cases[] = {
        {{5}, "label layer"},      {{10}, "no class"},       {{12}, "no class"},       {{14}, "no class"},
        {{21}, "no class"},        {{23}, "no class"},       {{3}, "below the table"}, {{31}, "above the table"},
        {{255}, "out of range"},   {{4, 10, 0, 1}, "do-not-draw"},
    };
    for (const Case& c : cases) {
        CZVDBEntiy e;
        FillEntity(e, TileId(0), {c.spec, {4, 11}});
        GridDrawLayerMan* man = data.BuildDrawData(&e, static_cast<EMAPSTYLEMODE>(1), 0);
        ASSERT_NE(nullptr, man) << c.why;
        // The loop goes on past the skipped layer: only the line after it is built.
        ASSERT_EQ(1, man->m_arrDrawObjs.GetSize()) << c.why << " type " << c.spec.type;
        EXPECT_NE(nullptr, dynamic_cast<CLineDrawObj*>(man->m_arrDrawObjs[0])) << c.why;
        DestroyGridContainer(man);
    }
}

TEST_F(GridData, BillboardsHillShadeAndIsolationRowsFollowTheDemSwitch) {
    // A first line warms the layer's vertex cache (its table keeps its nodes).
    DestroyGridContainer(Build({{4}}));
    layer.ReleaseImageRes();
    for (int dem : {0, 1}) {
        layer.SetDEMEnable(dem);
        const long before = CVMem::LiveBlocks();
        CZVDBEntiy e;
        FillEntity(e, TileId(0), {{27, 10}, {29, 20}, {30, 30}});
        GridDrawLayerMan* man = data.BuildDrawData(&e, static_cast<EMAPSTYLEMODE>(1), 0);
        ASSERT_NE(nullptr, man);
        ASSERT_EQ(dem ? 3 : 2, man->m_arrDrawObjs.GetSize()) << "DEM " << dem;
        CDrawObj** objs = man->m_arrDrawObjs.GetData();
        EXPECT_NE(nullptr, dynamic_cast<CBillBoardDrawObj*>(objs[0]));
        EXPECT_EQ(27, objs[0]->m_nGroupKey);
        if (dem) {
            EXPECT_NE(nullptr, dynamic_cast<CTextureLayerDrawObj*>(objs[1]));
            EXPECT_EQ(29, objs[1]->m_nGroupKey);
        }
        EXPECT_NE(nullptr, dynamic_cast<CIsolationLineDrawObj*>(objs[dem ? 2 : 1]));
        EXPECT_EQ(30, objs[dem ? 2 : 1]->m_nGroupKey);
        DestroyGridContainer(man);
        e.Release();
        layer.ReleaseImageRes();
        EXPECT_EQ(before, CVMem::LiveBlocks()) << "DEM " << dem;
    }
}

TEST_F(GridData, ARowSeesInitKeyAndCalculateInOrderWithTheTileValues) {
    std::vector<std::string> log;
    RecordingObj* made = nullptr;
    CGridDrawTable table = CGridDrawTable::Standard();
    table.Set(4, [&](const CZVDBGeoLayer&, const CZVDBID&, GridDrawMade& m) {
        made = VNew<RecordingObj>(1, __FILE__, __LINE__, &log);
        m.Add(made);
    });
    data.SetDrawTable(&table);
    CZVDBID id = TileId(3, 17);
    GridDrawLayerMan* man = Build({{4, 77}}, 0, id);
    ASSERT_NE(nullptr, man);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ((std::vector<std::string>{"Init", "FormatVBOKey", "Calculate"}), log);
    EXPECT_DOUBLE_EQ(3 * 256.0, made->origins[0].x) << "left";
    EXPECT_DOUBLE_EQ(256.0, made->origins[0].y) << "bottom";
    EXPECT_EQ(&layer, made->layers[0]);
    EXPECT_EQ(17u, made->levels[0]) << "the data level: tile units are 2^(18 - D) map units";
    EXPECT_FLOAT_EQ(77.0f, made->m_fOrder);
    EXPECT_EQ(&entity.GetID(), made->keyIds[0]) << "the entity's own id";
    EXPECT_EQ(17, made->keyLevels[0]) << "data level";
    EXPECT_EQ(17u, made->calcLevels[0]);
    EXPECT_EQ(3, made->calcStyles[0]);
    EXPECT_EQ(entity.GetData()[0], made->calcLayers[0]);
    EXPECT_EQ(4, made->groupAtCalculate[0]) << "group key set before Calculate";
    DestroyGridContainer(man);
}

TEST_F(GridData, AThumbnailTakesTheLayerLevelRoundedHalfAwayFromZero) {
    struct Case {
        float level;
        int key;
    };
    for (const Case c : {Case{17.5f, 18}, Case{17.4f, 17}, Case{-0.5f, -1}, Case{-0.4f, 0}}) {
        std::vector<std::string> log;
        RecordingObj* made = nullptr;
        CGridDrawTable table;
        table.Set(4, [&](const CZVDBGeoLayer&, const CZVDBID&, GridDrawMade& m) {
            made = VNew<RecordingObj>(1, __FILE__, __LINE__, &log);
            m.Add(made);
        });
        CGridData thumbs;
        thumbs.m_pOwnerLayer = &layer;
        thumbs.SetDrawTable(&table);
        layer.m_keptStatus.level = c.level;
        CZVDBEntiy e;
        FillEntity(e, TileId(0), {{4}});
        GridDrawLayerMan* man = thumbs.BuildDrawData(&e, static_cast<EMAPSTYLEMODE>(1), 1);
        ASSERT_NE(nullptr, made);
        EXPECT_EQ(c.key, made->keyLevels[0]) << c.level;
        EXPECT_EQ(c.key, e.GetID().m_cViewLevel) << c.level;
        EXPECT_EQ(c.key, man->m_id.m_cViewLevel) << c.level;
        DestroyGridContainer(man);
    }
}

TEST_F(GridData, AnEntityWithoutBackgroundsGivesAnEmptyContainer) {
    GridDrawLayerMan* man = Build({{5}, {13}});
    ASSERT_NE(nullptr, man);
    EXPECT_EQ(1, man->IsEmpty());
    EXPECT_EQ(0, man->m_arrDrawObjs.GetSize());
    DestroyGridContainer(man);

    CZVDBEntiy blank;
    blank.SetID(TileId(1));
    blank.m_bNoData = 0;
    man = data.BuildDrawData(&blank, static_cast<EMAPSTYLEMODE>(1), 0);
    ASSERT_NE(nullptr, man);
    EXPECT_EQ(1, man->IsEmpty());
    DestroyGridContainer(man);
}

TEST_F(GridData, BadInputBuildsNothingAndLeaksNothing) {
    // A first line warms the layer's vertex cache (its table keeps its nodes).
    DestroyGridContainer(Build({{4}}));
    layer.ReleaseImageRes();
    const long before = CVMem::LiveBlocks();
    EXPECT_EQ(nullptr, data.BuildDrawData(nullptr, static_cast<EMAPSTYLEMODE>(1), 0));
    data.AddData(nullptr, static_cast<EMAPSTYLEMODE>(1), 0, &layer);
    CZVDBEntiySet empty;
    data.AddData(&empty, static_cast<EMAPSTYLEMODE>(1), 0, &layer);
    data.AttachData(nullptr, 0, 0, 1);
    EXPECT_EQ(0, data.m_arrTiles.GetSize());

    {
        // Null layers and a layer whose sets hold nothing but empty entries.
        CZVDBEntiy e;
        e.SetID(TileId(0));
        e.m_arrLayers.Add(nullptr);
        CZVDBGeoLayer* geo = MakeLayer({4});
        auto* set = VNew<_tavmo_framework::CZVDBGeoObjSet>(1, __FILE__, __LINE__);
        set->m_vecObjs.resize(3);
        geo->Add(set);
        e.Add(geo);
        e.Add(MakeLayer({255}));
        GridDrawLayerMan* man = data.BuildDrawData(&e, static_cast<EMAPSTYLEMODE>(1), 0);
        ASSERT_NE(nullptr, man);
        EXPECT_EQ(1, man->m_arrDrawObjs.GetSize()) << "the line object, with nothing calculated";
        DestroyGridContainer(man);
    }
    // A failed container allocation skips the tile.
    CZVDBEntiy e;
    FillEntity(e, TileId(0), {{4}});
    CVMem::SetFailAfter(1);
    GridDrawLayerMan* man = data.BuildDrawData(&e, static_cast<EMAPSTYLEMODE>(1), 0);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(nullptr, man);
    e.Release();
    // The line's vertex data waits in the layer's cache until the purge.
    layer.ReleaseImageRes();
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

TEST_F(GridData, AddDataPoolsEveryTileAndReleaseGivesTheReferencesBack) {
    CZVDBEntiySet set;
    for (int n = 0; n < 3; ++n) {
        CZVDBEntiy* e = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
        FillEntity(*e, TileId(n), {{4}});
        ASSERT_EQ(1, set.Add(e));
    }
    data.AddData(&set, static_cast<EMAPSTYLEMODE>(1), 0, &layer);
    ASSERT_EQ(3, data.m_arrTiles.GetSize());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(1, data.m_arrTiles[i]->GetRef());
    EXPECT_EQ(3, layer.PoolCount());
    data.AddData(&set, static_cast<EMAPSTYLEMODE>(1), 1, &layer);
    EXPECT_EQ(3, data.m_arrThumbTiles.GetSize());
    data.Release();
    EXPECT_EQ(0, data.m_arrTiles.GetSize());
    for (GridDrawLayerMan* man : [&] {
             std::vector<GridDrawLayerMan*> v;
             auto pool = layer.PoolSnapshot();
             for (int i = 0; i < pool.GetSize(); ++i) v.push_back(pool[i]);
             return v;
         }())
        EXPECT_EQ(0, man->GetRef());

    // Without a pool the containers go at once.
    const long before = CVMem::LiveBlocks();
    data.AddData(&set, static_cast<EMAPSTYLEMODE>(1), 0, nullptr);
    EXPECT_EQ(0, data.m_arrTiles.GetSize());
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

}  // namespace
