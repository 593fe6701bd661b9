// The car extension data's world: a 512 x 512 GL surface (three arc callouts
// of the fixed arc fonts fit on it) with the OpenGL ES
// engine, a test layer (style engine over PNGs of a temporary directory, a
// texture renderer), a controller that reports a drag on demand, and the
// view's collision control. Replies are built as the host builds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/navilabel/label_layer.h"
#include "support/navilabel/label_style.h"
#include "support/vitest/jvm.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

namespace carexttest {

using namespace _tavmo_framework;

constexpr int kSize = 512;
constexpr int kOwner = 7;
constexpr double kCx = 500000.0;
constexpr double kCy = 300000.0;

class DragControl : public BareMapbase {
public:
    int GetDragMapAnimStatus() override { return drag; }
    int GetUnNaviAnimStatus() override { return unNavi; }
    int drag = 0;
    int unNavi = 0;
};

// Colours (0xRRGGBBAA) of the brand icons, one per brand style.
inline uint32_t BrandColour(int style) {
    switch (style) {
        case 558: return 0xFF0000FFu;
        case 561: return 0x0000FFFFu;
        case 559: return 0x00FF00FFu;
        case 560: return 0xFFFF00FFu;
        case 562: return 0xFF00FFFFu;
        default: return 0x808080FFu;
    }
}

// One entry of "dataset".
struct Entry {
    int in = 0;
    int ty = 1;
    int nst = 0;
    int fst = 0;
    std::string geo;  // JSON text; empty: none
    CVBundle extra;   // further keys
    CVBundle pkg;     // "pkgarcinfo" when not empty
};

inline std::string PointGeo(double x, double y) {
    char buf[128];
    std::snprintf(buf, sizeof(buf), "{\"type\":1,\"parts\":[[%lld,%lld]]}", static_cast<long long>(x * 100),
                  static_cast<long long>(y * 100));
    return buf;
}

inline CVBundle Reply(const std::vector<Entry>& entries) {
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
    CVBundle r;
    r.SetBundleArray(CVString("dataset"), list);
    return r;
}

// A parking place "P<n>" at (dx, dy) world units from the centre.
inline Entry Place(int n, double dx, double dy, int nst = 300, int brand = 558, const char* tag = nullptr) {
    Entry e;
    e.in = n;
    e.nst = nst;
    e.geo = PointGeo(kCx + dx, kCy + dy);
    char name[16];
    std::snprintf(name, sizeof(name), "P%d", n);
    e.pkg.SetString(CVString("pkgarcname"), CVString(name));
    e.pkg.SetString(CVString("pkgarccost"), CVString("5"));
    e.pkg.SetString(CVString("pkgbusiness"), CVString("open"));
    e.pkg.SetInt(CVString("pkgbrandid"), brand);
    e.pkg.SetInt(CVString("pkgopenstatus"), 1);
    if (tag) e.pkg.SetString(CVString("pkgarctag"), CVString(tag));
    return e;
}

class CarExtFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Texts are measured and drawn by the host's text class.
        ASSERT_NE(nullptr, vitest::StartEngineJvm()) << host::JvmError();
        _tavmo_vi::vi_map::Init_FontRenderer();
        ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
        char tmpl[] = "/tmp/vi_carext_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(nullptr, made);
        dir = made;
        style = std::make_unique<navilabel::LabelStyle>(dir);
        std::string error;
        ASSERT_TRUE(surface.Create(kSize, kSize, &error)) << error;
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSize, kSize);
        ASSERT_TRUE(engine && engine->m_camera);
        engine->m_camera->setDpiScale(1.0f);
        layer = navilabel::NewLabelLayer(engine, style.get(), renderer);
        ASSERT_NE(nullptr, layer);
        layer->SetMapControl(&control);
        collision.SetShowRect(CVRect(0, 0, kSize, kSize));
        layer->SetCollisionControl(&collision, kOwner);
        WriteStyles();
        data = std::make_unique<CCarExtensionData>();
        data->m_pOwnerLayer = layer;
        startBlocks = CVMem::LiveBlocks();
    }

    void TearDown() override {
        data.reset();
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
        renderer.reset();
        engine.reset();
        surface.Destroy();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void WriteSolid(const std::string& name, int w, int h, uint32_t colour) {
        host::Image image;
        image.width = w;
        image.height = h;
        for (int i = 0; i < w * h; ++i)
            for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(colour >> shift));
        std::string error;
        ASSERT_TRUE(host::WritePng(dir + "/" + name, image, &error)) << error;
    }

    // Point style id with a w x h image "s<id>.png".
    void Icon(int id, int w, int h, uint32_t colour) {
        const std::string name = "s" + std::to_string(id) + ".png";
        WriteSolid(name, w, h, colour);
        style->AddPoint(id, name.c_str());
        images.push_back(CVString(name.c_str()));
    }

    void WriteStyles() {
        for (int id : {375, 370, 658, 609, 442, 547, 300, 301, 566, 575, 576, 577, 578, 1038, 1039, 1056, 1057, 1058,
                       1059, 533, 534, 265})
            Icon(id, 20, 16, 0xC0C0C0FFu);
        for (int brand : {558, 559, 560, 561, 562}) Icon(brand, 16, 16, BrandColour(brand));
        Icon(900, 12, 12, 0xFFFFFFFFu);  // the arc bubble
        for (int id = 25; id <= 28; ++id) style->AddLabel(id, 900, 0, 0, 0, 4, 4, 4, 4);
    }

    CMapStatus Status(float level = 18.0f, int mode = 1, int styleIndex = 0) const {
        CMapStatus s;
        s.centerX = kCx;
        s.centerY = kCy;
        s.level = level;
        s.screenRect = CVRect(0, 0, kSize, kSize);
        s.dpiScale = 2.0f;
        s.naviStatus.words[1] = mode;
        s.naviStatus.words[6] = styleIndex;
        CoordinateTranslator t(s, engine);
        const _VPointF2 corners[4] = {{0, kSize - 1.0f}, {0, 0}, {kSize - 1.0f, 0}, {kSize - 1.0f, kSize - 1.0f}};
        for (int i = 0; i < 4; ++i) {
            _VPointF3 w{0, 0, 0};
            if (t.ScreenToWorld(w, corners[i])) s.geoBound[i] = CVPoint(static_cast<int>(w.x), static_cast<int>(w.y));
        }
        return s;
    }

    _VPointF2 Screen(const CMapStatus& s, double x, double y) {
        CoordinateTranslator t(s, engine);
        _VPointF2 out{0, 0};
        EXPECT_TRUE(t.WorldToScreen(out, _VPointF3{static_cast<float>(x), static_cast<float>(y), 0.0f}));
        return out;
    }

    void Set(CVBundle reply, CMapStatus status, const PKGArcList& arcs = {}, const PKGLabelList& labels = {},
             int minimap = 0) {
        data->Release();
        data->SetData(reply, status, arcs, labels, minimap);
    }

    int Count(const CVString& key) {
        ImageTextrueRes* e = layer->GetImageFromGroup(key);
        return e ? e->refCount : 0;
    }
    int Count(const char* key) { return Count(CVString(key)); }

    // Keys of every style image and of the texts given, all at count 0.
    void ExpectNothingHeld(const std::vector<CVString>& texts = {}) {
        std::vector<CVString> keys = texts;
        for (const CVString& k : images) {
            keys.push_back(k);
            CVString mini("minimap_");
            mini += k;
            keys.push_back(mini);
        }
        for (const CVString& k : keys) EXPECT_EQ(0, Count(k)) << Utf8(k);
    }

    static std::string Utf8(const CVString& s) {
        std::string out;
        for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(static_cast<const unsigned short*>(s)[i]);
        return out;
    }

    std::vector<std::string> ArcNames() const {
        std::vector<std::string> out;
        for (const auto& a : data->Arcs()) {
            std::string name;
            const CVString& n = a.second.name;
            for (int i = 0; i < n.GetLength(); ++i) name += static_cast<char>(static_cast<const unsigned short*>(n)[i]);
            out.push_back(name);
        }
        return out;
    }

    std::string dir;
    std::unique_ptr<navilabel::LabelStyle> style;
    std::vector<CVString> images;
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    TestLayer* layer = nullptr;
    DragControl control;
    CollisionControl collision;
    std::unique_ptr<CCarExtensionData> data;
    long startBlocks = 0;
};

}  // namespace carexttest
