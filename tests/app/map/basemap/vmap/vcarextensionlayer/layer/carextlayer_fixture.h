// The car extension and cruise layers' world: carhost's view (512 x 512 GL
// surface, the test JVM for text), layers made by class id and attached as
// a host attaches them (callback, style, engine, renderers, the view's
// collision control), replies built as bundles through the fake host. The
// camera is set from each frame's status, as the view sets it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLayer.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CruiseCarDrawObj.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CruiseLayer.h"
#include "support/carhost/car_host.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace carextlayertest {

using namespace carhost;
using namespace _tavmo_framework;

constexpr double kCx = 1000000.0, kCy = 500000.0;
constexpr int kGroup = 41;
// Point styles: 12 red 16 x 16 (carhost), 25 green 16 x 16, 30 blue 20 x 20,
// 40 the car (top half red, bottom half blue, 16 x 16), 772 the wheel (white
// 8 x 8), 533/534 the fast-arrival icons (yellow 20 x 20).
constexpr int kRedIcon = kSignIcon;
constexpr int kGreenIcon = 25;
constexpr int kBlueIcon = 30;
constexpr int kCarIcon = 40;
constexpr uint32_t kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu, kYellow = 0xFFFF00FFu;

inline bool IsColour(uint32_t px, uint32_t c) { return host::PixelNear(px, c | 0xFFu, 60); }

// The bounding box of the pixels near colour c; empty when none.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    bool Empty() const { return count == 0; }
    double Cx() const { return (left + right + 1) / 2.0; }
    double Cy() const { return (top + bottom + 1) / 2.0; }
};
inline Box Find(const host::Image& f, uint32_t c) {
    Box b;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (IsColour(f.At(x, y), c)) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
    return b;
}

// As Find, on red, green and blue only (what a draw with blending off, or
// the read-back alpha of a frame, leaves in the alpha channel is not looked at).
inline Box FindRgb(const host::Image& f, uint32_t c) {
    host::Image opaque = f;
    for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 0xFF;
    return Find(opaque, c);
}

inline void WriteHalves(const std::string& path, int size, uint32_t top, uint32_t bottom) {
    host::Image image;
    image.width = image.height = size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int shift : {24, 16, 8, 0})
                image.rgba.push_back(static_cast<uint8_t>((y < size / 2 ? top : bottom) >> shift));
    std::string error;
    ASSERT_TRUE(host::WritePng(path, image, &error)) << error;
}

// One entry of "dataset".
struct Entry {
    int in = 0;
    int ty = 3;
    int nst = kRedIcon;
    int fst = 0;
    std::string geo;
    CVBundle extra;
    CVBundle pkg;
};

inline std::string PointGeo(double x, double y) {
    char buf[128];
    std::snprintf(buf, sizeof(buf), "{\"type\":1,\"parts\":[[%lld,%lld]]}", static_cast<long long>(x * 100),
                  static_cast<long long>(y * 100));
    return buf;
}
inline std::string LineGeo(const std::vector<std::pair<double, double>>& pts) {
    std::string s = "{\"type\":2,\"parts\":[[";
    for (size_t i = 0; i < pts.size(); ++i) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%s%lld,%lld", i ? "," : "", static_cast<long long>(pts[i].first * 100),
                      static_cast<long long>(pts[i].second * 100));
        s += buf;
    }
    return s + "]]}";
}

inline Entry Point(int in, double dx, double dy, int nst = kRedIcon, int ty = 3) {
    Entry e;
    e.in = in;
    e.ty = ty;
    e.nst = nst;
    e.geo = PointGeo(kCx + dx, kCy + dy);
    return e;
}

inline CVBundle Reply(const std::vector<Entry>& entries, CVBundle top = CVBundle()) {
    CVArray<CVBundle> list;
    for (const Entry& e : entries) {
        CVBundle b = e.extra;
        if (!e.geo.empty()) b.SetString(CVString("geo"), CVString(e.geo.c_str()));
        b.SetInt(CVString("in"), e.in);
        b.SetInt(CVString("ty"), e.ty);
        b.SetInt(CVString("nst"), e.nst);
        b.SetInt(CVString("fst"), e.fst);
        if (!e.pkg.IsEmpty()) b.SetBundle(CVString("pkgarcinfo"), e.pkg);
        list.Add(b);
    }
    top.SetBundleArray(CVString("dataset"), list);
    return top;
}

// A parking place "P<n>" at (dx, dy) world units from the centre.
inline Entry Place(int n, double dx, double dy, const char* tag = nullptr) {
    Entry e = Point(n, dx, dy, 300, 4);
    CVBundle& p = e.pkg;
    char name[16];
    std::snprintf(name, sizeof(name), "P%d", n);
    p.SetString(CVString("pkgarcname"), CVString(name));
    p.SetString(CVString("pkgarccost"), CVString("5"));
    p.SetString(CVString("pkgbusiness"), CVString("open"));
    p.SetInt(CVString("pkgbrandid"), 558);
    p.SetInt(CVString("pkgopenstatus"), 1);
    if (tag) p.SetString(CVString("pkgarctag"), CVString(tag));
    return e;
}

inline void AddStyles() {
    static bool done = false;
    if (done) return;
    done = true;
    navilabel::LabelStyle& s = *W().style;
    const std::string& d = W().dir;
    WriteSolid(d + "/g25.png", 16, 16, kGreen);
    WriteSolid(d + "/b30.png", 20, 20, kBlue);
    WriteHalves(d + "/car.png", 16, kRed, kBlue);
    WriteSolid(d + "/wheel.png", 8, 8, 0xFFFFFFFFu);
    WriteSolid(d + "/fast.png", 20, 20, kYellow);
    WriteSolid(d + "/grey.png", 20, 16, 0xC0C0C0FFu);
    WriteSolid(d + "/brand.png", 16, 16, 0xFF00FFFFu);
    WriteSolid(d + "/arcbubble.png", 12, 12, 0xFFFFFFFFu);
    s.AddPoint(kGreenIcon, "g25.png");
    s.AddPoint(kBlueIcon, "b30.png");
    s.AddPoint(kCarIcon, "car.png");
    s.AddPoint(CCruiseCarDrawObj::kWheelStyle, "wheel.png");
    for (int id : {533, 534, 1056, 1057, 1058, 1059}) s.AddPoint(id, "fast.png");
    for (int id : {300, 301, 442, 547, 566, 575, 576, 577, 578, 1038, 1039, 265}) s.AddPoint(id, "grey.png");
    for (int id : {558, 559, 560, 561, 562}) s.AddPoint(id, "brand.png");
    s.AddPoint(900, "arcbubble.png");
    for (int id = 25; id <= 28; ++id) s.AddLabel(id, 900, 0, 0, 0, 4, 4, 4, 4);
}

class CarExtLayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetUpWorld();
        AddStyles();
    }
    void SetUp() override {
        ASSERT_NE(nullptr, C());
        engine = C()->GetRenderEngine();
        ASSERT_TRUE(engine && engine->m_camera);
        C()->SetDpiScale(1.0f);
        texture = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        texture->Init(engine);
        text = std::make_shared<_tavmo_vi::vi_map::CTextRenderer>();
        text->init(engine);
        Host().Reset();
        _tavmo_vi::CVTestClock::Reset();
    }
    void TearDown() override {
        // What the run loop has queued (a layer's update) runs before the layers go.
        std::atomic<int> ran{0};
        C()->Invoke([&ran] { ran.store(1); }, "carext_test_teardown");
        for (int i = 0; i < 6000 && !ran.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(1, ran.load());
        for (CBaseLayer* l : layers) {
            l->SetMapControl(nullptr);
            l->SetCollisionControl(nullptr, 0);
            l->Release();
        }
        layers.clear();
        Collision()->Clear(kGroup);
        C()->SetDpiScale(1.0f);
        _tavmo_vi::CVTestClock::Reset();
    }

    template <class L = CCarExtensionLayer>
    L* Make(const char* tag, const char* cls = CCarExtensionLayer::kClassId,
            const char* iid = CCarExtensionLayer::kInterfaceId) {
        L* l = MakeLayer<L>(cls, iid);
        EXPECT_NE(nullptr, l);
        if (!l) return nullptr;
        l->SetTag(CVString(tag));
        l->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
        l->AttachSytleMan(W().style.get());
        l->SetRenderEngine(engine);
        l->SetRenderers(text, texture);
        l->SetMapControl(C());
        l->SetCollisionControl(Collision(), kGroup);
        l->SetClickable(1);
        layers.push_back(l);
        return l;
    }
    CCruiseLayer* MakeCruise() { return Make<CCruiseLayer>("", CCruiseLayer::kClassId, CCruiseLayer::kInterfaceId); }

    // The status of a frame at level over the centre, navigation mode and
    // words (word n at [n - 1]).
    CMapStatus At(float level, int mode = 0, CNaviStatus words = CNaviStatus()) {
        words.words[1] = mode;
        CMapStatus s = StatusAt(level, kCx, kCy, words);
        s.screenRect = CVRect(0, 0, kSize, kSize);
        return s;
    }
    // The engine's camera for s, as the view sets it for a frame.
    void Camera(const CMapStatus& s) {
        const float d = engine->m_camera->getDpiScale() > 0.0f ? engine->m_camera->getDpiScale() : 1.0f;
        const float power = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(s.level)));
        engine->m_camera->setCameraParams(_VPointF2{s.xOffset / d, s.yOffset / d}, s.overlooking, s.rotation,
                                          1.0f / power, s.bfpp != 0,
                                          _VPointF2{s.screenOffsetX / d, s.screenOffsetY / d});
    }
    // One reply answered, one Req.
    int Load(CCarExtensionLayer* l, const CVBundle& reply, CMapStatus& s, int answer = 1) {
        Host().SetBundle(reply, reinterpret_cast<unsigned long>(l), answer);
        Camera(s);
        return Request(l, s);
    }
    // One frame of the layer (draw type 0 unless given); pixels read back.
    host::Image Frame(CBaseLayer* l, CMapStatus& s, int type = 0) {
        Camera(s);
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        l->Draw(s, static_cast<DRAW_TYPE>(type));
        host::Image frame;
        EXPECT_TRUE(W().surface.ReadFrame(frame));
        engine->getRender()->endFrame();
        return frame;
    }
    _VPointF2 Screen(const CMapStatus& s, double x, double y) {
        CoordinateTranslator t(s, engine);
        _VPointF2 out{0, 0};
        const _VPointF3 o{static_cast<float>(s.centerX), static_cast<float>(s.centerY), 0.0f};
        const _VPointF3 r{static_cast<float>(x - o.x), static_cast<float>(y - o.y), 0.0f};
        EXPECT_TRUE(t.WorldToScreen(&out, &r, 1, o));
        return out;
    }
    // The world point under screen pixel (sx, sy).
    CVPoint World(const CMapStatus& s, double sx, double sy) {
        CoordinateTranslator t(s, engine);
        _VPointF3 w{0, 0, 0};
        EXPECT_TRUE(t.ScreenToWorld(w, _VPointF2{static_cast<float>(sx), static_cast<float>(sy)}));
        return CVPoint(static_cast<int>(std::lround(w.x)), static_cast<int>(std::lround(w.y)));
    }
    // A tap at the screen pixel; the layer's answer.
    int Tap(CCarExtensionLayer* l, const CMapStatus& s, double sx, double sy, CVBundle& result,
            unsigned int radius = 0) {
        CVPoint p = World(s, sx, sy);
        return l->GetNearlyObjID(result, p, radius);
    }
    static CCarExtensionData* Shown(CBaseLayer* l) {
        return static_cast<CCarExtensionData*>(l->DataControl().GetBufferData(DATA_SHOWN));
    }
    static std::string Utf8(const CVString& t) {
        std::string s;
        for (int i = 0; i < t.GetLength(); ++i) s += static_cast<char>(t.GetAt(i));
        return s;
    }

    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> texture;
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> text;
    std::vector<CBaseLayer*> layers;
};

}  // namespace carextlayertest
