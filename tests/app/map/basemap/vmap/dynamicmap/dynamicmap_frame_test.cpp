// The dynamic map in frames: geometry draw objects and their settings, the
// buildings handed to the tile layer, the mark pass (level gate, focus
// last with its enlarge animation), GIF frame stepping and the usage
// statistics of shown marks.
#include <string>
#include <vector>

#include "app/base/logstatistics/VLogInterface.h"
#include "app/map/basemap/drawobj/BorderDrawObj.h"
#include "app/map/basemap/drawobj/HouseDrawObj.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "../../../../../../bench/support/counting_render.h"
#include "dynamicmap_layer_fixture.h"
#include "support/vitest/gif.h"
#include "vi/com/render/texture_renderer.h"

namespace dmlayer {
namespace {

// A geometry layer of type holding one object of objType.
CZVDBGeoLayer* GeoLayer(int type, EZVDBGeoObjType objType, std::shared_ptr<CZVDBGeoObj> obj, uint32_t order = 5) {
    CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
    layer->m_nType = type;
    layer->m_nDrawOrder = order;
    layer->Add(objType, 0, obj);
    return layer;
}

CZVDBGeoLayer* Area(int border) {
    auto area = std::make_shared<CZVDBGeoBLocalRegino2D>();
    area->m_dOriginX = 10;
    area->m_dOriginY = 20;
    area->m_nBorder = border;
    return GeoLayer(7, ZVDB_OBJ_REGION, area);
}

CZVDBGeoLayer* House() { return GeoLayer(8, ZVDB_OBJ_REGION3D, std::make_shared<CZVDBGeoHuse3D>()); }
CZVDBGeoLayer* Line(int type = 4) { return GeoLayer(type, ZVDB_OBJ_ARC, std::make_shared<CZVDBGeoBLocalArc>()); }

void AddBlock(CDynamicDataManager& m, const char* name, std::vector<CZVDBGeoLayer*> layers) {
    CDMapGeoLayerArray* arr = VNEW(CDMapGeoLayerArray);
    for (CZVDBGeoLayer* l : layers) arr->Add(l);
    m.SetBlockGeoLayers(CVString(name), arr);
}

// The group keys of the built objects, sorted.
std::vector<int> Keys(const CDynamicBaseMapData& d) {
    std::vector<int> keys;
    for (int i = 0; i < d.m_arrDrawObj.GetSize(); ++i) keys.push_back(d.m_arrDrawObj[i]->m_nGroupKey);
    std::sort(keys.begin(), keys.end());
    return keys;
}

class DMapGeometry : public ::testing::Test {
protected:
    void SetUp() override { data.Init(nullptr, &store); }
    CDynamicDataManager store;
    CDynamicBaseMapData data;
    CMapStatus status;
};

TEST_F(DMapGeometry, KeySelectsUnnamedGeometryAndTheNamedBlocks) {
    store.m_arrGeoLayers.Add(Area(1));
    AddBlock(store, "b1", {Line()});
    AddBlock(store, "b2", {House()});
    struct Case {
        const char* key;
        std::vector<int> keys;
    } cases[] = {
        {"", {4, 7, 7, 8}},
        {"none", {7, 7}},
        {"b1", {4, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        data.CalculateGeoObj(CVString(c.key), status, 1);
        EXPECT_EQ(Keys(data), c.keys);
    }
    data.Release();
    EXPECT_EQ(data.m_arrDrawObj.GetSize(), 0);
}

TEST_F(DMapGeometry, SettingsOfEachObjectAndScene) {
    for (int scene : {0, 5}) {
        SCOPED_TRACE(scene);
        store.Release();
        store.m_nScene = scene;
        store.m_arrGeoLayers.Add(Area(1));
        store.m_arrGeoLayers.Add(House());
        store.m_arrGeoLayers.Add(Line());
        data.CalculateGeoObj(CVString(), status, scene == 0 ? 1 : 0);
        ASSERT_EQ(data.m_arrDrawObj.GetSize(), 4);
        const int last = scene == 5 ? 1 : 0;
        auto* surface = dynamic_cast<CSurfaceDrawObj*>(data.m_arrDrawObj[0]);
        auto* border = dynamic_cast<CBorderDrawObj*>(data.m_arrDrawObj[1]);
        auto* house = dynamic_cast<CHouseDrawObj*>(data.m_arrDrawObj[2]);
        auto* line = dynamic_cast<CLineDrawObj*>(data.m_arrDrawObj[3]);
        ASSERT_TRUE(surface && border && house && line);
        EXPECT_EQ(surface->m_bDepthTest, scene == 5 ? 0 : 1);
        EXPECT_FLOAT_EQ(surface->m_fOrder, 5.0f);
        EXPECT_EQ(surface->m_ptOrigin.x, 10.0);
        EXPECT_EQ(border->m_bDepthTest, 0);
        EXPECT_EQ(border->m_bSplit, 0);
        EXPECT_FLOAT_EQ(border->m_fOrder, 0.0f);
        EXPECT_EQ(house->m_nAnimMode, scene == 0 ? 9 : 0);
        EXPECT_EQ(house->m_bSkipTileEdges, 0);
        EXPECT_EQ(house->m_bNoDepthPass, 1);
        EXPECT_FLOAT_EQ(house->m_fOrder, CDynamicBaseMapData::kHouseOrder);
        EXPECT_EQ(line->m_bNoDepthWrite, 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(data.m_arrDrawObj[i]->m_nUserFlag, last) << i;
    }
}

TEST_F(DMapGeometry, NoBorderWhenTheAreaAsksNoneAndNothingForAMismatchedObject) {
    store.m_arrGeoLayers.Add(Area(0));
    store.m_arrGeoLayers.Add(Line(7));
    store.m_arrGeoLayers.Add(nullptr);
    data.CalculateGeoObj(CVString(), status, 1);
    EXPECT_EQ(Keys(data), std::vector<int>{7});
}

// Records the usage-log entries.
class LogProbe : public IVLogInterface {
public:
    int AddLog(_ELogType type, _ELogLevel level, long long, const CVString& net, const CVString& action,
               const CVBundle* params, int offline) override {
        const CVString* list = params ? params->GetString(CVString("uidlist")) : nullptr;
        entries.push_back(std::to_string(type) + "/" + std::to_string(level) + "/" + U8(net) + "/" + U8(action) + "/" +
                          (list ? U8(*list) : std::string("-")) + "/" + std::to_string(offline));
        return 1;
    }
    std::vector<std::string> entries;
};

class DMapFrame : public DynamicLayerTest {
protected:
    sDMapPoiMarkData* Shown(double x, const char* uid, bool flag18 = false) {
        Icon(7);
        sDMapPoiMarkData* m = Mark(x, 0, 7, uid);
        m->m_bFlag18 = flag18 ? 1 : 0;
        return m;
    }
    // A focused mark laid out and drawn once; null when not laid out.
    CPoiMarkObj* Focused(bool enlarge) {
        Icon(CDynamicMapData::g_FocusIconStyleID);
        Shown(0, "f")->m_bFlag20High = enlarge ? 1 : 0;
        CVBundle focus;
        focus.SetString(CVString("uid"), CVString("f"));
        layer->SetFocus(0, 0, focus);
        Cycle();
        return Obj("f");
    }
    int Count(unsigned message, unsigned arg) {
        std::lock_guard<std::mutex> g(ctl.lock);
        return static_cast<int>(std::count(ctl.updates.begin(), ctl.updates.end(), std::make_pair(message, arg)));
    }
};

TEST_F(DMapFrame, BuildingsGoToTheTileLayerOnlyAndClearLayerEmptiesTheGeometry) {
    layer->Manager().m_arrGeoLayers.Add(Area(1));
    layer->Manager().m_arrGeoLayers.Add(House());
    Cycle();
    layer->Draw(status, DRAW_TYPE(1));
    CVArray<CDrawObj*, CDrawObj*> objs;
    layer->GetDrawObjs(objs, status, DRAW_TYPE(0));
    ASSERT_EQ(objs.GetSize(), 1);
    EXPECT_EQ(objs[0]->m_nGroupKey, 8);
    layer->ClearLayer();
    EXPECT_EQ(Count(65289, 11), 1);
    objs.RemoveAll();
    layer->GetDrawObjs(objs, status, DRAW_TYPE(0));
    EXPECT_EQ(objs.GetSize(), 0);
}

TEST_F(DMapFrame, FocusIsDrawnWithItsStyleAndEnlargesOver200Ms) {
    CPoiMarkObj* mark = Focused(true);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->styleId, static_cast<int>(CDynamicMapData::g_FocusIconStyleID));
    const struct {
        long long advance;
        float scale;
        bool animating;
    } steps[] = {{0, 1.0f, true}, {100, 1.15f, true}, {100, 1.3f, true}, {1, 1.3f, false}};
    // The frame of Focused() was the first step (0 ms).
    int before = Count(39, 102);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        _tavmo_vi::CVTestClock::Advance(steps[i].advance);
        if (i > 0) {
            layer->Draw(status, DRAW_TYPE(0));
            EXPECT_EQ(Count(39, 102), ++before);
        }
        EXPECT_NEAR(mark->iconScale, steps[i].scale, 1e-5f);
        EXPECT_EQ(layer->FocusScaleAnimating(), steps[i].animating);
    }
    mark->iconScale = 0.5f;
    CVBundle focus;
    focus.SetString(CVString("uid"), CVString("f"));
    layer->SetFocus(0, 0, focus);
    layer->Draw(status, DRAW_TYPE(0));
    EXPECT_EQ(mark->iconScale, 0.5f);  // the same uid restarts nothing
}

TEST_F(DMapFrame, MarksLaidOutAtSixteenAreNotDrawnBelowFourteen) {
    status.level = 16.0f;
    CPoiMarkObj* mark = Focused(false);
    ASSERT_NE(mark, nullptr);
    const struct {
        float level;
        bool drawn;
    } cases[] = {{13.5f, false}, {14.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        mark->styleId = 1;
        CMapStatus at = status;
        at.level = c.level;
        layer->Draw(at, DRAW_TYPE(0));
        EXPECT_EQ(mark->styleId != 1, c.drawn);
    }
}

// An indoor mark layer counting the heights it is asked for.
class CountingHeights : public IVBasemapPoiIndoorLayerInterface {
public:
    float GetPOIHeight(float, CVString&, _VDPoint&) override {
        ++asked;
        return 2.0f;
    }
    int asked = 0;
};

TEST_F(DMapFrame, APassAsksTheControllerForTheIndoorLayerOnceForAllMarks) {
    // Drawn on the counting engine, whose textures are valid once filled.
    auto counting = std::make_shared<benchsupport::CountingEngine>();
    counting->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 1024, 768, 0.0f, 0.0f, 1.0f, false);
    layer->SetRenderEngine(counting);
    auto textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    textures->Init(counting);
    layer->SetRenderers(nullptr, textures);
    CountingHeights heights;
    ctl.tagged["poiindoormarklayer"] = &heights;
    for (int i = 0; i < 5; ++i) Shown(-400 + 200 * i, ("b" + std::to_string(i)).c_str());
    Cycle();
    ASSERT_EQ(layer->Buffer(0)->m_mapMarkObj.size(), 5u);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        const int before = ctl.Lookups("poiindoormarklayer");
        heights.asked = 0;
        counting->counts.Clear();
        layer->Draw(status, DRAW_TYPE(0));
        EXPECT_EQ(counting->counts.draws, 5);
        EXPECT_EQ(heights.asked, 5);  // every mark of a building still asks its height
        EXPECT_EQ(ctl.Lookups("poiindoormarklayer") - before, 1);
    }
    ctl.tagged.clear();
}

// A texture remembering the first pixel of every region replaced.
class RecordingTexture : public _tavmo_vi::RenderTexture {
public:
    RecordingTexture() : RenderTexture(_tavmo_vi::TextureDescriptor()) {}
    void setTextureData(const unsigned char*) override {}
    void setTextureMipmapData(const unsigned char*) override {}
    void replaceRegion(const _tavmo_vi::Render_Region& r, const unsigned char* pixels, unsigned) override {
        regions.push_back({r.width, static_cast<unsigned>(r.height)});
        firstPixels.push_back({pixels[0], pixels[1], pixels[2]});
    }
    std::vector<std::vector<unsigned>> regions;
    std::vector<std::vector<int>> firstPixels;
};

TEST_F(DMapFrame, GifPlaysOnceHoldsItsLastFrameAndRestarts) {
    auto gif = vitest::ThreeFrameGif("dmap_frame");
    ASSERT_TRUE(gif);
    CPoiMarkObj mark(nullptr);
    mark.isGif = true;
    mark.gifLoader = gif;
    mark.level = 18;
    auto texture = std::make_shared<RecordingTexture>();
    ImageTextrueRes res;
    res.width = res.height = res.textureWidth = res.textureHeight = 8;
    res.texture = texture;
    mark.iconRes = &res;
    struct Step {
        long long advance;
        bool advanced;
        bool animating;
        int frame;
    };
    const Step play[] = {{0, true, true, 0},    {50, false, true, 0},   {50, true, true, 1},
                         {100, true, false, 2}, {100, false, false, 2}, {1000, false, false, 2}};
    auto run = [&](const Step* steps, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            _tavmo_vi::CVTestClock::Advance(steps[i].advance);
            bool advance = false, animating = false;
            int frame = -1;
            layer->ProcessGIFFrameContext(&mark, advance, animating, frame);
            EXPECT_EQ(advance, steps[i].advanced);
            EXPECT_EQ(animating, steps[i].animating);
            EXPECT_EQ(frame, steps[i].frame);
            layer->UpdateGIFFrame(&mark, advance, animating, frame);
        }
    };
    run(play, 6);
    // Frames 0, 1, 2 (red, green, blue) written in place, the last kept.
    const std::vector<std::vector<int>> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    EXPECT_EQ(texture->firstPixels, colours);
    EXPECT_EQ(texture->regions, (std::vector<std::vector<unsigned>>(3, {8u, 8u})));
    // A one-frame step after OnBackGround's next frame: the context is new.
    layer->OnBackGround();
    Cycle();
    EXPECT_EQ(layer->GifContextCount(), 0u);
    run(play, 1);
    ASSERT_EQ(texture->firstPixels.size(), 4u);
    EXPECT_EQ(texture->firstPixels[3], colours[0]);
    // A level change drops the context on the next frame.
    status.level = 17.0f;
    layer->Draw(status, DRAW_TYPE(0));
    EXPECT_EQ(layer->GifContextCount(), 0u);
}

// The counting engine's textures, remembering the first pixel of every
// region replaced.
class GifFrameEngine : public benchsupport::CountingEngine {
public:
    class Texture : public benchsupport::MemoryTexture {
    public:
        explicit Texture(const _tavmo_vi::TextureDescriptor& d) : MemoryTexture(d) {}
        void replaceRegion(const _tavmo_vi::Render_Region& r, const unsigned char* pixels, unsigned level) override {
            firstPixels.push_back({pixels[0], pixels[1], pixels[2]});
            MemoryTexture::replaceRegion(r, pixels, level);
        }
        std::vector<std::vector<int>> firstPixels;
    };
    std::shared_ptr<_tavmo_vi::RenderTexture> createTextureWithDescriptor(
        const _tavmo_vi::TextureDescriptor& d) override {
        return std::make_shared<Texture>(d);
    }
};

TEST_F(DMapFrame, AGifMarkOfThePassRestartsInPlaceAfterOnBackGround) {
    auto gif = vitest::ThreeFrameGif("dmap_pass");
    ASSERT_TRUE(gif);
    auto gl = std::make_shared<GifFrameEngine>();
    gl->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 1024, 768, 0.0f, 0.0f, 1.0f, false);
    layer->SetRenderEngine(gl);
    auto textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    textures->Init(gl);
    layer->SetRenderers(nullptr, textures);
    Mark(0, 0, 7, "g");
    Icon(7, 8, 8);
    Cycle();
    CPoiMarkObj* mark = Obj("g");
    ASSERT_TRUE(mark && mark->iconRes && mark->iconRes->texture);
    auto* texture = dynamic_cast<GifFrameEngine::Texture*>(mark->iconRes->texture.get());
    ASSERT_NE(texture, nullptr);
    texture->firstPixels.clear();  // the icon's own upload
    mark->isGif = true;
    mark->gifLoader = gif;
    const std::vector<int> red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
    // Frames 0, 1, 2 at 0, 100, 200 ms, none after; OnBackGround restarts at
    // frame 0 with the mark's context kept.
    struct Step {
        long long advance;
        bool background;
        std::vector<std::vector<int>> written;
    } steps[] = {{0, false, {red}},   {100, false, {red, green}},          {100, false, {red, green, blue}},
                 {100, false, {red, green, blue}},                         {0, true, {red, green, blue, red}},
                 {100, false, {red, green, blue, red, green}}};
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        _tavmo_vi::CVTestClock::Advance(steps[i].advance);
        if (steps[i].background) layer->OnBackGround();
        layer->Draw(status, DRAW_TYPE(0));
        EXPECT_EQ(texture->firstPixels, steps[i].written);
        EXPECT_EQ(layer->GifContextCount(), 1u);
    }
}

TEST_F(DMapFrame, ShownFlaggedMarksAreReportedOnce) {
    LogProbe log;
    layer->SetLogStatistics(&log);
    Shown(0, "u1", true);
    Shown(200, "u2", true);
    Shown(-200, "plain");
    for (int i = 0; i < 3; ++i) Cycle();
    EXPECT_EQ(log.entries, std::vector<std::string>{"1200/2/1/mymap_dispaly_poi/u1,u2/0"});
    Shown(300, "u3", true);
    for (int i = 0; i < 3; ++i) Cycle();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"1200/2/1/mymap_dispaly_poi/u1,u2/0",
                                                     "1200/2/1/mymap_dispaly_poi/u3/0"}));
    layer->SetLogStatistics(nullptr);
    Shown(-300, "u4", true);
    Cycle();
    EXPECT_NE(Obj("u4"), nullptr);
}

}  // namespace
}  // namespace dmlayer
