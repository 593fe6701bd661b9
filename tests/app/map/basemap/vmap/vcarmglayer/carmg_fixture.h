// The MG overlay's world: carhost's view (512 x 512 GL surface, the test JVM
// for text), layers made by class id and attached as a host attaches them
// (callback, style, engine, renderers, the view's collision control and a
// group), replies built as bundles through the fake host, a label masker of
// the pass. The style adds templates by pattern id, line styles and
// resource line styles to carhost's label styles.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarmglayer/CarMGData.h"
#include "app/map/basemap/vmap/vcarmglayer/CarMGLayer.h"
#include "support/carhost/car_host.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

namespace carmgtest {

using namespace carhost;
using namespace _tavmo_framework;
using MGData = CarMGData::MGData;

constexpr double kCx = 1000000.0, kCy = 500000.0;
constexpr int kGroup = 43;
// Styles: icon 12 red 16 x 16 and icon 5 green 16 x 16, icon 32 blue 32 x 32,
// icon 60 a 8 x 8 texture (top half yellow, bottom half blue); font 5
// (carhost) and font 3; label style 10 (carhost: a white 40 x 24 background);
// line 50 plain red width 8, line 51 textured by icon 60; resource line
// styles 70 (plain green width 6) and 71 (textured by "tex.png").
constexpr int kRedIcon = kSignIcon, kGreenIcon = 5, kBlueIcon = 32, kTexIcon = 60;
constexpr int kFont = kRoadFont, kFont3 = 3;
constexpr int kLabelStyle = kSignStyle;
constexpr int kPlainLine = 50, kTexLine = 51, kResPlain = 70, kResTex = 71;
constexpr uint32_t kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu, kYellow = 0xFFFF00FFu;

class MGStyle : public navilabel::LabelStyle {
public:
    using navilabel::LabelStyle::LabelStyle;
    std::string GetPatternDesParam(int id) override {
        std::lock_guard<std::mutex> l(lock);
        auto it = patterns.find(id);
        return it == patterns.end() ? std::string() : it->second;
    }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        auto it = res.find(static_cast<int>(id));
        return kind == MAPDIS_LINE && it != res.end() ? &it->second : nullptr;
    }
    void SetPattern(int id, const std::string& text) {
        std::lock_guard<std::mutex> l(lock);
        patterns[id] = text;
    }
    std::mutex lock;
    std::map<int, std::string> patterns;
    std::map<int, tagMapDisLineStyle> res;
};

inline bool IsColour(uint32_t px, uint32_t c, int tolerance = 60) { return host::PixelNear(px | 0xFFu, c | 0xFFu, tolerance); }

// The bounding box of the pixels near colour c.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    bool Empty() const { return count == 0; }
    int Height() const { return count ? bottom - top + 1 : 0; }
    int Width() const { return count ? right - left + 1 : 0; }
};
inline Box Find(const host::Image& f, uint32_t c, int x0 = 0, int y0 = 0, int x1 = kSize, int y1 = kSize) {
    Box b;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (IsColour(f.At(x, y), c)) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
    return b;
}

inline MGStyle& Style() {
    static MGStyle* s = nullptr;
    if (!s) {
        const std::string& d = W().dir;
        WriteSolid(d + "/g5.png", 16, 16, kGreen);
        WriteSolid(d + "/b32.png", 32, 32, kBlue);
        host::Image tex;
        tex.width = tex.height = 8;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                for (int shift : {24, 16, 8, 0})
                    tex.rgba.push_back(static_cast<uint8_t>((y < 4 ? kYellow : kBlue) >> shift));
        std::string error;
        EXPECT_TRUE(host::WritePng(d + "/tex.png", tex, &error)) << error;
        s = new MGStyle(d);
        s->AddPoint(kRedIcon, "sign.png");
        s->AddPoint(90, "bubble.png");
        s->AddPoint(kGreenIcon, "g5.png");
        s->AddPoint(kBlueIcon, "b32.png");
        s->AddPoint(kTexIcon, "tex.png");
        s->AddLabel(kLabelStyle, 90, 1, 10, 4, 4, 4, 4, 10);
        s->AddLabel(11, 90, 1, 10, 4, 4, 4, 4, 10);
        s->fonts[kFont] = W().style->fonts[kFont];
        s->fonts[kFont3] = W().style->fonts[kFont];
        s->AddLine(kPlainLine, kRed, 8);
        s->AddLine(kTexLine, 0xFFFFFFFFu, 8, kTexIcon);
        tagMapDisLineStyle plain;
        plain.nKind = MAPDIS_LINE;
        plain.nFlagsA = 0x10;
        plain.nWidth = 6;
        plain.clrLine = 0xFF00FF00u;
        s->res[kResPlain] = plain;
        tagMapDisLineStyle textured;
        textured.nKind = MAPDIS_LINE;
        textured.nFlagsA = 0x04;
        textured.nWidth = 8;
        textured.strImage = CVString("tex.png");
        s->res[kResTex] = textured;
    }
    return *s;
}

// One element of "datas".
struct Element {
    int pattern = 1;
    std::vector<std::string> contents;  // UTF-8
    std::vector<double> points;         // hundredths of world units
    double idl = 1, idh = 0;
    int bzid = 0;
    bool focus = false, reduce = false;
    int routeIndex = 0;
    std::string ext;
};

// Hundredths of the point dx, dy world units from the centre.
inline std::vector<double> At(double dx, double dy) { return {(kCx + dx) * 100.0, (kCy + dy) * 100.0, 0.0}; }
inline std::vector<double> Line(double x0, double y0, double x1, double y1) {
    std::vector<double> a = At(x0, y0), b = At(x1, y1);
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline CVBundle Reply(const std::vector<Element>& elements) {
    CVArray<CVBundle> list;
    for (const Element& e : elements) {
        CVBundle b;
        b.SetInt(CVString("pattern"), e.pattern);
        CVArray<CVString> contents;
        for (const std::string& c : e.contents) contents.Add(CVString(c.c_str()));
        b.SetStringArray(CVString("contents"), contents);
        CVArray<double> pts;
        for (double v : e.points) pts.Add(v);
        b.SetDoubleArray(CVString("points"), pts);
        b.SetDouble(CVString("idl"), e.idl);
        b.SetDouble(CVString("idh"), e.idh);
        b.SetInt(CVString("bzid"), e.bzid);
        b.SetBool(CVString("focus"), e.focus);
        b.SetBool(CVString("reduce"), e.reduce);
        b.SetInt(CVString("routeindex"), e.routeIndex);
        if (!e.ext.empty()) b.SetString(CVString("ext"), CVString(e.ext.c_str()));
        list.Add(b);
    }
    CVBundle top;
    top.SetBundleArray(CVString("datas"), list);
    return top;
}

// Monitor lines of the tag "LabelMask" while it lives.
class LabelMaskLines {
public:
    LabelMaskLines() {
        _tavmo_vi::CVMonitor::GetInstance();
        _tavmo_vi::CVMonitor::SetOutputType(_tavmo_vi::CVMonitor::OUTPUT_CALLBACK_AND_FILES);
        _tavmo_vi::CVMonitor::SetLogPriority(_tavmo_vi::CVMonitor::MONITOR_VERBOSE);
        _tavmo_vi::CVMonitor::SetLogCallBack(&LabelMaskLines::Callback, this);
    }
    ~LabelMaskLines() { _tavmo_vi::CVMonitor::SetLogCallBack(nullptr, nullptr); }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_lines;
    }

private:
    static void Callback(void* data, CVString& tag, CVString& line, int) {
        auto* self = static_cast<LabelMaskLines*>(data);
        if (vitest::Utf8(tag) != "LabelMask") return;
        std::lock_guard<std::mutex> l(self->m_lock);
        self->m_lines.push_back(vitest::Utf8(line));
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

class CarMGTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetUpWorld();
        Style();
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
        Collision()->Release(0);
    }
    void TearDown() override {
        std::atomic<int> ran{0};
        C()->Invoke([&ran] { ran.store(1); }, "carmg_test_teardown");
        for (int i = 0; i < 6000 && !ran.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(1, ran.load());
        for (CBaseLayer* l : layers) {
            l->SetMapControl(nullptr);
            l->SetCollisionControl(nullptr, 0);
            l->Release();
        }
        layers.clear();
        Collision()->Release(0);
        C()->SetDpiScale(1.0f);
    }

    CarMGLayer* Make(int group = kGroup) {
        auto* l = MakeLayer<CarMGLayer>(CarMGLayer::kClassId, CarMGLayer::kInterfaceId);
        EXPECT_NE(nullptr, l);
        if (!l) return nullptr;
        l->SetTag(CVString("carmg"));
        l->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
        l->AttachSytleMan(&Style());
        l->SetRenderEngine(engine);
        l->SetRenderers(text, texture);
        l->SetMapControl(C());
        l->SetCollisionControl(Collision(), group);
        layers.push_back(l);
        return l;
    }
    CMapStatus Status(float level = 18.0f) {
        CMapStatus s = StatusAt(level, kCx, kCy);
        s.screenRect = CVRect(0, 0, kSize, kSize);
        Camera(s);
        return s;
    }
    void Camera(const CMapStatus& s) {
        const float d = engine->m_camera->getDpiScale() > 0.0f ? engine->m_camera->getDpiScale() : 1.0f;
        const float power = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(s.level)));
        engine->m_camera->setCameraParams(_VPointF2{s.xOffset / d, s.yOffset / d}, s.overlooking, s.rotation,
                                          1.0f / power, s.bfpp != 0,
                                          _VPointF2{s.screenOffsetX / d, s.screenOffsetY / d});
    }
    // One reply through the mask step (forced unless told); the step's answer.
    int Load(CarMGLayer* l, const CVBundle& reply, CMapStatus& s, int force = 1, int answer = 1) {
        Host().SetBundle(reply, reinterpret_cast<unsigned long>(l), answer);
        Camera(s);
        masker.Clear();
        return l->CaluateMask(s, &masker, force);
    }
    // One frame of the layer; pixels read back.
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
    CVPoint World(const CMapStatus& s, double sx, double sy) {
        CoordinateTranslator t(s, engine);
        _VPointF3 w{0, 0, 0};
        EXPECT_TRUE(t.ScreenToWorld(w, _VPointF2{static_cast<float>(sx), static_cast<float>(sy)}));
        return CVPoint(static_cast<int>(std::lround(w.x)), static_cast<int>(std::lround(w.y)));
    }
    static CarMGData* Shown(CBaseLayer* l) {
        return static_cast<CarMGData*>(l->DataControl().GetBufferData(DATA_SHOWN));
    }
    // The items of the buffer the next frame shows (after a mask step).
    static CarMGData* Built(CBaseLayer* l) {
        return static_cast<CarMGData*>(l->DataControl().GetBufferData(DATA_READY));
    }
    // Parses text and makes an item of layer l at points.
    MGData* Item(CarMGLayer* l, const std::string& json, std::vector<_VPoint3> points = {{100, 200, 0}},
                 unsigned long long id = 7, int focus = 0) {
        cJSON* j = cJSON_Parse(json.c_str());
        MGData* item = MGData::Create(*l, 0, id, focus, 0, 0, 0, 0, std::string(), points, j);
        cJSON_Delete(j);
        return item;
    }

    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> texture;
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> text;
    std::vector<CBaseLayer*> layers;
    CLableMasker masker;
};

}  // namespace carmgtest
