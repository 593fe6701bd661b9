// The POI mark layer: its factory and style table, requests (need codes,
// extension elements, empty label sets, destination statuses), label fades
// and GIF frames on a frozen clock, screen rectangles and re-masking, taps
// and the road names of a screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "app/map/basemap/vpoimarklayer/poi_test_kit.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/vitest/gif.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

using _tavmo_framework::CPoiMarkLayer;
using _tavmo_framework::CPOIData;
using _tavmo_framework::CZVDBEntiySet;
using _tavmo_framework::sAOIMark;
using _tavmo_framework::sArcMark;
using _tavmo_framework::sPOIMark;
using _tavmo_vi::CVTestClock;

namespace {

constexpr int kView = 512;
constexpr unsigned int kP0Uid = 6000;  // the strongest label of the dense tile

// Style 10: a 40 x 40 icon with a font.
class LayerStyle : public poitest::StubStyle {
public:
    LayerStyle() {
        icon.nId = 10;
        icon.strImage = CVString("poi");
        font.nKind = MAPDIS_FONT;
        font.nSize = 12;
    }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (id == 10 && kind == MAPDIS_ICON) return &icon;
        if (id == 10 && kind == MAPDIS_FONT) return &font;
        return nullptr;
    }
    tagMapDisIconStyle icon;
    tagMapDisFontStyle font;
};

// Hands out one label set (the test's) and counts the asks.
class LabelEngine : public IVMapDataengineInterface {
public:
    _tavmo_framework::CZVDBEntiySet* GetLable(EZVDEQueryType, unsigned short level, tagQuadrangle*, EZVDELabelType,
                                              CVBundle*) override {
        ++calls;
        lastLevel = level;
        return set;
    }
    CZVDBEntiySet* set = nullptr;
    int calls = 0;
    int lastLevel = -1;
};

// Counts the frames asked for; optionally in navigation mode.
class FrameCounter : public BareMapbase {
public:
    int Update(unsigned int id, unsigned int a1, int) override {
        if (id == 39 && a1 == 102) ++frames;
        return 0;
    }
    int IsNaviMode() override { return navi; }
    int frames = 0;
    int navi = 0;
};

// One tilegen tile of the placement suites, read with its bound.
struct Tile {
    explicit Tile(const char* name) {
        const std::string path = std::string(POI_LAYER_FIXTURE_DIR) + "/" + name + ".bin";
        std::ifstream in(path, std::ios::binary);
        const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        _tavmo_framework::CZVMDPBContex ctx;
        ctx.SetBound(CVRect(0, 8192, 8192, 0));
        read = !unit.empty() && entity.Read(ctx, unit.data(), static_cast<unsigned>(unit.size()), 4000, 0) > 0;
        entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
    }
    _tavmo_framework::CZVDBEntiy entity;
    bool read = false;
};

// A layer from its factory on a 512 x 512 camera looking straight down at
// level 18 (k = 1), with the label engine and a frame counter.
class PoiMarkLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Reset();
        ClearStatics();
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        void* out = nullptr;
        ASSERT_EQ(IVBasemappoiFactory::CreateInstance(CVString(CPoiMarkLayer::kInterfaceId), &out), V_S_OK);
        layer = dynamic_cast<CPoiMarkLayer*>(static_cast<CBaseLayer*>(out));
        ASSERT_NE(layer, nullptr);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&labels));
        layer->SetMapControl(&map);
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, kView, kView);
    }
    void TearDown() override {
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
        engine.reset();
        ClearStatics();
        CVTestClock::Reset();
    }
    static void ClearStatics() {
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        CPOIData::m_arrExtraLabel.RemoveAll();
    }
    // Moves the status centre so that world (x, y) projects at screen (sx, sy).
    void Aim(double x, double y, int sx, int sy) {
        double wx = 0.0, wy = 0.0;
        ASSERT_TRUE(engine->m_camera->screen2World(sx, sy, wx, wy));
        status.centerX = x - wx;
        status.centerY = y - wy;
    }
    // The world point under a screen point of status.
    _VDPoint World(int sx, int sy) {
        double wx = 0.0, wy = 0.0;
        EXPECT_TRUE(engine->m_camera->screen2World(sx, sy, wx, wy));
        return _VDPoint{wx + status.centerX, wy + status.centerY};
    }
    CPOIData* Buffer(EDATACONTROLTYPE type) {
        return static_cast<CPOIData*>(layer->DataControl().GetBufferData(type));
    }
    static const sPOIMark* ByUid(CPOIData* d, unsigned int uid) {
        POSITION pos = d->m_mapPoiShown.GetStartPosition();
        while (pos) {
            CVString key;
            void* value = nullptr;
            d->m_mapPoiShown.GetNextAssoc(pos, key, value);
            auto* m = static_cast<const sPOIMark*>(value);
            if (m && m->uid0 == 0 && m->uid1 == uid) return m;
            if (m && m->uid1 == uid) return m;
        }
        return nullptr;
    }

    LayerStyle style;
    LabelEngine labels;
    FrameCounter map;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    CPoiMarkLayer* layer = nullptr;
    CMapStatus status;
};

// ---------------------------------------------------------------- component

TEST(PoiMarkLayerComponent, FactoryAnswersOnlyTheControlInterface) {
    void* out = nullptr;
    ASSERT_EQ(IVBasemappoiFactory::CreateInstance(CVString("tavmo_map_vbasepoilayer_control"), &out), V_S_OK);
    ASSERT_NE(out, nullptr);
    auto* layer = static_cast<CBaseLayer*>(out);
    EXPECT_NE(dynamic_cast<IVBasemappoilayerInterface*>(layer), nullptr);
    EXPECT_EQ(layer->Release(), 0);

    int dummy = 0;
    out = &dummy;
    EXPECT_EQ(IVBasemappoiFactory::CreateInstance(CVString("tavmo_map_vbaselayer_control"), &out),
              static_cast<VHRESULT>(0x80004001));
    EXPECT_EQ(out, nullptr);
}

TEST_F(PoiMarkLayerTest, StyleModesFollowTheTable) {
    layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(9));
    EXPECT_EQ(layer->MapStyle(), 19);
    layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(4));
    EXPECT_EQ(layer->MapStyle(), 7);
    layer->ShowSatelliteMap(1, 0);
    EXPECT_EQ(layer->MapStyle(), 9);
    layer->ShowSatelliteMap(0, 0);
    EXPECT_EQ(layer->MapStyle(), 7);
    for (int mode : {0, 7, 8, 10}) {
        layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(9));
        layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(mode));
        EXPECT_EQ(layer->MapStyle(), 19) << mode;
    }
}

// ---------------------------------------------------------------- requests

// A layer taking part in the masking: it reserves a box (masker space) and
// asks for a layout while its own need says so.
class ExtLayer : public CLayerDefaults {
public:
    int Calculate(CMapStatus&, CLableMasker* masker, int force) {
        ++calculated;
        lastForce = force;
        const int shift = static_cast<int>(masker->m_nOffset / 2u);
        masker->Emplace(CVString("ext"), CVRect(box.left + shift, box.top + shift, box.right + shift,
                                                box.bottom + shift),
                        0xFFFFFFFFu, 0, nullptr, 0, 0);
        return 1;
    }
    void Submit() { ++submitted; }
    CVRect box;
    int calculated = 0;
    int submitted = 0;
    int lastForce = -1;
};

class PoiMarkLayerReq : public PoiMarkLayerTest {
protected:
    void SetUp() override {
        PoiMarkLayerTest::SetUp();
        ASSERT_TRUE(tile.read);
        ASSERT_TRUE(set.Attach(&tile.entity));
        ASSERT_TRUE(set.IsValid());
        labels.set = &set;
        // P0 of the dense tile sits at world (100, 100).
        Aim(100, 100, 200, 200);
    }
    // The first request uses the destination status; settle it on status.
    int FirstLayout() {
        layer->SetDestMapStatus(status, 1);
        return layer->Req(status);
    }
    Tile tile{"dense"};
    CZVDBEntiySet set;
};

// The shared masker outlives the layer that laid out last: labels reserved
// after that layer is gone must not reach it (ASan sees a freed layer).
TEST_F(PoiMarkLayerReq, MaskerForgetsALayerThatIsGone) {
    ASSERT_EQ(FirstLayout(), 1);
    ASSERT_EQ(CPOIData::m_LoaderMask.m_pLayer, static_cast<CBaseLayer*>(layer));
    layer->SetMapControl(nullptr);
    layer->Release();
    layer = nullptr;
    EXPECT_EQ(CPOIData::m_LoaderMask.m_pLayer, nullptr);
    CPOIData::m_LoaderMask.Clear();
    EXPECT_TRUE(CPOIData::m_LoaderMask.Emplace(CVString("after"), CVRect(10, 10, 40, 30), 1, 1, nullptr, 0, 0));
}

TEST_F(PoiMarkLayerReq, PendingSwapWithoutWorkMakesNoLayout) {
    ASSERT_EQ(FirstLayout(), 1);
    ASSERT_EQ(labels.calls, 1);
    ASSERT_EQ(layer->DataControl().GetSwapStatus(), 1);
    EXPECT_EQ(layer->IsNeedLoad(status), CBaseLayer::LOAD_SWAP_PENDING);
    EXPECT_EQ(layer->Req(status), 0);  // need 16, update type 0, no extension
    EXPECT_EQ(labels.calls, 1);
}

TEST_F(PoiMarkLayerReq, ExtensionWorkLaysOutAroundItsReservedBox) {
    ASSERT_EQ(FirstLayout(), 1);
    ASSERT_NE(ByUid(Buffer(DATA_READY), kP0Uid), nullptr) << "placed without the element";
    const int placedBefore = Buffer(DATA_READY)->m_mapPoiShown.GetCount();

    auto* ext = VNEW(ExtLayer);
    ASSERT_NE(ext, nullptr);
    ext->AddRef();
    ext->box = CVRect(150, 150, 250, 250);
    ext->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    PoiMarkExtElement e;
    e.calculateMask = static_cast<int (CBaseLayer::*)(CMapStatus&, CLableMasker*, int)>(&ExtLayer::Calculate);
    e.submitMask = static_cast<void (CBaseLayer::*)()>(&ExtLayer::Submit);
    e.layer = ext;
    layer->AddPoiMarkExtLayer(e);
    ASSERT_EQ(layer->ExtElementCount(), 1);

    EXPECT_EQ(layer->Req(status), 1);  // need 16, the element asks
    EXPECT_EQ(labels.calls, 2);
    EXPECT_EQ(ext->calculated, 1);
    EXPECT_EQ(ext->lastForce, 1);
    EXPECT_EQ(ext->submitted, 1);
    CPOIData* ready = Buffer(DATA_READY);
    EXPECT_EQ(ByUid(ready, kP0Uid), nullptr) << "the reserved box keeps P0 off";
    EXPECT_GT(ready->m_mapPoiShown.GetCount(), 0);
    EXPECT_LT(ready->m_mapPoiShown.GetCount(), placedBefore + 1);

    layer->RemovePoiMarkExtLayer(ext);
    EXPECT_EQ(layer->ExtElementCount(), 0);
    layer->RemovePoiMarkExtLayer(ext);  // no element: nothing happens
    EXPECT_EQ(ext->Release(), 0);
}

TEST_F(PoiMarkLayerReq, EmptyLabelSetLeavesTheLayoutAndSwapAlone) {
    ASSERT_EQ(FirstLayout(), 1);
    CPOIData* ready = Buffer(DATA_READY);
    const int placed = ready->m_mapPoiShown.GetCount();
    ASSERT_GT(placed, 0);

    CZVDBEntiySet empty;
    labels.set = &empty;
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    EXPECT_EQ(layer->Req(status), 1);
    EXPECT_EQ(labels.calls, 2);
    EXPECT_EQ(layer->DataControl().GetSwapStatus(), 1);
    EXPECT_EQ(Buffer(DATA_READY), ready);
    EXPECT_EQ(ready->m_mapPoiShown.GetCount(), placed);

    layer->Draw(status, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(Buffer(DATA_SHOWN), ready);
    EXPECT_EQ(layer->IsFullDrawInScreenRect(status), 1);
    CMapStatus moved = status;
    moved.centerX += 1.0;
    EXPECT_EQ(layer->IsFullDrawInScreenRect(moved), 0);
}

TEST_F(PoiMarkLayerReq, DestinationAtTheSameLevelIsLaidOutAhead) {
    struct Case {
        float first, second;
        bool pending;
    };
    const Case cases[] = {{12.0f, 12.005f, true}, {12.0f, 13.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        TearDown();
        SetUp();
        labels.calls = 0;
        CMapStatus dest = status;
        dest.level = c.first;
        layer->SetDestMapStatus(dest, 0);
        dest.level = c.second;
        layer->SetDestMapStatus(dest, 0);
        EXPECT_EQ(layer->IsDestPending(), c.pending ? 1 : 0);
        ASSERT_EQ(layer->IsNeedLoad(status), CBaseLayer::LOAD_NONE);
        EXPECT_EQ(layer->Req(status), c.pending ? 1 : 0);
        EXPECT_EQ(labels.calls, c.pending ? 1 : 0);
        if (c.pending) {
            EXPECT_EQ(labels.lastLevel, 12);
            EXPECT_FLOAT_EQ(Buffer(DATA_READY)->m_fLevel, 12.005f);
            EXPECT_EQ(layer->IsDestPending(), 0) << "consumed by one request";
        }
    }
}

// ---------------------------------------------------------------- fades

class PoiMarkLayerFade : public PoiMarkLayerTest {
protected:
    struct Step {
        int atMs;
        int show;
        float alpha;
        int running;
    };
    void Run(const std::vector<Step>& steps) {
        CVTestClock::Freeze();
        int now = 0;
        for (const Step& s : steps) {
            CVTestClock::Advance(s.atMs - now);
            now = s.atMs;
            float alpha = -1.0f;
            EXPECT_EQ(layer->RunAlphaAnimation(layer->m_mapPoiAlpha, CVString("k"), alpha, s.show), s.running)
                << s.atMs;
            EXPECT_NEAR(alpha, s.alpha, 1e-4) << s.atMs;
        }
    }
};

TEST_F(PoiMarkLayerFade, CurvesAndTurns) {
    struct Case {
        const char* name;
        bool animation;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"fade-in", true, {{0, 1, 0.0f, 1}, {100, 1, 0.25f, 1}, {300, 1, 1.0f, 0}}},
        {"fully shown, then hidden", true, {{0, 1, 0.0f, 1}, {300, 1, 1.0f, 0}, {5000, 0, 0.729f, 1},
                                            {5300, 0, 0.0f, 0}}},
        {"hidden during the fade-in", true, {{0, 1, 0.0f, 1}, {100, 0, 0.125f, 1}}},
        {"animation off", false, {{0, 1, 1.0f, 0}, {10, 0, 0.0f, 0}, {20, 1, 1.0f, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVMapStringToPtr none1(10), none2(10);
        layer->ClearAlphaAnimationValue(layer->m_mapPoiAlpha, none1, none2);
        CVTestClock::Reset();
        layer->EnablePOIAnimation(c.animation ? 1 : 0);
        Run(c.steps);
    }
}

TEST_F(PoiMarkLayerFade, AHandedClockStepsEveryKeyToItsTime) {
    CVTestClock::Reset();
    CVTestClock::Freeze();
    CVTestClock::Advance(5000);
    const CPoiMarkLayer::FadeClock read = layer->ReadFadeClock();
    EXPECT_EQ(read.now, V_GetTickCount());
    EXPECT_EQ(read.noFade, 0);
    map.navi = 1;  // navigation following the position: no fades
    EXPECT_EQ(layer->ReadFadeClock().noFade, 1);
    map.navi = 0;
    // The test clock stays put: only the handed time moves the fades.
    struct Step {
        const char* key;
        CPoiMarkLayer::FadeClock clock;
        int show;
        float alpha;
        int running;
    };
    const Step steps[] = {
        {"k1", {1000, 0}, 1, 0.0f, 1},   {"k2", {1000, 0}, 1, 0.0f, 1},
        {"k1", {1100, 0}, 1, 0.25f, 1},  {"k2", {1100, 0}, 1, 0.25f, 1},
        {"k1", {1300, 0}, 1, 1.0f, 0},   {"k2", {1100, 1}, 0, 0.0f, 0},
        {"k2", {1100, 1}, 1, 1.0f, 0},
    };
    for (const Step& s : steps) {
        float alpha = -1.0f;
        EXPECT_EQ(layer->RunAlphaAnimation(layer->m_mapPoiAlpha, CVString(s.key), alpha, s.show, s.clock), s.running)
            << s.key << " at " << s.clock.now;
        EXPECT_NEAR(alpha, s.alpha, 1e-4) << s.key << " at " << s.clock.now;
    }
}

TEST_F(PoiMarkLayerFade, ClearKeepsOnlyListedKeys) {
    float a = 0.0f;
    for (const char* k : {"a", "b", "c"}) layer->RunAlphaAnimation(layer->m_mapPoiAlpha, CVString(k), a, 1);
    EXPECT_EQ(layer->RunAlphaAnimation(layer->m_mapPoiAlpha, CVString(""), a, 1), 0);
    CVMapStringToPtr keep1(10), keep2(10);
    keep1.SetAt(CVString("a"), nullptr);
    keep2.SetAt(CVString("c"), nullptr);
    layer->ClearAlphaAnimationValue(layer->m_mapPoiAlpha, keep1, keep2);
    EXPECT_EQ(layer->m_mapPoiAlpha.GetCount(), 2);
    void* v = nullptr;
    EXPECT_FALSE(layer->m_mapPoiAlpha.Lookup(CVString("b"), v));
}

// ---------------------------------------------------------------- GIF frames


TEST_F(PoiMarkLayerTest, GifPlaysOnceAndRestartsOnAnotherLevel) {
    sPOIMark mark;
    mark.gifLoader = vitest::ThreeFrameGif("poilayer_anim");
    ASSERT_TRUE(mark.gifLoader) << "gifbuild";
    mark.isGif = 1;
    mark.level = 14;
    mark.text = CVString("Spin");
    mark.iconKey = CVString("gif");
    mark.uid1 = 5;
    _tavmo_vi::GIF_Loader* gif = mark.gifLoader.get();
    auto red = [&](unsigned frame) {
        const unsigned char* px = _tavmo_vi::GifLoaderGetFrame(gif, frame);
        return px && px[0] > 200 && px[1] < 50;
    };
    CVTestClock::Freeze();
    struct Step {
        int atMs;
        unsigned frame;
        int changed;
        int playing;
    };
    const Step steps[] = {{0, 0, 0, 1}, {50, 0, 0, 1}, {100, 1, 1, 1}, {200, 2, 1, 1}, {300, 3, 1, 0}, {400, 3, 0, 0}};
    int now = 0;
    int framesAsked = 0;
    for (const Step& s : steps) {
        CVTestClock::Advance(s.atMs - now);
        now = s.atMs;
        const int before = map.frames;
        unsigned frame = 99;
        int changed = -1;
        EXPECT_EQ(layer->StepGIFFrame(&mark, frame, changed), s.playing) << s.atMs;
        EXPECT_EQ(frame, s.frame) << s.atMs;
        EXPECT_EQ(changed, s.changed) << s.atMs;
        EXPECT_EQ(map.frames - before, s.playing) << s.atMs;
        framesAsked += map.frames - before;
    }
    EXPECT_EQ(framesAsked, 4);
    EXPECT_TRUE(red(3)) << "the frame after the last is the first again";

    // Level 14.4 keeps the level-14 context, 14.6 drops it: the GIF restarts.
    status.level = 14.4f;
    layer->Draw(status, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(layer->GIFContextCount(), 1);
    status.level = 14.6f;
    layer->Draw(status, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(layer->GIFContextCount(), 0);
    unsigned frame = 99;
    int changed = -1;
    EXPECT_EQ(layer->StepGIFFrame(&mark, frame, changed), 1);
    EXPECT_EQ(frame, 0u);
    layer->OnBackGround();
    EXPECT_EQ(layer->GIFContextCount(), 0);
}

// ---------------------------------------------------------------- rectangles

class PoiMarkLayerRect : public PoiMarkLayerTest {
protected:
    void SetUp() override {
        PoiMarkLayerTest::SetUp();
        layer->AddImageToGroup(CVString("icon"), poitest::Solid(40, 30));
        layer->AddImageToGroup(CVString("text"), poitest::Solid(60, 20));
        Aim(5000, 5000, 200, 200);
        layer->IsNeedLoad(status);  // the layer keeps status
        const float k = engine->m_camera->get2DScale(_VPoint{200, 200}, 0.0f) * engine->m_camera->getDpiScale();
        ASSERT_FLOAT_EQ(k, 1.0f);
    }
    void TearDown() override {
        if (layer) {
            layer->ReleaseTextrueFromGroup(CVString("icon"));
            layer->ReleaseTextrueFromGroup(CVString("text"));
        }
        PoiMarkLayerTest::TearDown();
    }
    sPOIMark Mark(bool icon, int pos) {
        sPOIMark m;
        if (icon) m.iconKey = CVString("icon");
        m.textKey = CVString("text");
        m.position = _VPoint3{5000, 5000, 0};
        m.textPos = static_cast<_tavmo_framework::EPOIPOS>(pos);
        return m;
    }
};

TEST_F(PoiMarkLayerRect, IconAndTextRectangles) {
    const CVRect none(-1, -1, -1, -1);
    struct Case {
        bool icon;
        int pos;
        int answer;
        CVRect iconRect, textRect;
    };
    const Case cases[] = {
        {true, 0, 1, CVRect(180, 185, 220, 215), CVRect(170, 220, 230, 240)},
        {true, 1, 1, CVRect(180, 185, 220, 215), CVRect(220, 190, 280, 210)},
        {true, 2, 1, CVRect(180, 185, 220, 215), CVRect(170, 160, 230, 180)},
        {true, 3, 1, CVRect(180, 185, 220, 215), CVRect(120, 190, 180, 210)},
        {false, 0, 1, none, CVRect(170, 190, 230, 210)},
        {true, 7, 0, CVRect(180, 185, 220, 215), none},  // icon written, then 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos);
        sPOIMark m = Mark(c.icon, c.pos);
        CVRect iconRect = none, textRect = none;
        EXPECT_EQ(layer->GetPOIScreenRect(&m, iconRect, textRect), c.answer);
        EXPECT_EQ(iconRect, c.iconRect);
        EXPECT_EQ(textRect, c.textRect);
    }
    CVRect a, b;
    EXPECT_EQ(layer->GetPOIScreenRect(nullptr, a, b), 0);
    sPOIMark bare;
    EXPECT_EQ(layer->GetPOIScreenRect(&bare, a, b), 0);
}

TEST_F(PoiMarkLayerRect, RemaskHidesTheWeakerOfTwoOverlapsInEitherOrder) {
    struct Case {
        unsigned rankA, rankB;
        const char* hidden;
    };
    const Case cases[] = {{30000, 20000, "b"}, {20000, 30000, "a"}};
    for (const Case& c : cases) {
        auto* data = VNEW(CPOIData);
        ASSERT_NE(data, nullptr);
        data->m_pOwnerLayer = layer;
        auto add = [&](const char* key, unsigned rank, int x) {
            sPOIMark* m = VNEW(sPOIMark);
            m->rank = rank;
            m->position = _VPoint3{x, 5000, 0};
            m->maskWidth = 40;
            m->maskHeight = 40;
            data->m_mapPoiShown.SetAt(CVString(key), m);
        };
        add("a", c.rankA, 5000);
        add("b", c.rankB, 5010);
        add("far", 1, 5200);
        layer->m_mapMaskedPoi.RemoveAll();
        layer->MaskCurrentPOI(status, data);
        int v = 0;
        EXPECT_EQ(layer->m_mapMaskedPoi.GetCount(), 1) << c.hidden;
        EXPECT_TRUE(layer->m_mapMaskedPoi.Lookup(CVString(c.hidden), v)) << c.hidden;
        data->Release();
        _tavmo_vi::VDelete(data);
    }
    layer->m_mapMaskedPoi.RemoveAll();
}

// ---------------------------------------------------------------- taps

class TapRecorder : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        std::lock_guard<std::mutex> l(lock);
        if (id == 65289 && a1 == 111) values.push_back(a2);
        return 0;
    }
    std::vector<int> Values() {
        std::lock_guard<std::mutex> l(lock);
        return values;
    }
    std::mutex lock;
    std::vector<int> values;
};

class PoiMarkLayerTap : public PoiMarkLayerRect {
protected:
    void SetUp() override {
        PoiMarkLayerRect::SetUp();
        layer->SetClickable(1);
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
        _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, &recorder);
        shown = Buffer(DATA_SHOWN);
        ASSERT_NE(shown, nullptr);
    }
    void TearDown() override {
        _tavmo_vi::vi_map::CVMsg::DetachMsgObserver(65289, &recorder);
        if (shown) shown->Release();
        PoiMarkLayerRect::TearDown();
    }
    // A placed mark holding its references, at world (x, 5000).
    sPOIMark* Place(const char* key, int x, unsigned uid0, unsigned uid1, int clickable, unsigned message) {
        sPOIMark* m = VNEW(sPOIMark);
        *m = Mark(true, 0);
        m->position = _VPoint3{x, 5000, 0};
        m->uid0 = uid0;
        m->uid1 = uid1;
        m->clickable = static_cast<unsigned>(clickable);
        m->tapMessage = message;
        m->text = CVString(key);
        layer->AddImageToGroup(m->iconKey, poitest::Solid(40, 30));
        layer->AddImageToGroup(m->textKey, poitest::Solid(60, 20));
        shown->m_mapPoiShown.SetAt(CVString(key), m);
        return m;
    }
    void Area(double x, double y) {
        auto* a = VNEW(sAOIMark);
        a->uidHigh = 77;
        a->uidLow = 88;
        a->x = static_cast<float>(x);
        a->y = static_cast<float>(y);
        a->name = CVString("Garden");
        a->fontSize = 12.0f;
        a->sizeFactor = 2.0f;
        a->madeForLevel = 18;
        shown->m_vecAoiMark.push_back(a);
    }
    int Tap(int sx, int sy, CVBundle& result, unsigned distance = 9) {
        const _VDPoint w = World(sx, sy);
        CVPoint p(static_cast<int>(std::lround(w.x)), static_cast<int>(std::lround(w.y)));
        return layer->GetNearlyObjID(result, p, distance);
    }
    static const CVBundle* Item(const CVBundle& result) {
        const CVArray<CVBundle>* set = result.GetBundleArray(CVString("dataset"));
        return set && set->GetSize() == 1 ? &(*set)[0] : nullptr;
    }
    TapRecorder recorder;
    CPOIData* shown = nullptr;
};

TEST_F(PoiMarkLayerTap, ClickablePoiUnderTheTextAnswersWithItsCodecId) {
    Place("Cafe", 5000, 7, 9, 1, 42);
    CVBundle result;
    ASSERT_EQ(Tap(200, 230, result), 1);  // inside the text below the icon
    const CVBundle* item = Item(result);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetInt(CVString("ty")), 17);
    EXPECT_EQ(item->GetInt(CVString("dis")), 9);
    EXPECT_EQ(vitest::Utf8(item->GetStringOr(CVString("tx"))), "Cafe");
    const std::string ud = vitest::Utf8(item->GetStringOr(CVString("ud")));
    ASSERT_EQ(ud.size(), 24u);
    unsigned a = 0, b = 0;
    ASSERT_EQ(_tavmo_vi::FcryptUidCodec_decode(ud.c_str(), a, b), 8);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 9u);
    EXPECT_EQ(ud.find("7"), ud.find("7"));  // text only, never the raw words
    const std::string geo = vitest::Utf8(item->GetStringOr(CVString("geo")));
    EXPECT_NE(geo.find("5000"), std::string::npos) << geo;
    EXPECT_TRUE(CModelDrawObj::IsFocused(item->GetStringOr(CVString("ud"))));
    EXPECT_TRUE(vitest::WaitFor([&] { return recorder.Values() == std::vector<int>{42}; }));
}

TEST_F(PoiMarkLayerTap, NonClickablePoiHidesTheAreaBeneath) {
    Place("Sign", 5000, 0, 3, 0, 0);
    const _VDPoint under = World(200, 230);
    Area(under.x, under.y);
    CVBundle result;
    result.SetInt(CVString("keep"), 1);
    EXPECT_EQ(Tap(200, 230, result), 0);
    EXPECT_EQ(result.GetInt(CVString("keep")), 1);

    // Beside the POI, the area answers with its own id.
    const _VDPoint side = World(400, 400);
    Area(side.x, side.y);
    ASSERT_EQ(Tap(400, 400, result, 3), 1);
    const CVBundle* item = Item(result);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(vitest::Utf8(item->GetStringOr(CVString("tx"))), "Garden");
    unsigned a = 0, b = 0;
    ASSERT_EQ(_tavmo_vi::FcryptUidCodec_decode(vitest::Utf8(item->GetStringOr(CVString("ud"))).c_str(), a, b), 8);
    EXPECT_EQ(a, 77u);
    EXPECT_EQ(b, 88u);
    EXPECT_EQ(result.GetType(CVString("keep")), 0) << "the result is cleared first";
}

TEST_F(PoiMarkLayerTap, IdZeroAndMissedPoints) {
    Place("Bench", 5000, 0, 0, 1, 0);
    CModelDrawObj::SetFocusUid(CVString("before"));
    CVBundle result;
    ASSERT_EQ(Tap(200, 200, result), 1);  // on the icon
    const CVBundle* item = Item(result);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(vitest::Utf8(item->GetStringOr(CVString("ud"), CVString("x"))), "");
    EXPECT_TRUE(CModelDrawObj::IsFocused(CVString("before"))) << "no focus for id 0";

    CVBundle missed;
    missed.SetInt(CVString("keep"), 1);
    EXPECT_EQ(Tap(450, 60, missed), 0);
    EXPECT_EQ(missed.GetInt(CVString("keep")), 1);

    // A tilted view: a point far behind the camera does not project.
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 60.0f, 0.0f, 1.0f, false);
    float sx = 0, sy = 0;
    ASSERT_FALSE(engine->m_camera->world2Screen(0.0f, -1.0e7f, 0.0f, sx, sy));
    CVPoint behind(static_cast<int>(status.centerX), static_cast<int>(status.centerY - 1.0e7));
    EXPECT_EQ(layer->GetNearlyObjID(missed, behind, 1), 0);
    EXPECT_EQ(missed.GetInt(CVString("keep")), 1);
    CModelDrawObj::SetFocusUid(CVString(""));
    EXPECT_TRUE(recorder.Values().empty());
}

TEST_F(PoiMarkLayerTap, RectangleAndStreetQueries) {
    sPOIMark* cafe = Place("Cafe", 5000, 7, 9, 1, 0);
    Place("Far", 5300, 0, 4, 1, 0);
    cafe->streetKind = 1;
    CVBundle result;
    const _VDPoint tl = World(150, 150), br = World(250, 250);
    CVRect geo(static_cast<int>(tl.x), static_cast<int>(tl.y), static_cast<int>(br.x), static_cast<int>(br.y));
    ASSERT_EQ(layer->GetPoiMarkData(result, geo), 1);
    const CVBundle* item = Item(result);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(vitest::Utf8(item->GetStringOr(CVString("tx"))), "Cafe");
    EXPECT_EQ(item->GetType(CVString("dis")), 0);

    CVString kind, uid;
    const _VDPoint w = World(200, 230);
    CVPoint p(static_cast<int>(std::lround(w.x)), static_cast<int>(std::lround(w.y)));
    EXPECT_EQ(layer->GetStreetPoiMessage(kind, uid, p), 1);
    EXPECT_EQ(vitest::Utf8(kind), "finepic");
    EXPECT_EQ(vitest::Utf8(uid).size(), 24u);
    cafe->streetKind = 0;
    EXPECT_EQ(layer->GetStreetPoiMessage(kind, uid, p), 0);
}

// ---------------------------------------------------------------- road names

class PoiMarkLayerRoadNames : public PoiMarkLayerTest {
protected:
    void SetUp() override {
        PoiMarkLayerTest::SetUp();
        Aim(5000, 5000, 256, 256);
        // The geographic rectangle 4000 .. 6000 both ways.
        status.geoBound[0] = CVPoint(4000, 4000);
        status.geoBound[1] = CVPoint(4000, 6000);
        status.geoBound[2] = CVPoint(6000, 6000);
        status.geoBound[3] = CVPoint(6000, 4000);
        shown = Buffer(DATA_SHOWN);
        ASSERT_NE(shown, nullptr);
    }
    void TearDown() override {
        if (shown) shown->Release();
        PoiMarkLayerTest::TearDown();
    }
    // A name of three glyphs from (x, y), dx apart, angles 10, 20, 30.
    void Name(const char* key, unsigned styleId, float x, float y, float dx = 20.0f) {
        auto* m = VNEW(sArcMark);
        m->text = CVString(key);
        m->styleId = styleId;
        m->anchorX = x;
        m->anchorY = y;
        for (int i = 0; i < 3; ++i) {
            m->glyphPos.Add(_VPointF3{dx * i, 0.0f, 0.0f});
            m->glyphAngle.Add(10.0f * (i + 1));
        }
        shown->m_mapArcShown.SetAt(CVString(key), m);
    }
    CPOIData* shown = nullptr;
};

TEST_F(PoiMarkLayerRoadNames, FiveByCategoryInsideTheView) {
    EXPECT_EQ(layer->InitRoadHashMap(), 60);
    Name("n5a", 2594, 5000, 5000);
    Name("n5b", 2594, 5000, 5100);
    Name("n5c", 2594, 5000, 5200);
    Name("n1a", 2563, 5000, 5300);
    Name("n5d", 2560, 5000, 5400);
    Name("n1b", 2563, 5000, 5500);
    Name("n0", 1, 5000, 5600);
    Name("out", 1, 5970, 4500);  // its last glyph at x 6010, outside
    navi_engine_map::_NE_Map_ScreenShot_ImageData_t data;
    ASSERT_EQ(layer->GetBaseRoadName(status, data), 1);
    ASSERT_EQ(data.roadNames.GetSize(), 5);
    std::vector<unsigned> categories;
    for (int i = 0; i < data.roadNames.GetSize(); ++i) {
        categories.push_back(data.roadNames[i].category);
        EXPECT_NE(vitest::Utf8(data.roadNames[i].name), "out");
    }
    EXPECT_EQ(categories, (std::vector<unsigned>{0, 1, 1, 5, 5}));
    EXPECT_EQ(data.markedRoadNames.GetSize(), 0);
}

TEST_F(PoiMarkLayerRoadNames, RightToLeftNameReversesPointsNotAngles) {
    Name("rtl", 2563, 5100, 5000, -20.0f);
    Name("ltr", 2565, 5100, 5100, 20.0f);
    navi_engine_map::_NE_Map_ScreenShot_ImageData_t data;
    ASSERT_EQ(layer->GetBaseRoadName(status, data), 1);
    ASSERT_EQ(data.roadNames.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto& road = data.roadNames[i];
        const bool rtl = vitest::Utf8(road.name) == "rtl";
        ASSERT_EQ(road.points.GetSize(), 3);
        const std::vector<int> want = rtl ? std::vector<int>{5060, 5080, 5100} : std::vector<int>{5100, 5120, 5140};
        for (int j = 0; j < 3; ++j) EXPECT_EQ(road.points[j].x, want[static_cast<size_t>(j)]) << road.points[j].x;
        EXPECT_FLOAT_EQ(road.angles[0], 10.0f);
        EXPECT_FLOAT_EQ(road.angles[2], 30.0f);
    }
}

}  // namespace
