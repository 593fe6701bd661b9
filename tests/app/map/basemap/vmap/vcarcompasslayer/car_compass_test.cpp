// The car compass layer on a 512 x 512 camera looking straight down at level
// 18 (one world unit a pixel): entries from the host's "dataset", the needle
// drawn in the map plane at its screen point (turning with the map), its
// size by the screen density the host answers, taps, and the minimap keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarcompasslayer/CarCompassLayer.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/icon_styles.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/carnavi/fake_layer_data_host.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/vitest/process_tmp.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using carnavi::FakeLayerDataHost;

namespace {

constexpr int kView = 512;
constexpr double kCx = 1000000.0, kCy = 500000.0;
constexpr const char* kDpiKey = "com/tavmo/navisdk/vi/VDeviceAPI.getScreenDensityDpi";
// The needle: 8 x 40, red; the dial 64 x 64, green.
constexpr int kNeedleW = 8, kNeedleH = 40, kDial = 64;

void WriteSolidPng(const std::string& name, int w, int h, uint32_t rgba) {
    host::Image m;
    m.width = w;
    m.height = h;
    for (int i = 0; i < w * h; ++i)
        for (int shift : {24, 16, 8, 0}) m.rgba.push_back(static_cast<unsigned char>(rgba >> shift));
    ASSERT_TRUE(host::WritePng(vitest::ProcessTempDir() + "/" + name, m));
}

bool Red(uint32_t px) { return (px >> 24) > 200 && ((px >> 16) & 0xFF) < 60 && ((px >> 8) & 0xFF) < 60; }

class StatusMap : public BareMapbase {
public:
    CMapStatus GetMapStatus(int) override { return status; }
    CMapStatus status;
};

class CarCompass : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static host::GlSurface* surface = nullptr;
        if (!surface) {
            surface = new host::GlSurface();
            std::string error;
            ASSERT_TRUE(surface->Create(kView, kView, &error)) << error;
            ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
            WriteSolidPng("needle.png", kNeedleW, kNeedleH, 0xFF0000FFu);
            WriteSolidPng("dial.png", kDial, kDial, 0x00FF00FFu);
        }
        s_surface = surface;
    }
    void SetUp() override {
        FakeLayerDataHost::Get().Reset();
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        ASSERT_TRUE(engine);
        Look(0.0f);
        renderer = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        renderer->Init(engine);
        styles.Add(CCarCompassData::kDialStyle, "dial.png");
        styles.Add(CCarCompassData::kNeedleStyle, "needle.png");
        status.level = 18.0f;
        status.centerX = kCx;
        status.centerY = kCy;
        status.screenRect = CVRect(0, 0, kView, kView);
        map.status = status;
        layer = NewLayer(181);
        ASSERT_NE(nullptr, layer);
    }
    void TearDown() override {
        for (CCarCompassLayer* l : made) {
            l->SetMapControl(nullptr);
            l->Release();
        }
        host::fake::Clear(kDpiKey);
    }
    CCarCompassLayer* NewLayer(int dpi) {
        host::fake::SetInt(kDpiKey, dpi);
        void* out = nullptr;
        if (IVCarCompassFactory::CreateInstance(CVString(CCarCompassLayer::kInterfaceId), &out) != V_S_OK) return nullptr;
        auto* l = dynamic_cast<CCarCompassLayer*>(static_cast<CBaseLayer*>(out));
        if (!l) return nullptr;
        l->SetRenderEngine(engine);
        l->SetRenderers(nullptr, renderer);
        l->AttachSytleMan(&styles);
        l->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
        l->SetMapControl(&map);
        l->SetClickable(1);
        made.push_back(l);
        return l;
    }
    void Look(float rotation) {
        status.rotation = rotation;
        map.status.rotation = rotation;
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, rotation, 1.0f, false);
    }
    // One request answered with json; Req's answer. The draw's switch follows.
    int Load(CCarCompassLayer* l, const std::string& json, int answer = 1) {
        EXPECT_TRUE(FakeLayerDataHost::Get().SetJson(json, 0, answer)) << json;
        l->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        const int r = l->Req(status);
        int wait = 0;
        l->DataControl().GetShowData(status, wait);
        return r;
    }
    host::Image Frame(CCarCompassLayer* l) {
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        l->Draw(status, static_cast<DRAW_TYPE>(0));
        host::Image frame;
        EXPECT_TRUE(s_surface->ReadFrame(frame));
        engine->getRender()->endFrame();
        return frame;
    }
    // Red pixels in the frame.
    static int RedCount(const host::Image& f) {
        int n = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) n += Red(f.At(x, y)) ? 1 : 0;
        return n;
    }
    int Refs(CCarCompassLayer* l, const char* key) {
        ImageTextrueRes* res = l->GetImageFromGroup(CVString(key));
        return res ? res->refCount : -1;
    }
    // The map point under screen point (x, y).
    static CVPoint MapAt(int x, int y) {
        return CVPoint(static_cast<int>(kCx) + x - kView / 2, static_cast<int>(kCy) + kView / 2 - y);
    }

    static inline host::GlSurface* s_surface = nullptr;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    carnavitest::IconStyles styles;
    StatusMap map;
    CMapStatus status;
    CCarCompassLayer* layer = nullptr;
    std::vector<CCarCompassLayer*> made;
};

TEST_F(CarCompass, OneElementGivesADialANeedleAndOneScaleEntry) {
    status.level = 16.7f;
    ASSERT_EQ(1, Load(layer, "{\"dataset\":[{\"x\":100,\"y\":200}]}"));
    layer->WithShown([&](CCarCompassData& d) {
        CVArray<tagCompassDrawParam>& e = d.GetData();
        ASSERT_EQ(2, e.GetSize());
        struct Want {
            int kind, style, w, h;
            const char* name;
        } const want[2] = {{1, 60, kDial, kDial, "IconCompass_BackGround"}, {0, 372, kNeedleW, kNeedleH, "IconCompass"}};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(want[i].kind, e[i].is_background);
            EXPECT_EQ(want[i].style, e[i].style_id);
            EXPECT_EQ(100, e[i].x);
            EXPECT_EQ(200, e[i].y);
            EXPECT_EQ(want[i].w, e[i].width);
            EXPECT_EQ(want[i].h, e[i].height);
            EXPECT_EQ(2000, e[i].duration);
            EXPECT_EQ(0, e[i].hidetime);
            EXPECT_TRUE(e[i].icon_name == CVString(want[i].name));
        }
        EXPECT_TRUE(e[1].texture_key == CVString("needle.png"));
        CVArray<tagScaleDrawParam>& s = d.GetScaleData();
        ASSERT_EQ(1, s.GetSize());
        EXPECT_EQ(100, s[0].x);
        EXPECT_EQ(200, s[0].y);
        EXPECT_EQ(16, s[0].level);
        EXPECT_FLOAT_EQ(1.0f, s[0].factor);
        EXPECT_FLOAT_EQ(60.0f, s[0].length);
        EXPECT_TRUE(s[0].text == CVCMMap::Utf8ToUnicode("0\xE7\xB1\xB3"));
    });
}

TEST_F(CarCompass, AnswersWithoutDatasetOrRefusedKeepWhatTheyShould) {
    ASSERT_EQ(1, Load(layer, "{\"dataset\":[{\"x\":100,\"y\":200}]}"));
    ASSERT_EQ(1, Load(layer, "{\"dataset\":[{\"x\":10,\"y\":20},{\"x\":30,\"y\":40}]}"));
    auto counts = [&] {
        std::pair<int, int> c{-1, -1};
        layer->WithShown([&](CCarCompassData& d) { c = {d.GetData().GetSize(), d.GetScaleData().GetSize()}; });
        return c;
    };
    EXPECT_EQ(std::make_pair(4, 2), counts());
    ASSERT_EQ(1, Load(layer, "{\"dataset\":[{\"x\":1,\"y\":2}]}", 0));
    EXPECT_EQ(std::make_pair(4, 2), counts()) << "a refused answer swaps nothing";
    ASSERT_EQ(1, Load(layer, "{\"other\":1}"));
    EXPECT_EQ(std::make_pair(0, 1), counts()) << "no entries, the set's earlier scale entries";
    FakeLayerDataHost::Get().SetJson("{}");
    layer->SetNeedLoadState(CBaseLayer::LOAD_NONE);
    EXPECT_EQ(0, layer->Req(status)) << "nothing to load";
}

TEST_F(CarCompass, NeedleLiesAtItsScreenPointAndTurnsWithTheMap) {
    ASSERT_EQ(1, Load(layer, "{\"dataset\":[{\"x\":100,\"y\":200}]}"));
    host::Image f = Frame(layer);
    EXPECT_TRUE(Red(f.At(100, 200)));
    for (int d : {-17, 17}) EXPECT_TRUE(Red(f.At(100, 200 + d))) << "along the needle " << d;
    for (int d : {-8, 8}) EXPECT_FALSE(Red(f.At(100 + d, 200))) << "across the needle " << d;
    EXPECT_LT((f.At(120, 200) >> 16 & 0xFF), 60u) << "the dial is not drawn";

    Look(30.0f);
    // North of the map on screen, as the camera projects it.
    float ax = 0, ay = 0, bx = 0, by = 0;
    ASSERT_TRUE(engine->m_camera->world2Screen(0.0f, 0.0f, 0.0f, ax, ay));
    ASSERT_TRUE(engine->m_camera->world2Screen(0.0f, 100.0f, 0.0f, bx, by));
    const float nx = (bx - ax) / 100.0f, ny = (by - ay) / 100.0f;
    ASSERT_GT(std::fabs(nx), 0.3f) << "the view is turned";
    f = Frame(layer);
    EXPECT_TRUE(Red(f.At(100, 200)));
    for (float d : {-16.0f, -10.0f, 10.0f, 16.0f})
        EXPECT_TRUE(Red(f.At(static_cast<int>(std::lround(100 + nx * d)), static_cast<int>(std::lround(200 + ny * d)))))
            << "along the turned axis " << d;
    for (int d : {-17, 17}) EXPECT_FALSE(Red(f.At(100, 200 + d))) << "off the screen's vertical " << d;
}

TEST_F(CarCompass, DensityOf180HalvesTheNeedleAnd181KeepsItsSize) {
    struct Row {
        int dpi, pixels;
    } const rows[] = {{180, kNeedleW * kNeedleH / 4}, {181, kNeedleW * kNeedleH}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dpi);
        CCarCompassLayer* l = NewLayer(r.dpi);
        ASSERT_NE(nullptr, l);
        EXPECT_EQ(r.dpi, l->ScreenDpi());
        ASSERT_EQ(1, Load(l, "{\"dataset\":[{\"x\":100,\"y\":200}]}"));
        const int n = RedCount(Frame(l));
        EXPECT_NEAR(r.pixels, n, r.pixels / 8);
    }
}

TEST_F(CarCompass, NeedleOutsideTheScreenIsNotDrawn) {
    for (const char* at : {"{\"x\":-5,\"y\":200}", "{\"x\":100,\"y\":600}", "{\"x\":520,\"y\":10}"}) {
        ASSERT_EQ(1, Load(layer, std::string("{\"dataset\":[") + at + "]}"));
        EXPECT_EQ(0, RedCount(Frame(layer))) << at;
    }
}

TEST_F(CarCompass, TapInTheDialsBoxAnswersCompass) {
    ASSERT_EQ(1, Load(layer, "{\"dataset\":[{\"x\":100,\"y\":200}]}"));
    struct Row {
        int x, y, hit;
    } const rows[] = {{100, 200, 1}, {128, 228, 1}, {72, 172, 1}, {100, 240, 0}, {140, 200, 0}};
    for (const Row& r : rows) {
        CVBundle out;
        CVPoint p = MapAt(r.x, r.y);
        EXPECT_EQ(r.hit, layer->GetNearlyObjID(out, p, 0)) << r.x << "," << r.y;
        if (!r.hit) continue;
        const CVArray<CVBundle>* set = out.GetBundleArray(CVString("dataset"));
        ASSERT_NE(nullptr, set);
        ASSERT_EQ(1, set->GetSize());
        EXPECT_EQ(0, (*set)[0].GetInt(CVString("dis")));
        EXPECT_EQ(19, (*set)[0].GetInt(CVString("ty")));
        EXPECT_TRUE(*(*set)[0].GetString(CVString("tx")) == CVString("Compass"));
    }
    layer->SetClickable(0);
    CVBundle out;
    CVPoint p = MapAt(100, 200);
    EXPECT_EQ(0, layer->GetNearlyObjID(out, p, 0)) << "not clickable";
}

TEST_F(CarCompass, MinimapKeysCarryThePrefixAndBalanceAfterClearLayer) {
    CCarCompassLayer* mini = NewLayer(181);
    ASSERT_NE(nullptr, mini);
    mini->SetMinimap(1);
    ASSERT_EQ(1, Load(mini, "{\"dataset\":[{\"x\":100,\"y\":200}]}"));
    ASSERT_EQ(1, Load(mini, "{\"dataset\":[{\"x\":100,\"y\":200}]}"));
    EXPECT_EQ(2, Refs(mini, "minimap_needle.png")) << "one a data set";
    EXPECT_EQ(2, Refs(mini, "minimap_dial.png"));
    EXPECT_EQ(-1, Refs(mini, "needle.png")) << "no plain key";
    EXPECT_LT(0, RedCount(Frame(mini)));
    // Another holder of the plain key in the same group.
    auto* needle = static_cast<tagMapDisStyle*>(styles.GetPointDrawParam(CCarCompassData::kNeedleStyle));
    ASSERT_NE(nullptr, mini->AddTextrueToGroup(CVString("needle.png"), needle, nullptr, static_cast<EMAPSCENE>(0)));
    mini->ClearLayer();
    // An entry without references is no longer answered (or answers 0).
    EXPECT_LE(Refs(mini, "minimap_needle.png"), 0);
    EXPECT_LE(Refs(mini, "minimap_dial.png"), 0);
    EXPECT_EQ(1, Refs(mini, "needle.png")) << "the other holder's reference stays";
    mini->ReleaseTextrueFromGroup(CVString("needle.png"));
}

TEST_F(CarCompass, AnotherInterfaceIsRefusedAndTheLayerDestroyed) {
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001),
              IVCarCompassFactory::CreateInstance(CVString("tavmo_map_vcarnavigationlayer_control"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
}

}  // namespace
