// The map controller's render engine and frames on a 256 x 256 offscreen GL
// surface. The first frame of the process only clears, so the tests of this
// executable run in order, the first-frame test first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/texture_renderer.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace mapfakes;
using namespace _tavmo_vi;

namespace {

constexpr int kSize = 256;

// Monitor records: "type:action:key=value,...".
class MonitorLog : public CVMonitorObserver {
public:
    int AddRecordBegin(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordAppend(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordEnd(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecord(_ELogMonitorAction, long long, const CVBundle&) override { return 0; }
    int AddLog(int type, int, long long, const CVString& action, const CVBundle* params) override {
        std::string s = std::to_string(type) + ":" + Utf8(action);
        for (const char* k : {"re", "rb", "chk", "pos", "type", "info"}) {
            const CVString* v = params ? params->GetString(CVString(k)) : nullptr;
            if (v) s += std::string(":") + k + "=" + Utf8(*v);
            if (params && !v && params->ContainsKey(CVString(k))) s += std::string(":") + k + "=" + std::to_string(params->GetInt(CVString(k)));
        }
        std::lock_guard<std::mutex> l(lock);
        records.push_back(s);
        return 1;
    }
    int Count(const std::string& r) {
        std::lock_guard<std::mutex> l(lock);
        int n = 0;
        for (auto& x : records) n += x == r;
        return n;
    }
    static std::string Utf8(const CVString& s) {
        std::string out;
        for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
        return out;
    }
    std::mutex lock;
    std::vector<std::string> records;
};

class Posts : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int a1, int) override {
        if (id == 39 && a1 == 300) firstFrame++;
        return 0;
    }
    std::atomic<int> firstFrame{0};
};

// Draws a 64 x 64 blue texture at (96, 96) through the shared texture renderer.
class TestImageLayer : public FakeLayerT<CBaseLayer> {
public:
    void Draw(CMapStatus& s, DRAW_TYPE t) override {
        FakeLayerT<CBaseLayer>::Draw(s, t);
        std::shared_ptr<RenderEngine> engine = GetRenderEngine();
        std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
        if (!engine || !renderer) return;
        // A texture whose GL name was dropped (new context) is made again.
        if (!texture || !texture->isTextureValid()) {
            TextureDescriptor d;
            d.width = 64;
            d.height = 64;
            texture = engine->createTextureWithDescriptor(d);
            std::vector<uint8_t> blue(64 * 64 * 4);
            for (size_t i = 0; i < blue.size(); i += 4) {
                blue[i + 2] = 255;
                blue[i + 3] = 255;
            }
            texture->setTextureData(blue.data());
        }
        _VPointF3 v[4] = {{96, 96, 0}, {96, 160, 0}, {160, 160, 0}, {160, 96, 0}};
        _VPointF2 tc[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        const float m[16] = {2.0f / kSize, 0, 0, 0, 0, 2.0f / kSize, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        renderer->Draw(texture, v, tc, 4, m);
    }
    std::shared_ptr<RenderTexture> texture;
};

struct World {
    host::GlSurface surface;
    MonitorLog monitor;
    Posts posts;
    CVMapControl* control = nullptr;
    TestImageLayer* image = nullptr;
};

World& W() {
    static World* w = new World();
    return *w;
}

class Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Register();
        CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
        CVMapSchedule* s = CVMapSchedule::GetInstance();
        for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        CMonitorVI::GetInstance()->AttachMonitorObserver(&W().monitor);
        _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(39, &W().posts);
        std::string error;
        ASSERT_TRUE(W().surface.Create(kSize, kSize, &error)) << error;
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                         CVString(CVMapControl::kInterfaceId), &out));
        W().control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
        CVBundle b;
        CVBundle view;
        view.SetInt(CVString("cx"), kSize);
        view.SetInt(CVString("cy"), kSize);
        b.SetBundle(CVString("viewsize"), view);
        ASSERT_EQ(1, W().control->Init(b));
    }

    static host::Image Read() {
        host::Image img;
        EXPECT_TRUE(W().surface.ReadFrame(img));
        return img;
    }

    CVMapControl* c() { return W().control; }
};

TEST_F(Frame, BeforeTheEngineNothingDrawsAndTheFirstFrameOnlyClears) {
    EXPECT_EQ(0, c()->Draw());
    EXPECT_EQ(1, W().monitor.Count("2220:Draw:re=0"));

    c()->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
    ASSERT_TRUE(c()->GetRenderEngine());
    EXPECT_EQ(1, W().monitor.Count("2280:render_init:type=0"));
    auto layers = c()->LayerListSnapshot();
    for (int i = 0; i < layers.GetSize(); ++i) {
        EXPECT_EQ(c()->GetRenderEngine(), layers[i]->GetRenderEngine()) << i;
        EXPECT_EQ(c()->GetTextureRenderer(), layers[i]->GetTextureRenderer()) << i;
    }
    TakeJournal();
    EXPECT_EQ(1, c()->Draw());
    EXPECT_TRUE(TakeJournal().empty()) << "no layer drew";
    host::Image img = Read();
    int off = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) off += img.At(x, y) != 0xF5F2F0FFu;
    EXPECT_EQ(0, off);
}

TEST_F(Frame, LayersDrawInDrawListOrderOverTheBaseMapColour) {
    c()->OnResume();
    TestImageLayer* layer = VNew<TestImageLayer>(1, __FILE__, __LINE__);
    layer->name = "image";
    layer->SetTag(CVString("testimage"));
    layer->AddRef();  // the reference the layer list takes over
    W().image = layer;
    ASSERT_EQ(1, c()->AddLayerReq(layer, CVString(""), 0));
    ASSERT_EQ(1, c()->AddLayerDraw(layer, 0, CVString(""), 0));
    EXPECT_TRUE(layer->GetTextureRenderer());

    TakeJournal();
    EXPECT_EQ(0, c()->Draw()) << "nothing asked for another frame";
    std::vector<std::string> want;
    const std::vector<std::pair<std::string, int>> order = {{"basemap", 0}, {"baseindoor", 0}, {"traffic", 0},
                                                            {"heatmap", 0}, {"infobar", 1},    {"basepoi", 1},
                                                            {"indoorpoi", 1}, {"basepoi", 2},  {"image", 0}};
    for (auto& o : order) {
        want.push_back("before:" + o.first);
        want.push_back("draw:" + o.first + ":" + std::to_string(o.second));
        want.push_back("after:" + o.first);
    }
    EXPECT_EQ(want, TakeJournal());

    host::Image img = Read();
    EXPECT_EQ(0xFF0000FFu, img.At(10, 10)) << "the base map's clear colour";
    EXPECT_EQ(0xFF0000FFu, img.At(250, 250));
    EXPECT_EQ(0x0000FFFFu, img.At(128, 128)) << "the quad";
    EXPECT_EQ(0x0000FFFFu, img.At(97, 97));
    EXPECT_EQ(0x0000FFFFu, img.At(158, 158));
    EXPECT_EQ(0xFF0000FFu, img.At(94, 128));
    EXPECT_EQ(0xFF0000FFu, img.At(162, 128));

    const std::string path = std::string(getenv("VI_BINARY_DIR") ? getenv("VI_BINARY_DIR") : ".") + "/first_frame.png";
    ASSERT_TRUE(host::WritePng(path, img));
    host::Image back;
    ASSERT_TRUE(host::ReadPng(path, back));
    EXPECT_EQ(img.rgba, back.rgba);

    S().redrawInDraw = 1;
    EXPECT_EQ(1, c()->Draw()) << "a layer asked for a frame while drawing";
    S().redrawInDraw = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(1, W().posts.firstFrame.load()) << "(39, 300) once";

    c()->SetDpiScale(2.0f);
    EXPECT_FLOAT_EQ(2.0f, c()->GetCurrentCamera()->getDpiScale());
    c()->OnPause();
    EXPECT_EQ(0, c()->Draw()) << "paused: drawn, answers 0";
    c()->OnResume();
}

TEST_F(Frame, MissingRoadImageSkipsFramesAndANewContextRemakesTextures) {
    const std::shared_ptr<RenderEngine> engine = c()->GetRenderEngine();
    ASSERT_TRUE(c()->BaseTexture(1));
    {
        std::lock_guard<std::mutex> g(S().lock);
        S().images.erase("road.png");
        S().loadedImages.clear();
    }
    c()->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
    EXPECT_EQ(engine, c()->GetRenderEngine()) << "the engine is kept";
    EXPECT_EQ(1, c()->GetGpuResetFlag());
    EXPECT_FALSE(c()->BaseTexture(0)) << "base textures dropped at once";
    EXPECT_EQ(1, W().monitor.Count("2280:render_init:type=0")) << "no second record";

    EXPECT_EQ(0, c()->Draw());
    EXPECT_EQ(0, c()->GetGpuResetFlag());
    {
        std::lock_guard<std::mutex> g(S().lock);
        const std::vector<std::string> five = {"background_grid.png", "roadhat.png", "road.png", "roadhalo.png",
                                               "roadhalohat.png"};
        EXPECT_EQ(five, S().loadedImages) << "the five base images, in order";
    }
    EXPECT_EQ(0, c()->Draw());
    EXPECT_EQ(2, W().monitor.Count("2280:mapcontrol_chktexture:pos=0"));
    EXPECT_EQ(2, W().monitor.Count("2220:Draw:chk=0"));
    const int updates = S().styleUpdates.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(3400));
    EXPECT_EQ(updates + 1, S().styleUpdates.load()) << "reload_mapstyle ran once, 3 s after the first check";
    EXPECT_EQ(1, W().monitor.Count("2280:mapcontrol_reloadstyle:info=execute"));

    {
        std::lock_guard<std::mutex> g(S().lock);
        S().images.insert("road.png");
    }
    EXPECT_EQ(0, c()->Draw());
    EXPECT_TRUE(c()->BaseTexture(1));
    EXPECT_EQ(0x0000FFFFu, Read().At(128, 128));
}

TEST_F(Frame, BackgroundColourOfAHiddenBaseMapAndTheEndOfTheView) {
    c()->ShowLayers(5, 0);
    _VColor teal;
    teal.r = 0x12;
    teal.g = 0x80;
    teal.b = 0x9A;
    teal.a = 0xFF;
    c()->SetBgkColor(teal);
    const _VColor back = c()->GetBkgColor();
    EXPECT_EQ(0x12, back.r);
    EXPECT_EQ(0x80, back.g);
    EXPECT_EQ(0x9A, back.b);
    EXPECT_EQ(0xFF, back.a);
    c()->Draw();
    EXPECT_EQ(0x12809AFFu, Read().At(10, 10)) << "the colour set";
    _VColor any;
    c()->SetBgkColor(any);
    c()->Draw();
    EXPECT_EQ(0x00000000u, Read().At(10, 10)) << "transparent black";
    c()->ResetBgkColor();
    c()->Draw();
    EXPECT_EQ(0xF5F2F0FFu, Read().At(10, 10));

    EXPECT_EQ(0, c()->Release());
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    EXPECT_EQ(S().made.load(), S().destroyed.load()) << "every layer, the test layer too, released";
    W().surface.Destroy();
}

}  // namespace
