// The host of the car-navigation layers for their suites: a real view
// (512 x 512 GL surface, the test JVM for text) whose draw list gives the
// layers its collision control and their groups; layers made by class id
// with their callback, style and map control set by the host (never the
// collision control); JSON replies and recorded requests through
// carnavi::FakeLayerDataHost; the navigation words, DPI, UI views, car and
// guide arrow of a request's status; the core statistics the labels count.
// The test is the layers' run loop (Req) and GL thread (Draw, frames).
//
// A label style set for the car labels: label styles 10, 19 and 20 (a white
// 40 x 24 background), font 5 and icon 12 (a 16 x 16 red PNG).
//
// Threads: the test's (GL context current); the statistics from any thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/carnavi/fake_layer_data_host.h"
#include "support/mapfakes/mapfakes.h"
#include "support/navilabel/label_style.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

namespace carhost {

namespace vi_navi = _tavmo_vi::vi_navi;
using carnavi::FakeLayerDataHost;

constexpr int kSize = 512;
constexpr int kSignIcon = 12;   // 16 x 16 red
constexpr int kSignStyle = 10;  // label style of signs
constexpr int kRoadDay = 19;    // enter-road label styles
constexpr int kRoadNight = 20;
constexpr int kRoadFont = 5;
constexpr uint32_t kRed = 0xFF0000FFu;

// One core statistic as the host received it.
struct Stat {
    int id = 0;
    std::string text;
    int value = 0;
    bool operator==(const Stat& o) const { return id == o.id && text == o.text && value == o.value; }
};

class StatRecorder {
public:
    void Install() {
        vi_navi::CStatistic::pAddStatisticVIntCB = [this](vi_navi::_Navi_CoreStatistic_ID_Type id, const int& v) {
            Add(Stat{id, "", v});
        };
        vi_navi::CStatistic::pAddStatisticVStringCB = [this](vi_navi::_Navi_CoreStatistic_ID_Type id, const CVString& t,
                                                             const int& v) {
            Add(Stat{id, ToUtf8(t), v});
        };
    }
    std::vector<Stat> Take() {
        std::lock_guard<std::mutex> l(m_lock);
        std::vector<Stat> out;
        out.swap(m_stats);
        return out;
    }

private:
    static std::string ToUtf8(const CVString& t) {
        std::string s;
        for (int i = 0; i < t.GetLength(); ++i) s += static_cast<char>(t.GetAt(i));
        return s;
    }
    void Add(const Stat& s) {
        std::lock_guard<std::mutex> l(m_lock);
        m_stats.push_back(s);
    }
    std::mutex m_lock;
    std::vector<Stat> m_stats;
};

struct World {
    host::GlSurface surface;
    CVMapControl* control = nullptr;
    std::string dir;
    std::unique_ptr<navilabel::LabelStyle> style;
    StatRecorder stats;
};

inline World& W() {
    static World* w = new World();
    return *w;
}

inline void WriteSolid(const std::string& path, int w, int h, uint32_t colour) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i)
        for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(colour >> shift));
    std::string error;
    ASSERT_TRUE(host::WritePng(path, image, &error)) << error;
}

// Builds the world once per process (suites share it).
inline void SetUpWorld() {
    if (W().control) return;
    std::string error;
    ASSERT_TRUE(W().surface.Create(kSize, kSize, &error)) << error;
    W().control = mapfakes::MakeView(kSize);
    ASSERT_NE(nullptr, W().control);
    W().control->InitRenderEngine(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, kSize, kSize);
    ASSERT_TRUE(W().control->GetRenderEngine());
    W().control->OnResume();
    W().control->Draw();
    ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
    _tavmo_vi::vi_map::Init_FontRenderer();
    char tmpl[] = "/tmp/vi_carhost_XXXXXX";
    const char* made = mkdtemp(tmpl);
    ASSERT_NE(nullptr, made);
    W().dir = made;
    WriteSolid(W().dir + "/sign.png", 16, 16, kRed);
    WriteSolid(W().dir + "/bubble.png", 40, 24, 0xFFFFFFFFu);
    W().style = std::make_unique<navilabel::LabelStyle>(W().dir);
    navilabel::LabelStyle& s = *W().style;
    s.AddPoint(kSignIcon, "sign.png");
    s.AddPoint(90, "bubble.png");
    for (int id : {kSignStyle, kRoadDay, kRoadNight}) s.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 15;
    font.clrText = 0xFF202020u;  // alpha in the top byte, red in the lowest
    s.fonts[kRoadFont] = font;
    W().stats.Install();
}

inline CVMapControl* C() { return W().control; }
inline FakeLayerDataHost& Host() { return FakeLayerDataHost::Get(); }
inline _tavmo_framework::CollisionControl* Collision() { return C()->GetCollisionControl(); }

// A layer the registry makes for the ids, as T; null on a refusal.
template <class T>
T* MakeLayer(const char* clsid, const char* iid, VHRESULT* status = nullptr) {
    void* out = nullptr;
    const VHRESULT st = CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &out);
    if (status) *status = st;
    if (st != V_S_OK || !out) return nullptr;
    return dynamic_cast<T*>(static_cast<CBaseLayer*>(out));
}

// The host's part for one layer: callback, style, then the view's draw list
// (which gives the collision control and group).
inline void Attach(CBaseLayer* layer, bool inView = true) {
    layer->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
    layer->AttachSytleMan(W().style.get());
    layer->SetRenderEngine(C()->GetRenderEngine());
    if (inView) C()->AddLayerDraw(layer, 1, CVString(), 0);
}
inline void Detach(CBaseLayer* layer) {
    C()->RemoveLayer(reinterpret_cast<unsigned long>(layer));
    layer->SetCollisionControl(nullptr, 0);
}

// The view's status at a level over (cx, cy) world units with navigation
// words (word n at words[n - 1]).
inline CMapStatus StatusAt(float level, double cx, double cy, const CNaviStatus& words = CNaviStatus()) {
    CMapStatus s = C()->GetMapStatus(0);
    s.level = level;
    s.centerX = cx;
    s.centerY = cy;
    s.rotation = 0.0f;
    s.overlooking = 0.0f;
    C()->SetMapStatus(s, 0, 0, 0);
    CMapStatus out = C()->GetMapStatus(0);
    out.naviStatus = words;
    return out;
}
inline CNaviStatus Mode(int mode) {
    CNaviStatus n;
    n.words[1] = mode;
    return n;
}

// One Req after the view changed; Req's answer.
inline int Request(CBaseLayer* layer, CMapStatus& status) {
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    return layer->Req(status);
}

// One frame of the layer alone; the pixels read back.
inline host::Image Frame(CBaseLayer* layer, CMapStatus& status) {
    auto engine = C()->GetRenderEngine();
    engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
    layer->Draw(status, static_cast<DRAW_TYPE>(1));
    host::Image frame;
    EXPECT_TRUE(W().surface.ReadFrame(frame));
    engine->getRender()->endFrame();
    return frame;
}

// Whether the pixel is mostly red.
inline bool IsRed(uint32_t px) {
    const int r = static_cast<int>(px >> 24), g = static_cast<int>((px >> 16) & 0xFF),
              b = static_cast<int>((px >> 8) & 0xFF);
    return r > 200 && g < 60 && b < 60;
}

}  // namespace carhost
