// The base-map tile layer as the map controller uses it: the component, its
// requests, its frame (over a render engine that records draw calls), the
// house fade and the base-road legs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "support/gridharness/grid_harness.h"
#include "support/gridharness/recording_engine.h"
#include "support/vitest/engine_lines.h"
#include "support/vitest/fake_style.h"
#include "support/vitest/jvm.h"
#include "support/vitest/wait.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

namespace {

using namespace gridharness;
using _tavmo_framework::CGridLayer;
using _tavmo_framework::g_bGridFirstLoad;
using _tavmo_framework::CZVDCUserdatRecord;
using navi_engine_map::_NE_Map_BaseRoad_Leg_t;
using vitest::Utf8;

constexpr int kPureColourShader = 0;
constexpr int kTextureShader = 3;

// Answers the ids a test sets (those of `second` for a quadrangle whose
// first corner x is secondX), the thumbnails it sets and whether it holds
// every tile; counts tile loads and the default satellite image.
class ScriptedEngine : public LocalEngine {
public:
    int GetIDSet(EZVDEQueryType kind, unsigned short level, tagQuadrangle* q, CVArray<CZVDBID>& out, int navi,
                 CVBundle*, unsigned int, CVRect*) override {
        kinds.push_back(static_cast<int>(kind));
        navis.push_back(navi);
        if (q) windows.push_back({level, q->x0, q->y0});
        const std::vector<CZVDBID>& ids = (q && q->x0 == secondX) ? second : view;
        for (const CZVDBID& id : ids) out.Add(id);
        return ids.empty() ? 0 : 1;
    }
    int IsExisted(EZVDEQueryType, CVArray<CZVDBID>&) override { return existed; }
    int GetIDTab(EZVDEQueryType, unsigned short, tagQuadrangle*, CVArray<CZVDBID>&, CVArray<CZVDBID>& out,
                 CVBundle*) override {
        for (const CZVDBID& id : thumbs) out.Add(id);
        return thumbs.empty() ? 0 : 1;
    }
    int OnCommand(EZVDBAction action, void*, void**) override {
        if (static_cast<int>(action) == 111) ++domDefaults;
        return 1;
    }
    CZVDBEntiySet* GetBacks(EZVDEQueryType kind, CZVDBID* ids, int count, CVBundle* b) override {
        backs.fetch_add(1);
        if (!windows.empty()) {
            // A slow window's fetch takes longer than the traversal waits.
            auto slow = slowWindows.find(windows.back());
            if (slow != slowWindows.end() && slow->second > 0) {
                --slow->second;
                CVTestClock::Advance(5001);
            }
        }
        if (emptyView && ids && count > 0 && ids[0].m_cDataLevel == 18)
            return VNew<CZVDBEntiySet>(1, __FILE__, __LINE__);
        return LocalEngine::GetBacks(kind, ids, count, b);
    }
    // Level-18 tiles come back without entities.
    bool emptyView = false;

    std::vector<CZVDBID> view, second, thumbs;
    int secondX = INT_MIN;
    int existed = 0;
    std::vector<int> kinds, navis;
    // (level, left, bottom) of each id query, and how many fetches of a
    // window are slow.
    typedef std::array<int, 3> Window;
    std::vector<Window> windows;
    std::map<Window, int> slowWindows;
    std::atomic<int> backs{0};
    int domDefaults = 0;
};

// Background colours by level, a grid image and a default satellite image.
class GridStyle : public vitest::FakeStyleEngine {
public:
    GridStyle() : FakeStyleEngine("") {}
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int level) override {
        levels.push_back(level);
        return colour;
    }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        image = std::make_shared<_tavmo_vi::VImage>(_tavmo_vi::ImagePixelFormat::RGBA32, 32, 32, pixels.data());
        return 1;
    }
    int GetDomDataDefaultImage(unsigned char*& data, int& length) override {
        data = jpeg;
        length = sizeof jpeg;
        return 1;
    }
    _tavmo_vi::tagCOLOR4F colour{0.2f, 0.4f, 0.6f, 1.0f};
    std::vector<unsigned char> pixels = std::vector<unsigned char>(32 * 32 * 4, 200);
    std::vector<unsigned int> levels;
    unsigned char jpeg[4] = {0xFF, 0xD8, 0xFF, 0xD9};
};

// A draw object that writes its name (and the house-height switch it sees)
// into the frame journal.
class NoteObj : public CDrawObj {
public:
    NoteObj(RecordingRender* r, std::string n, int key, float order = 10.0f) : rec(r), name(std::move(n)) {
        m_nGroupKey = key;
        m_fOrder = order;
    }
    void Draw(CMapStatus&, DRAW_TYPE) override {
        auto* grid = dynamic_cast<CGridLayer*>(m_pLayer);
        rec->Note(name + (grid ? ":h" + std::to_string(grid->GetDrawHouseHeightEnable()) : ""));
    }
    RecordingRender* rec;
    std::string name;
};

class TestIndoor : public CIndoorDrawObj {
public:
    TestIndoor(RecordingRender* r, int floor) : rec(r) {
        m_nFloorNo = floor;
        m_nGroupKey = kStencilGroupKey;
        m_fOrder = 20.0f;
    }
    void Draw(CMapStatus&, DRAW_TYPE type) override { rec->Note("indoor" + std::to_string(static_cast<int>(type))); }
    RecordingRender* rec;
};

// An extension layer handing out fixed objects (it owns them).
class ExtLayer : public CLayerDefaults {
public:
    ~ExtLayer() override {
        for (CDrawObj* o : objs) VDelete(o);
    }
    void GetDrawObjs(CVArray<CDrawObj*, CDrawObj*>& out, CMapStatus&, DRAW_TYPE) override {
        for (CDrawObj* o : objs) out.Add(o);
    }
    std::vector<CDrawObj*> objs;
};

class TestLayer : public TestGridLayer {
public:
    using CGridLayer::m_extMapStatus;
    using CGridLayer::m_fLastLevel;
};

// A tile at column col, row row (256 units each, level 18 ids).
CZVDBID Cell(int col, int row, int kind = 1) {
    CZVDBID id = TileId(col);
    id.m_nIdKind = kind;
    id.m_rcBound = CVRect(col * 256, (row + 1) * 256, col * 256 + 256, row * 256);
    return id;
}

CMapStatus View(float level, int left, int bottom, int right, int top) {
    CMapStatus s;
    s.level = level;
    s.centerX = (left + right) / 2.0;
    s.centerY = (bottom + top) / 2.0;
    s.geoBound[0] = CVPoint(left, bottom);
    s.geoBound[1] = CVPoint(left, top);
    s.geoBound[2] = CVPoint(right, top);
    s.geoBound[3] = CVPoint(right, bottom);
    s.screenRect = CVRect(0, 0, 256, 256);
    return s;
}

class GridLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_bGridFirstLoad.store(false);
        ASSERT_NE(vitest::StartEngineJvm(), nullptr) << host::JvmError();
        ASSERT_TRUE(_tavmo_vi::vi_navi::CVMsg::GlobalInit());
    }
    GridLayer() {
        // The controller's reference: requests take and drop their own.
        layer.AddRef();
        control = VNew<RecordingControl>(1, __FILE__, __LINE__);
        control->layer = &layer;
        // In the background a tile's arrival only marks the layer: every
        // request of these tests runs on the test thread.
        control->SetBackgroundForTest(1);
        control->SetStyleForTest(&style);
        control->UseRenderEngine(engine);
        control->CheckTextrue();
        layer.SetDataEngine(static_cast<IVMapDataengineInterface*>(&data));
        layer.AttachSytleMan(&style);
        layer.SetRenderEngine(engine);
        layer.SetMapControl(control);
        layer.SetDataUpdataType(EXTENSION_UPDATE_ON_CHANGE, 0);
    }
    ~GridLayer() override {
        layer.CancelTask();
        layer.SetMapControl(nullptr);
        control->SetStyleForTest(nullptr);
        VDelete(control);
    }
    RecordingRender& Rec() { return *engine->recorder; }
    // A pooled container of id holding the given objects; the pool keeps it.
    GridDrawLayerMan* Pooled(const CZVDBID& id, std::vector<CDrawObj*> objs = {}) {
        GridDrawLayerMan* man = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
        man->m_id = id;
        for (CDrawObj* o : objs) {
            o->m_pLayer = &layer;
            man->m_arrDrawObjs.Add(o);
        }
        layer.AddGridDataToPool(man);
        man->DecreaseRef();
        return man;
    }
    // Lists man as a view (or thumbnail) tile of the shown buffer.
    void Show(GridDrawLayerMan* man, int thumbnail = 0) {
        man->IncreaseRef();
        layer.GetGridData(0)->AttachData(man, 0, thumbnail, 0);
    }
    NoteObj* Note(const std::string& name, int key = 4, float order = 10.0f) {
        return VNew<NoteObj>(1, __FILE__, __LINE__, &Rec(), name, key, order);
    }
    std::vector<std::string> Notes() {
        std::vector<std::string> out;
        for (const DrawCall& c : Rec().calls)
            if (!c.note.empty()) out.push_back(c.note);
        return out;
    }

    ScriptedEngine data;
    GridStyle style;
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    TestLayer layer;
    RecordingControl* control = nullptr;
};

// ---- component

TEST(GridLayerFactory, GivesTheLayerForItsIdAndNothingForAnother) {
    const long before = CVMem::LiveBlocks();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(V_E_NOTIMPL, IVBasemapFactory::CreateInstance(CVString("tavmo_map_vbasepoilayer_control"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(before, CVMem::LiveBlocks()) << "the refused layer is freed";

    ASSERT_EQ(V_S_OK, IVBasemapFactory::CreateInstance(CVString("tavmo_map_vbaselayer_control"), &out));
    auto* layer = dynamic_cast<CGridLayer*>(static_cast<CBaseLayer*>(out));
    ASSERT_NE(nullptr, layer);
    EXPECT_EQ(1, layer->GetDEMEnable());
    EXPECT_EQ(1, layer->GetDrawHouseHeightEnable());
    EXPECT_EQ(1.0f, layer->GetHouseProgress());
    EXPECT_EQ(V_E_NOTIMPL, layer->QueryInterface(CVString("tavmo_map_vbaselayer_control"), nullptr));
    EXPECT_EQ(0, layer->Release());
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

TEST_F(GridLayer, SatelliteSwitchClearsOncePicksTheColumnAndSendsTheDefaultImageOnce) {
    Pooled(TileId(0));
    layer.ShowSatelliteMap(1, 0);
    EXPECT_EQ(257, layer.m_queryType);
    EXPECT_EQ(0, layer.PoolCount()) << "cleared";
    EXPECT_EQ(5, layer.m_mapStyle) << "style 1 on satellite";
    Pooled(TileId(1));
    layer.ShowSatelliteMap(1, 0);
    EXPECT_EQ(1, layer.PoolCount()) << "the second switch clears nothing";

    data.view = {TileId(2)};
    CMapStatus s = View(18.0f, 0, 0, 600, 600);
    EXPECT_EQ(1, layer.Req(s));
    ASSERT_FALSE(data.kinds.empty());
    EXPECT_EQ(257, data.kinds.back());
    EXPECT_EQ(1, data.domDefaults);
    layer.Req(s);
    layer.Updata();
    layer.Req(s);
    EXPECT_EQ(1, data.domDefaults) << "sent once";

    layer.ShowSatelliteMap(0, 0);
    EXPECT_EQ(1, layer.m_queryType);
    EXPECT_EQ(1, layer.m_bVectorOnSatellite);
    EXPECT_EQ(0, layer.m_mapStyle);
}

TEST_F(GridLayer, StyleModesMapToTheColumnOfTheMap) {
    struct Row {
        int mode, vector, satellite;
    } rows[] = {{1, 0, 5}, {3, 0, 5}, {4, 7, 9}, {5, 10, 12}, {6, 14, 15}, {11, 21, 21}, {0, -1, -1}, {8, -1, -1}, {12, -1, -1}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.vector, CGridLayer::MapStyleFor(r.mode, 1)) << r.mode;
        EXPECT_EQ(r.satellite, CGridLayer::MapStyleFor(r.mode, 257)) << r.mode;
    }
    layer.ShowSatelliteMap(1, 0);
    layer.SetStyleMode(static_cast<EMAPSTYLEMODE>(4));
    EXPECT_EQ(9, layer.m_mapStyle);
    layer.SetStyleMode(static_cast<EMAPSTYLEMODE>(8));
    EXPECT_EQ(9, layer.m_mapStyle) << "mode 8 keeps it";
}

TEST_F(GridLayer, ExtensionLayersAreCountedWhileListedAndRemovedFirstEntryFirst) {
    auto* ext = VNew<ExtLayer>(1, __FILE__, __LINE__);
    ext->AddRef();
    layer.AddExtLayer(ext);
    layer.AddExtLayer(ext);
    EXPECT_EQ(3, ext->AddRef() - 1);
    ext->Release();
    layer.RemoveExtLayer(ext);
    EXPECT_EQ(1, layer.ExtLayerCount());
    layer.RemoveExtLayer(ext);
    layer.RemoveExtLayer(ext);
    EXPECT_EQ(0, layer.ExtLayerCount());
    EXPECT_EQ(0, ext->Release()) << "the test's reference was the last";

    CVArray<int, int> info;
    info.Add(7);
    layer.GetLoadInfo(info);
    EXPECT_EQ(0, info.GetSize());
    EXPECT_TRUE(layer.GetCurrentCity().IsEmpty());
}

// ---- requests

TEST_F(GridLayer, PoolCapacityFollowsTheViewAndTheMemoryMode) {
    struct Row {
        int lowMemory, tiles, capacity;
    } rows[] = {{1, 30, 60}, {1, 5, 20}, {0, 5, 40}, {0, 30, 60}};
    for (const Row& r : rows) {
        TestLayer fresh;
        fresh.AddRef();
        fresh.SetDataEngine(static_cast<IVMapDataengineInterface*>(&data));
        fresh.SetMapControl(control);
        fresh.SetDataUpdataType(EXTENSION_UPDATE_ON_CHANGE, 0);
        control->SetLowMemoryForTest(r.lowMemory);
        data.view.clear();
        for (int n = 0; n < r.tiles; ++n) {
            data.view.push_back(TileId(n));
            auto* man = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
            man->m_id = TileId(n);
            fresh.AddGridDataToPool(man);
            man->DecreaseRef();
        }
        CMapStatus s = View(18.0f, 0, 0, 600, 600);
        EXPECT_EQ(1, fresh.Req(s));
        EXPECT_EQ(r.capacity, fresh.m_poolCapacity) << r.lowMemory << " " << r.tiles;
        EXPECT_EQ(r.tiles, fresh.m_nLastIdCount);
        fresh.SetMapControl(nullptr);
    }
    control->SetLowMemoryForTest(0);
}

// Records message 790 of the navigation bus.
class FirstLoadObserver : public _tavmo_vi::vi_navi::CVMsgObserver {
public:
    int Update(unsigned int id, unsigned int arg, void* value) override {
        if (id == 790) {
            std::lock_guard<std::mutex> l(lock);
            seen.push_back({arg, reinterpret_cast<intptr_t>(value)});
        }
        return 0;
    }
    size_t Count() {
        std::lock_guard<std::mutex> l(lock);
        return seen.size();
    }
    std::mutex lock;
    std::vector<std::pair<unsigned int, intptr_t>> seen;
};

TEST_F(GridLayer, AViewOfPooledTilesLoadsNothingSwapsAndReportsTheFirstLoadOnce) {
    FirstLoadObserver observer;
    ASSERT_TRUE(_tavmo_vi::vi_navi::CVMsg::AttachMsgObserver(790, &observer));
    layer.SetFirstLoadReport(1);
    for (int n = 0; n < 3; ++n) {
        data.view.push_back(TileId(n));
        Pooled(TileId(n));
    }
    data.existed = 1;
    CMapStatus s = View(18.0f, 0, 0, 600, 600);
    EXPECT_EQ(1, layer.Req(s));
    EXPECT_EQ(0, data.backs.load()) << "no tile loaded";
    EXPECT_TRUE(layer.TaskSnapshot().empty()) << "no task";
    EXPECT_EQ(1, layer.DataControl().GetSwapStatus());
    auto* ready = static_cast<CGridData*>(layer.DataControl().GetBufferData(DATA_READY));
    ASSERT_NE(nullptr, ready);
    EXPECT_EQ(3, ready->m_arrTiles.GetSize());
    EXPECT_EQ(0, ready->m_arrMissingIds.GetSize());
    layer.Updata();
    EXPECT_EQ(1, layer.Req(s));
    EXPECT_TRUE(vitest::WaitFor([&] { return observer.Count() >= 1; }));
    EXPECT_TRUE(vitest::WaitFor([&] { return _tavmo_vi::vi_navi::CVMsg::PendingCount() == 0; }));
    ASSERT_EQ(1u, observer.Count()) << "once";
    EXPECT_EQ(1u, observer.seen[0].first);
    EXPECT_EQ(0, observer.seen[0].second);
    _tavmo_vi::vi_navi::CVMsg::DetachMsgObserver(790, &observer);
}

TEST_F(GridLayer, APendingSwapDuringABoundUpdateTouchesNoBuffer) {
    data.view = {TileId(0)};
    Pooled(TileId(0));
    CMapStatus s = View(18.0f, 0, 0, 600, 600);
    ASSERT_EQ(1, layer.Req(s));
    auto* ready = static_cast<CGridData*>(layer.DataControl().GetBufferData(DATA_READY));
    auto* building = static_cast<CGridData*>(layer.DataControl().GetBufferData(DATA_BUILDING));
    ASSERT_EQ(CBaseLayer::LOAD_SWAP_PENDING, layer.IsNeedLoad(s));
    control->SetLoadState(2);
    const size_t asked = data.kinds.size();
    EXPECT_EQ(0, layer.Req(s));
    EXPECT_EQ(asked, data.kinds.size()) << "the engine was not asked";
    EXPECT_EQ(ready, layer.DataControl().GetBufferData(DATA_READY));
    EXPECT_EQ(building, layer.DataControl().GetBufferData(DATA_BUILDING));
    EXPECT_EQ(1, ready->m_arrTiles.GetSize());
    EXPECT_EQ(1, layer.DataControl().GetSwapStatus());
    control->SetLoadState(0);
    EXPECT_EQ(1, layer.Req(s)) << "afterwards it is handled";
}

TEST_F(GridLayer, ANavigationReloadAttachesThePooledTilesOfTheDrawnViewWithoutLoadingThem) {
    data.view = {TileId(0)};
    data.second = {TileId(0), TileId(5), TileId(6)};
    data.secondX = 5000;
    data.existed = 1;
    Pooled(TileId(0));
    GridDrawLayerMan* outside = Pooled(TileId(5));
    control->SetDrawStatusForTest(View(18.0f, 5000, 0, 5600, 600));
    CMapStatus s = View(18.0f, 0, 0, 600, 600);
    layer.SetNeedLoadState(CBaseLayer::LOAD_RESTED);
    EXPECT_EQ(1, layer.Req(s));
    EXPECT_EQ(0, data.backs.load()) << "tile 6 is not loaded";
    EXPECT_TRUE(layer.TaskSnapshot().empty());
    auto* ready = static_cast<CGridData*>(layer.DataControl().GetBufferData(DATA_READY));
    ASSERT_EQ(2, ready->m_arrTiles.GetSize());
    EXPECT_EQ(outside, ready->m_arrTiles[1]);
    EXPECT_EQ(0, ready->m_arrMissingIds.GetSize()) << "the drawn view's ids are not the view's";
    ASSERT_GE(data.navis.size(), 2u);
    EXPECT_EQ(0, data.navis.back()) << "the second view is asked without navigation";
}

TEST_F(GridLayer, ThumbnailsStandInForMissingTilesAndAreBuiltWhenTheEngineLacksTiles) {
    data.view = {TileId(0), TileId(1)};
    data.thumbs = {TileId(0, 16)};
    CMapStatus s = View(18.0f, 0, 0, 600, 600);
    data.emptyView = true;  // the view tiles stay missing
    EXPECT_EQ(1, layer.Req(s));
    EXPECT_TRUE(vitest::WaitFor([&] { return data.backs.load() >= 3; }));
    auto* ready = static_cast<CGridData*>(layer.DataControl().GetBufferData(DATA_READY));
    EXPECT_EQ(2, ready->m_arrMissingIds.GetSize());
    EXPECT_EQ(0, ready->m_arrThumbIds.GetSize()) << "the thumbnail's set came back";
    ASSERT_EQ(1, ready->m_arrThumbTiles.GetSize());
    EXPECT_EQ(16, ready->m_arrThumbTiles[0]->m_id.m_cDataLevel);
}

TEST_F(GridLayer, RenewingKeepsTheBoundForAViewInsideItAtTheSameLevel) {
    CMapStatus wide = View(17.0f, 0, 0, 1000, 1000);
    layer.RenewMapExtBound(wide);
    CMapStatus inside = View(17.0f, 100, 100, 900, 900);
    layer.RenewMapExtBound(inside);
    EXPECT_EQ(1000, layer.m_extMapStatus.geoBound[2].x) << "kept";
    CMapStatus zoomed = View(17.5f, 100, 100, 900, 900);
    layer.RenewMapExtBound(zoomed);
    EXPECT_EQ(900, layer.m_extMapStatus.geoBound[2].x) << "a level change replaces it";
}

// ---- frame

TEST_F(GridLayer, LoadedTilesGetTheLevelColourAndAMissingOneTheRepeatingGrid) {
    std::vector<CZVDBID> cells = {Cell(0, 0), Cell(1, 0), Cell(0, 1)};
    for (const CZVDBID& id : cells) Show(Pooled(id));
    CZVDBID missing = Cell(1, 1);
    layer.GetGridData(0)->m_arrMissingIds.Add(missing);
    ASSERT_NE(nullptr, control->BaseTexture(0));
    struct Row {
        float level;
        float repeats;
    } rows[] = {{17.0f, 4.0f}, {17.5f, 8.0f}, {16.97f, 4.0f}};
    for (const Row& r : rows) {
        Rec().calls.clear();
        style.levels.clear();
        CMapStatus s = View(r.level, 0, 0, 512, 512);
        layer.Draw(s, static_cast<DRAW_TYPE>(0));
        int colour = 0, grid = 0;
        for (const DrawCall& c : Rec().calls) {
            if (c.shader == kPureColourShader) {
                ++colour;
                EXPECT_NEAR(0.4f, c.colour[1], 2.0f / 255.0f);
                EXPECT_NEAR(0.6f, c.colour[2], 2.0f / 255.0f);
            } else if (c.shader == kTextureShader) {
                ++grid;
                EXPECT_TRUE(c.textured);
                ASSERT_EQ(8u, c.tex.size());
                EXPECT_EQ(r.repeats, c.tex[2]) << r.level;
                EXPECT_EQ(r.repeats, c.tex[1]) << r.level;
            }
        }
        EXPECT_EQ(3, colour) << r.level;
        EXPECT_EQ(1, grid) << r.level;
        for (unsigned int l : style.levels) EXPECT_EQ(static_cast<unsigned int>(r.level), l);
    }
}

TEST_F(GridLayer, AShownBufferWithoutTilesOrIdsIsReportedByItsIndex) {
    vitest::EngineLines lines;
    CMapStatus s = View(18.0f, 0, 0, 256, 256);
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_TRUE(vitest::EngineLines::Has(
        lines.Take(), "block idset null level=18.000000,x=128.000000,y=128.000000,griddata=0"));
    Show(Pooled(Cell(0, 0)));
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_FALSE(vitest::EngineLines::Has(lines.Take(), "block idset null"));
}

TEST_F(GridLayer, ATileAcrossTheDateLineIsDrawnFromAViewOnTheOtherSide) {
    CZVDBID west = TileId(0);
    west.m_rcBound = CVRect(-20037000, 512, -20036744, 256);
    Show(Pooled(west, {Note("west")}));
    CMapStatus s = View(18.0f, 20037100, 0, 20037700, 600);
    s.centerX = 20037400.0;
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(std::vector<std::string>{"west:h0"}, Notes());
}

TEST_F(GridLayer, SatelliteFramesHideVectorGroupsButKeepHouses) {
    layer.ShowSatelliteMap(1, 0);
    std::vector<CDrawObj*> objs;
    for (int key : {4, 7, 12, 31, 8, 9}) objs.push_back(Note("g" + std::to_string(key), key, static_cast<float>(key)));
    Show(Pooled(Cell(0, 0, 256), objs));
    CMapStatus s = View(18.0f, 0, 0, 256, 256);
    s.overlooking = 30.0f;
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ((std::vector<std::string>{"g8:h1", "g9:h1"}), Notes());
}

TEST_F(GridLayer, HousesFadeInOverHalfASecondAndReverseMidFade) {
    CVTestClock::Freeze();
    CMapStatus s = View(18.2f, 0, 0, 256, 256);
    s.overlooking = 30.0f;
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_FLOAT_EQ(0.4f, layer.GetHouseProgress());
    EXPECT_EQ(1, layer.GetHouseAnimDir());
    CVTestClock::Advance(100);
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_FLOAT_EQ(0.6f, layer.GetHouseProgress());
    CMapStatus below = s;
    below.level = 17.9f;
    layer.Draw(below, static_cast<DRAW_TYPE>(0));
    EXPECT_FLOAT_EQ(0.4f, layer.GetHouseProgress()) << "continues from 1 - 0.6";
    EXPECT_EQ(0, layer.GetHouseAnimDir());
    CVTestClock::Advance(300);
    layer.Draw(below, static_cast<DRAW_TYPE>(0));
    EXPECT_FLOAT_EQ(1.0f, layer.GetHouseProgress());
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_FLOAT_EQ(0.4f, layer.GetHouseProgress()) << "a finished fade restarts";
    CVTestClock::Unfreeze();
}

TEST_F(GridLayer, TheFirstFrameWithTileObjectsMarksTheFirstContentFrame) {
    g_bTimeTestFirstFrameDraw.store(-1);
    CMapStatus s = View(18.0f, 0, 0, 256, 256);
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(-1, g_bTimeTestFirstFrameDraw.load()) << "nothing drawn yet";
    Show(Pooled(Cell(0, 0), {Note("road")}));
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(0, g_bTimeTestFirstFrameDraw.load());
    g_bTimeTestFirstFrameDraw.store(1);
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(1, g_bTimeTestFirstFrameDraw.load()) << "the controller's mark stays";
}

TEST_F(GridLayer, AFlatViewDrawsHousesFlatForThatFrameOnly) {
    Show(Pooled(Cell(0, 0), {Note("house", 8)}));
    CMapStatus s = View(18.0f, 0, 0, 256, 256);
    s.overlooking = 5.0f;
    layer.Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(std::vector<std::string>{"house:h0"}, Notes());
    EXPECT_EQ(1, layer.GetDrawHouseHeightEnable());
}

TEST_F(GridLayer, IndoorStencilsOfLowerFloorsJoinTheSceneAndAllDrawAfterIt) {
    auto* ext = VNew<ExtLayer>(1, __FILE__, __LINE__);
    ext->objs = {VNew<TestIndoor>(1, __FILE__, __LINE__, &Rec(), -1), VNew<TestIndoor>(1, __FILE__, __LINE__, &Rec(), 2),
                 Note("extline", 4, 30.0f)};
    layer.AddExtLayer(ext);
    Show(Pooled(Cell(0, 0), {Note("tile", 4, 10.0f)}));
    CMapStatus s = View(18.0f, 0, 0, 256, 256);
    s.overlooking = 30.0f;
    layer.Draw(s, static_cast<DRAW_TYPE>(1));
    EXPECT_EQ((std::vector<std::string>{"tile:h1", "indoor1", "extline", "indoor0", "indoor0"}), Notes());
    layer.RemoveExtLayer(ext);
}

TEST_F(GridLayer, BackgroundColourPacksRedLowAndTheFullTestNeedsTheRenewedStatus) {
    style.colour = {1.0f, 0.0f, 0.0f, 0.5f};
    CMapStatus s = View(17.0f, 0, 0, 256, 256);
    EXPECT_EQ(0x7F0000FFu, layer.GetBackgroundColor(s));
    style.colour = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(0xFFFFFFFFu, layer.GetBackgroundColor(s));

    Show(Pooled(Cell(0, 0)));
    layer.RenewMapExtBound(s);
    EXPECT_EQ(1, layer.IsFullDrawInScreenRect(s));
    CMapStatus other = View(17.0f, 10, 0, 266, 256);
    EXPECT_EQ(0, layer.IsFullDrawInScreenRect(other));
}

// ---- base roads

_NE_Map_BaseRoad_Leg_t Leg(unsigned int value, int points) {
    _NE_Map_BaseRoad_Leg_t leg;
    leg.value = value;
    for (int i = 0; i < points; ++i) {
        _VPoint p{i, static_cast<int>(value)};
        leg.points.Add(p);
    }
    return leg;
}

TEST_F(GridLayer, BaseRoadsOfTheViewTilesAreAppendedAsCopiesInObjectOrder) {
    NoteObj* a = Note("a");
    NoteObj* b = Note("b");
    _NE_Map_BaseRoad_Leg_t l1 = Leg(1, 2), l2 = Leg(2, 0), l3 = Leg(3, 3);
    a->m_arrBaseRoadLegs.Add(l1);
    a->m_arrBaseRoadLegs.Add(l2);
    b->m_arrBaseRoadLegs.Add(l3);
    Show(Pooled(Cell(0, 0), {Note("plain")}));
    Show(Pooled(Cell(1, 0), {a, b}));
    Show(Pooled(Cell(2, 0)));
    NoteObj* thumb = Note("thumb");
    _NE_Map_BaseRoad_Leg_t l9 = Leg(9, 1);
    thumb->m_arrBaseRoadLegs.Add(l9);
    Show(Pooled(Cell(3, 0), {thumb}), 1);

    CVArray<_NE_Map_BaseRoad_Leg_t, _NE_Map_BaseRoad_Leg_t&> out;
    _NE_Map_BaseRoad_Leg_t mine = Leg(7, 1);
    out.Add(mine);
    EXPECT_EQ(1, layer.GetBaseRoadData(out));
    ASSERT_EQ(4, out.GetSize());
    const unsigned int values[] = {7, 1, 2, 3};
    const int sizes[] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(values[i], out[i].value);
        EXPECT_EQ(sizes[i], out[i].points.GetSize());
    }
    a->m_arrBaseRoadLegs[0].points[0].x = 99;
    EXPECT_EQ(0, out[1].points[0].x) << "a deep copy";
}

TEST_F(GridLayer, NoBaseRoadsLeaveTheResultToWhatWasThere) {
    CVArray<_NE_Map_BaseRoad_Leg_t, _NE_Map_BaseRoad_Leg_t&> out;
    EXPECT_EQ(0, layer.GetBaseRoadData(out));
    _NE_Map_BaseRoad_Leg_t mine = Leg(7, 1);
    out.Add(mine);
    EXPECT_EQ(1, layer.GetBaseRoadData(out));
    EXPECT_EQ(1, out.GetSize());
}

}  // namespace

// ---- online-grid traversal

class GridTraversal : public GridLayer {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/grid_traversalXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        ASSERT_EQ(0, mkdir((dir + "/qorv").c_str(), 0755));
        CVBundle b;
        b.SetString(CVString("cfgdataroot"), CVString((dir + "/cfg/a/").c_str()));
        control->Init(b);
        data.view = {TileId(0)};
        layer.SetTraversalSleeper([this](unsigned int ms) {
            pauses.push_back(ms);
            if (cancelAtPause && pauses.size() == cancelAtPause) layer.CancelTraversal();
        });
    }
    void TearDown() override {
        CVTestClock::Reset();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    void WriteList(const std::string& text) {
        FILE* f = fopen((dir + "/qorv/china5.txt").c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::string Read(const std::string& rel) {
        std::ifstream in(dir + "/" + rel, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<int> LoadInfo() {
        CVArray<int, int> info;
        layer.GetLoadInfo(info);
        std::vector<int> out;
        for (int i = 0; i < info.GetSize(); ++i) out.push_back(info[i]);
        return out;
    }

    std::string dir;
    std::vector<unsigned int> pauses;
    size_t cancelAtPause = 0;
    static constexpr const char* kMonaco =
        R"({"cities":[{"c":[{"bl":0,"bb":0,"bt":40000,"br":40000,"p":"Monaco"}]}]})";
};

TEST_F(GridTraversal, WalksFiveLevelsOfACityWindowByWindowAndLogsEachLevel) {
    WriteList(kMonaco);
    CZVDCUserdatRecord record;
    EXPECT_EQ(1, layer.TraversOnlineGrids(record));
    const std::string log = Read("monitor/onlineGridLog.txt");
    for (const char* line : {"level=10,census=1,toLongBreak=0", "level=12,census=4,toLongBreak=0",
                             "level=15,census=64,toLongBreak=0", "level=17,census=400,toLongBreak=0",
                             "level=19,census=400,toLongBreak=0"})
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    EXPECT_EQ((std::vector<int>{19, 38000, 40000, 40000, 38000}), LoadInfo()) << "the last window";
    EXPECT_EQ(std::string("Monaco"), Utf8(layer.GetCurrentCity()));
    EXPECT_EQ((std::vector<unsigned int>{10000, 10000, 10000, 70000, 70000, 180000}), pauses);
    EXPECT_EQ(19, record.local.level);
    EXPECT_EQ(kMonaco, Read("qorv/china5.txt")) << "the list is only read";
}

TEST_F(GridTraversal, ACancelStopsBeforeTheNextWindow) {
    WriteList(kMonaco);
    cancelAtPause = 1;
    const size_t asked = data.kinds.size();
    CZVDCUserdatRecord record;
    EXPECT_EQ(1, layer.TraversOnlineGrids(record));
    EXPECT_EQ(asked + 1, data.kinds.size()) << "one window of level 10";
    EXPECT_EQ((std::vector<int>{10, 0, 40000, 40000, 0}), LoadInfo());
    const std::string log = Read("monitor/onlineGridLog.txt");
    EXPECT_NE(std::string::npos, log.find("level=10,census=1"));
    EXPECT_EQ(std::string::npos, log.find("level=12"));
}

// Level 12 walks four windows of 20000: (0, 0), (0, 20000), (20000, 0),
// (20000, 20000). A window whose fetch outlasts the wait is taken once more
// before the next new window; slow again, it is given up and named.
TEST_F(GridTraversal, ASlowWindowIsTakenAgainBeforeTheNextAndGivenUpWhenSlowTwice) {
    typedef ScriptedEngine::Window W;
    const std::string given = "toLongGridInfo:level=12,left=20000,right=40000,top=20000,bottom=0";
    struct Case {
        const char* name;
        W window;
        int slowFetches;
        std::vector<W> level12;  // the id queries of level 12, in order
        bool givenUp;
    } cases[] = {
        {"slow once",
         {12, 20000, 0},
         1,
         {{12, 0, 0}, {12, 0, 20000}, {12, 20000, 0}, {12, 20000, 0}, {12, 20000, 20000}},
         false},
        {"slow twice",
         {12, 20000, 0},
         2,
         {{12, 0, 0}, {12, 0, 20000}, {12, 20000, 0}, {12, 20000, 0}, {12, 20000, 20000}},
         true},
        {"the level's last window",
         {12, 20000, 20000},
         1,
         {{12, 0, 0}, {12, 0, 20000}, {12, 20000, 0}, {12, 20000, 20000}, {12, 20000, 20000}},
         false},
    };
    for (const Case& c : cases) {
        CVTestClock::Freeze();
        std::remove((dir + "/monitor/onlineGridLog.txt").c_str());
        WriteList(kMonaco);
        data.windows.clear();
        data.slowWindows = {{c.window, c.slowFetches}};
        CZVDCUserdatRecord record;
        EXPECT_EQ(1, layer.TraversOnlineGrids(record)) << c.name;
        std::vector<W> level12;
        for (const W& w : data.windows)
            if (w[0] == 12) level12.push_back(w);
        EXPECT_EQ(c.level12, level12) << c.name;
        ASSERT_GE(data.windows.size(), 7u);
        EXPECT_EQ(15, data.windows[6][0]) << c.name << ": level 15 starts after the retry";
        const std::string log = Read("monitor/onlineGridLog.txt");
        EXPECT_NE(std::string::npos, log.find("level=12,census=4,toLongBreak=1")) << c.name << "\n" << log;
        EXPECT_NE(std::string::npos, log.find("level=15,census=64,toLongBreak=0")) << c.name;
        EXPECT_EQ(c.givenUp, log.find(given) != std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(std::string::npos, log.find("toLongGridInfo:level=12,left=0")) << c.name;
        CVTestClock::Reset();
    }
}

TEST_F(GridTraversal, BoundsBeyondTheWorldAreSkipped) {
    // Near the int limits the window loops would overflow; far out they would never end.
    WriteList(R"({"cities":[{"c":[{"bl":2147480000,"bb":0,"bt":2000,"br":2147483647,"p":"Edge"},)"
              R"({"bl":-2000000000,"bb":-2000000000,"bt":2000000000,"br":2000000000,"p":"Huge"}]}]})");
    const size_t asked = data.kinds.size();
    CZVDCUserdatRecord record;
    EXPECT_EQ(1, layer.TraversOnlineGrids(record));
    EXPECT_EQ(asked, data.kinds.size()) << "no window asked";
    EXPECT_TRUE(LoadInfo().empty());
}

TEST_F(GridTraversal, AListTooShortIsRefusedAndKeptAndNoEngineWalksNothing) {
    WriteList("x");
    CZVDCUserdatRecord record;
    EXPECT_EQ(0, layer.TraversOnlineGrids(record));
    EXPECT_EQ("x", Read("qorv/china5.txt"));
    EXPECT_TRUE(LoadInfo().empty());

    WriteList(kMonaco);
    layer.SetDataEngine(nullptr);
    EXPECT_EQ(0, layer.TraversOnlineGrids(record));
    EXPECT_TRUE(LoadInfo().empty());
}
