// The heat-map layer in frames of the drawharness view, over a data engine
// of the test that answers the tiles it holds: the passes (at most five sets
// each, the rest continued), the pool limit, the level floor, tiles placed
// and scaled for the status, default-image copies over tiles without heat
// map, the wrap across the date line, and the engine's hand-over of the
// default image.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/hotmap/HeatmapLayer.h"
#include "support/drawharness/drawharness.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using drawharness::View;
using _tavmo_vi::ImagePixelFormat;
using _tavmo_vi::VImage;

namespace {

constexpr uint32_t kHeatRed = 0xFF0000FFu;
constexpr int kTileUnits12 = 256 << 6;  // a 256-px tile of data level 12

std::shared_ptr<VImage> Solid(unsigned w, unsigned h, const std::vector<uint32_t>& quadrants) {
    auto image = std::make_shared<VImage>();
    image->SetImageInfo(ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    unsigned char* p = image->GetPixels();
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // Rows run from the image's top; quadrants: top-left, top-right,
            // bottom-left, bottom-right (one colour fills all).
            const size_t q = quadrants.size() == 4 ? (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0) : 0;
            const uint32_t c = quadrants[q];
            unsigned char* px = p + 4 * (y * w + x);
            px[0] = c >> 24, px[1] = c >> 16, px[2] = c >> 8, px[3] = c;
        }
    image->SetPremultipliedAlpha(true);
    return image;
}

CZVDBID HeatTile(int left, int bottom, int units, int dataLevel, int kind = CHeatmapLayer::kQueryType) {
    CZVDBID id;
    id.m_nIdKind = kind;
    id.m_cDataLevel = static_cast<int8_t>(dataLevel);
    id.m_nCol = left / units;
    id.m_nRow = bottom / units;
    id.m_rcBound = CVRect(left, bottom + units, left + units, bottom);
    return id;
}

// The data engine of the test: the view's ids are the tiles it was given;
// a tile answers once it is ready.
class HeatFacade : public IVMapDataengineInterface {
public:
    VHRESULT QueryInterface(const CVString&, void**) override { return _tavmo_vi::V_E_NOTIMPL; }
    int Release() override { return 1; }
    int AddRef() override { return 1; }
    int GetIDSet(EZVDEQueryType type, unsigned short level, tagQuadrangle*, CVArray<CZVDBID>& ids, int request,
                 CVBundle*, unsigned int, CVRect*) override {
        if (type != CHeatmapLayer::kQueryType) return 0;
        ++asks;
        lastLevel = level;
        lastRequest = request;
        for (const Tile& t : tiles) ids.Add(t.id);
        return 1;
    }
    CZVDBEntiySet* GetBacks(EZVDEQueryType type, CZVDBID* ids, int count, CVBundle*) override {
        if (type != CHeatmapLayer::kQueryType || count != 1) return nullptr;
        ++backs;
        set.Release();
        for (const Tile& t : tiles) {
            if (!(t.id == ids[0]) || !t.ready) continue;
            CZVDBEntiy* entity = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
            CZVDBID id = t.id;
            entity->SetID(id);
            entity->m_bNoData = t.empty;
            if (t.image) {
                std::shared_ptr<CZVDBGeoObj> object(new CZVDBGeoImage());
                static_cast<CZVDBGeoImage*>(object.get())->SetImage(t.image);
                CZVDBGeoLayer* layer = _tavmo_vi::VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
                layer->m_nType = ZVDB_LAYER_IMAGE;
                layer->Add(ZVDB_OBJ_IMAGE, 0, object);
                entity->Add(layer);
            }
            set.Add(entity);
            return &set;
        }
        return nullptr;
    }
    int OnCommand(EZVDBAction action, void* in, void**) override {
        if (action == CHeatmapLayer::kDefaultImageCommand && in) defaults.push_back(static_cast<tagZVDEImageArg*>(in)->length);
        return 1;
    }

    struct Tile {
        CZVDBID id;
        std::shared_ptr<VImage> image;
        bool ready = true;
        int empty = 0;
    };
    std::vector<Tile> tiles;
    CZVDBEntiySet set;
    int asks = 0, backs = 0, lastLevel = -1, lastRequest = -1;
    std::vector<int> defaults;
};

// Live blocks made by the layer, its containers and this test (the view's
// own blocks come and go meanwhile).
long HeatLayerBlocks() {
    long n = 0;
    for (const char* file : {"hotmap/HeatmapLayer.cpp", "drawobj/GridDrawLayerMan.cpp", "hotmap/layer/heatmap_frame_test.cpp"})
        n += _tavmo_vi::CVMem::LiveBlocksFrom(file);
    return n;
}

// Draws its target inside the view's frames.
class HeatForwarder : public CLayerDefaults {
public:
    void Draw(CMapStatus& status, DRAW_TYPE type) override {
        if (CBaseLayer* t = target.load()) t->Draw(status, type);
    }
    std::atomic<CBaseLayer*> target{nullptr};
};

class HeatmapFrames : public ::testing::Test {
protected:
    static HeatForwarder* Fw() {
        static HeatForwarder* f = [] {
            View* v = View::Get();
            if (!v) return static_cast<HeatForwarder*>(nullptr);
            auto* layer = _tavmo_vi::VNew<HeatForwarder>(1, __FILE__, __LINE__);
            layer->AddRef();
            layer->SetMapControl(v->control);
            v->control->AddLayerReq(layer, CVString(""), 0);
            v->control->AddLayerDraw(layer, 0, CVString(""), 0);
            return layer;
        }();
        return f;
    }
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        ASSERT_NE(Fw(), nullptr);
        void* out = nullptr;
        ASSERT_EQ(IVHeatmapFactory::CreateInstance(CVString(CHeatmapLayer::kInterfaceId), &out), 0);
        layer = static_cast<CHeatmapLayer*>(static_cast<CBaseLayer*>(out));
        layer->SetRenderEngine(view->control->GetRenderEngine());
        layer->SetRenderers(view->control->GetTextRenderer(), view->control->GetTextureRenderer());
        layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&facade));
    }
    void TearDown() override {
        if (!view) return;
        Fw()->target.store(nullptr);
        if (layer) layer->Release();
        EXPECT_TRUE(view->Drain());
    }
    CMapStatus Look(double x, double y, float level) {
        CMapStatus s = view->control->GetMapStatus(1);
        s.centerX = x;
        s.centerY = y;
        s.level = level;
        s.overlooking = 0;
        s.rotation = 0;
        view->control->SetMapStatus(s, 0, 0, 0);
        return view->control->GetMapStatus(1);
    }
    // A full pass for the status (as after a view change), then the frame.
    void ReqAndDraw(CMapStatus s) {
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        ASSERT_EQ(layer->Req(s), 1);
        Fw()->target.store(layer);
        view->control->Draw();
        view->surface.FinishFrame();
    }

    View* view = nullptr;
    CHeatmapLayer* layer = nullptr;
    HeatFacade facade;
};

}  // namespace

TEST_F(HeatmapFrames, ATileOfTheLevelBelowCoversTwiceItsTextureAtItsPlace) {
    const int left = 1 << 22, bottom = 1 << 22;
    facade.tiles.push_back({HeatTile(left, bottom, kTileUnits12, 12), Solid(256, 256, {kHeatRed})});
    // The tile's centre in the view's centre: it covers [256, 768) both ways.
    ReqAndDraw(Look(left + kTileUnits12 / 2, bottom + kTileUnits12 / 2, 13.0f));
    EXPECT_EQ(facade.lastLevel, 13);
    EXPECT_EQ(facade.lastRequest, 1);
    drawharness::Frame f(view->surface);
    for (int x : {260, 512, 763})
        for (int y : {260, 512, 763}) EXPECT_EQ(f.Local(x, y), kHeatRed) << x << "," << y;
    for (int x : {250, 774})
        for (int y : {250, 512, 774}) EXPECT_NE(f.Local(x, y), kHeatRed) << x << "," << y;
    for (int y : {250, 774}) EXPECT_NE(f.Local(512, y), kHeatRed) << y;
}

TEST_F(HeatmapFrames, ATileWithoutHeatMapShowsItsDefaultImageFourByFour) {
    const uint32_t q[4] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu};
    const int left = 1 << 22, bottom = 1 << 22;
    facade.tiles.push_back({HeatTile(left, bottom, kTileUnits12, 12, CHeatmapLayer::kNoHeatKind),
                            Solid(256, 256, {q[0], q[1], q[2], q[3]})});
    // Level 14: the tile is 1024 px, each of the 4 x 4 copies 256 px.
    ReqAndDraw(Look(left + kTileUnits12 / 2, bottom + kTileUnits12 / 2, 14.0f));
    drawharness::Frame f(view->surface);
    for (int cx = 0; cx < 4; ++cx)
        for (int cy = 0; cy < 4; ++cy) {
            const int x0 = cx * 256, y0 = cy * 256;  // a copy's top-left pixel (rows from the top)
            EXPECT_EQ(f.At(x0 + 64, y0 + 64), q[0]) << cx << "," << cy;
            EXPECT_EQ(f.At(x0 + 192, y0 + 64), q[1]) << cx << "," << cy;
            EXPECT_EQ(f.At(x0 + 64, y0 + 192), q[2]) << cx << "," << cy;
            EXPECT_EQ(f.At(x0 + 192, y0 + 192), q[3]) << cx << "," << cy;
        }
}

TEST_F(HeatmapFrames, ATileWestOfTheDateLineIsDrawnShiftedEast) {
    const int left = -15000000 - kTileUnits12 / 2, bottom = 0;
    facade.tiles.push_back({HeatTile(left, bottom, kTileUnits12, 12), Solid(256, 256, {kHeatRed})});
    ReqAndDraw(Look(left + CHeatmapLayer::kWorldWidth + kTileUnits12 / 2, bottom + kTileUnits12 / 2, 13.0f));
    drawharness::Frame f(view->surface);
    EXPECT_EQ(f.Local(512, 512), kHeatRed);
}

TEST_F(HeatmapFrames, PassesBuildFiveSetsAndContinueWithTheRest) {
    const int left = 1 << 22, bottom = 1 << 22;
    for (int i = 0; i < 12; ++i)
        facade.tiles.push_back({HeatTile(left + i * kTileUnits12, bottom, kTileUnits12, 12), Solid(4, 4, {kHeatRed})});
    CMapStatus s = Look(left, bottom, 13.0f);
    ReqAndDraw(s);
    EXPECT_EQ(layer->BuiltContainers(), 5);
    EXPECT_EQ(layer->PoolLimit(), 40u) << "twice 12, at least 40";
    // The continued passes (code 0 with ids pending).
    for (int want : {10, 12}) {
        view->Drain();
        layer->SetNeedLoadState(CBaseLayer::LOAD_NONE);
        int made = layer->Req(s);
        Fw()->target.store(layer);
        view->control->Draw();
        // After the swap the shown buffer lists what is still pending.
        if (!made) made = layer->Req(s);
        EXPECT_EQ(layer->BuiltContainers(), want);
    }
    // Nothing left pending: no further pass.
    view->control->Draw();
    layer->SetNeedLoadState(CBaseLayer::LOAD_NONE);
    EXPECT_EQ(layer->Req(s), 0);

    // 30 tiles set the limit to 60.
    facade.tiles.clear();
    for (int i = 0; i < 30; ++i) facade.tiles.push_back({HeatTile(left + i * kTileUnits12, bottom, kTileUnits12, 12), nullptr});
    ReqAndDraw(s);
    EXPECT_EQ(layer->PoolLimit(), 60u);
}

TEST_F(HeatmapFrames, BelowLevelElevenNothingIsAskedOrDrawn) {
    const int left = 1 << 22, bottom = 1 << 22;
    facade.tiles.push_back({HeatTile(left, bottom, kTileUnits12, 12), Solid(256, 256, {kHeatRed})});
    ReqAndDraw(Look(left + kTileUnits12 / 2, bottom + kTileUnits12 / 2, 13.0f));
    CMapStatus low = Look(left + kTileUnits12 / 2, bottom + kTileUnits12 / 2, 10.9f);
    const int asks = facade.asks;
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    EXPECT_EQ(layer->Req(low), 0);
    EXPECT_EQ(facade.asks, asks);
    Fw()->target.store(layer);
    view->control->Draw();
    view->surface.FinishFrame();
    drawharness::Frame f(view->surface);
    EXPECT_NE(f.Local(512, 512), kHeatRed);
    ReqAndDraw(Look(left + kTileUnits12 / 2, bottom + kTileUnits12 / 2, 11.0f));
    EXPECT_EQ(facade.asks, asks + 1);
}

TEST_F(HeatmapFrames, EmptyTilesArePooledNeverDrawnAndClearLayerFreesThePool) {
    const long before = HeatLayerBlocks();
    const int left = 1 << 22, bottom = 1 << 22;
    HeatFacade::Tile empty{HeatTile(left, bottom, kTileUnits12, 12), Solid(256, 256, {kHeatRed})};
    empty.empty = 1;
    facade.tiles.push_back(empty);
    HeatFacade::Tile late{HeatTile(left + kTileUnits12, bottom, kTileUnits12, 12), Solid(8, 8, {kHeatRed})};
    late.ready = false;
    facade.tiles.push_back(late);
    ReqAndDraw(Look(left + kTileUnits12 / 2, bottom + kTileUnits12 / 2, 13.0f));
    EXPECT_EQ(layer->Pool().GetSize(), 1);
    drawharness::Frame f(view->surface);
    EXPECT_NE(f.Local(512, 512), kHeatRed) << "an empty tile is not drawn";
    // The late tile stays pending: a still view asks it again.
    facade.tiles[1].ready = true;
    layer->SetNeedLoadState(CBaseLayer::LOAD_NONE);
    CMapStatus s = view->control->GetMapStatus(1);
    EXPECT_EQ(layer->Req(s), 1);
    EXPECT_EQ(layer->Pool().GetSize(), 2);
    layer->ClearLayer();
    EXPECT_EQ(layer->Pool().GetSize(), 0);
    facade.set.Release();
    facade.tiles.clear();
    EXPECT_EQ(HeatLayerBlocks(), before);
}
