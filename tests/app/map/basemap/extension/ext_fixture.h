// The extension line suites' world: a map view (the registry's controller
// with its GL engine on a 512 x 512 surface, black grid) holding the real
// style component on a stylegen root whose map pack carries the extension
// tables and pictures below, and a layer of the view whose frames draw what
// the test hands it. The layer's engine forwards to the view's and counts
// the indexed draws through its Render.
//
// Extension styles (point.sty / imgres.cfg / line.sty of mode_1/map.rs):
//   point 311 dash.png (8 x 8 white), 315 smooth.png (8 x 8 white), 316
//   arrow.png (8 x 8 clear), 320 linetex.png (8 x 8 green), 321 focustex.png
//   (8 x 8 blue)
//   line 171 red, width 4; 172 texture 320, width 4; 175 blue, texture 321;
//   208 magenta, width 4; 217 yellow, width 4, no texture; 218 width 0
//   surface 60 cyan bordered by line 171; 61 yellow, no border
// Traffic styles (map.sty, kind 1): 5001 image trafficred.png (8 x 8 red),
// 5002 trafficgreen.png (8 x 8 green) at every level; 5003 trafficred.png
// only at levels 1-10.
//
// Threads: the GL thread only (the test's).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../style/style_root.h"
#include "app/map/basemap/extension/ExtLineDrawObj.h"
#include "app/map/basemap/extension/TrafficData.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "app/map/style/VStyle.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/mapfakes/forwarding_render.h"
#include "support/mapfakes/mapfakes.h"
#include "support/mapfakes/styled_view.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMsg.h"

namespace exttest {

using namespace _tavmo_framework;
using _tavmo_vi::CVString;

constexpr int kSize = 512;
// The line suites give their boxes in the middle 256 x 256 of the view
// (at level 18 a map unit is a pixel): kMid + x.
constexpr int kMid = (kSize - 256) / 2;
constexpr uint32_t kBlack = 0x000000FFu;  // the grid, as a frame pixel (0xRRGGBBAA)

// One indexed draw as the engine saw it.
struct IndexedDraw {
    int count = 0;
    int first = 0;
    unsigned bufferIndices = 0;  // the index buffer's length / 2
};

// Forwards every call to the view's Render and records the indexed draws.
class CountingRender : public ForwardingRender {
public:
    using ForwardingRender::ForwardingRender;
    void drawIndexedPrimitives(_tavmo_vi::PrimitiveMode m, int count, _tavmo_vi::IndexType t,
                               const std::shared_ptr<_tavmo_vi::VertexBuffer>& indices, int first) override {
        draws.push_back({count, first, indices ? indices->getBufferLength() / 2 : 0u});
        ForwardingRender::drawIndexedPrimitives(m, count, t, indices, first);
    }

    std::vector<IndexedDraw> draws;
};

// The view's engine with the counting Render.
class CountingEngine : public _tavmo_vi::RenderEngine {
public:
    explicit CountingEngine(std::shared_ptr<_tavmo_vi::RenderEngine> real)
        : m_real(std::move(real)), render(std::make_shared<CountingRender>(m_real->getRender())) {
        m_camera = m_real->m_camera;
    }
    std::shared_ptr<_tavmo_vi::Render> getRender() const override { return render; }
    std::shared_ptr<_tavmo_vi::VertexBuffer> createBufferWithLength(unsigned l, _tavmo_vi::StorageMode m) override {
        return m_real->createBufferWithLength(l, m);
    }
    std::shared_ptr<_tavmo_vi::VertexBuffer> createBufferWithBytes(const void* b, unsigned l,
                                                                   _tavmo_vi::StorageMode m) override {
        return m_real->createBufferWithBytes(b, l, m);
    }
    std::shared_ptr<_tavmo_vi::VertexBuffer> createBufferWithBytesNoCopy(void* b, unsigned l, void (*r)(void*, int),
                                                                         _tavmo_vi::StorageMode m) override {
        return m_real->createBufferWithBytesNoCopy(b, l, r, m);
    }
    std::shared_ptr<_tavmo_vi::RenderTexture> createTextureWithDescriptor(const _tavmo_vi::TextureDescriptor& d) override {
        return m_real->createTextureWithDescriptor(d);
    }
    std::shared_ptr<_tavmo_vi::TextureSampler> createSamplerWithDescriptor(const _tavmo_vi::SamplerDescriptor& d) override {
        return m_real->createSamplerWithDescriptor(d);
    }
    std::shared_ptr<_tavmo_vi::PiplineState> createRenderPipelineWithDescriptor(
        const _tavmo_vi::RenderPiplineDescriptor& d) override {
        return m_real->createRenderPipelineWithDescriptor(d);
    }
    std::shared_ptr<_tavmo_vi::DepthStencilState> createDepthStencilWithDescriptor(
        const _tavmo_vi::DepthStencilDescriptor& d) override {
        return m_real->createDepthStencilWithDescriptor(d);
    }
    std::shared_ptr<_tavmo_vi::UniformBuffer> createUniformBufferWithSize(unsigned b) override {
        return m_real->createUniformBufferWithSize(b);
    }
    void createUniformBufferWithType(_tavmo_vi::eKShaderType t, std::shared_ptr<_tavmo_vi::UniformBuffer>& v,
                                     std::shared_ptr<_tavmo_vi::UniformBuffer>& f) override {
        m_real->createUniformBufferWithType(t, v, f);
    }
    void resize(int w, int h) override { m_real->resize(w, h); }
    bool isSupportsNPOT() const override { return m_real->isSupportsNPOT(); }
    void setGPUBufferInvalid() override { m_real->setGPUBufferInvalid(); }

private:
    std::shared_ptr<_tavmo_vi::RenderEngine> m_real;

public:
    std::shared_ptr<CountingRender> render;
};

// A layer of the view: its frames call draw (when set).
typedef mapfakes::FrameLayer ExtLayer;

// A w x h picture of one 0xRRGGBBAA colour.
inline host::Image Solid(int w, int h, uint32_t colour) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 4; ++c) image.rgba.push_back(static_cast<uint8_t>(colour >> (24 - 8 * c)));
    return image;
}

struct World {
    styletest::StyleRoot root;
    host::GlSurface surface;
    CVMapControl* view = nullptr;
    ExtLayer* layer = nullptr;
    std::shared_ptr<CountingEngine> engine;
    std::string error;

    static World* Get() {
        static World* w = Open();
        return w;
    }

    // A map status at (cx, cy) and level for the view.
    static CMapStatus Status(double cx, double cy, float level) {
        CMapStatus s;
        s.centerX = cx;
        s.centerY = cy;
        s.level = level;
        s.screenRect = CVRect(0, 0, kSize, kSize);
        s.dpiScale = 1.0f;
        return s;
    }

    // One frame of the view with draw in the layer; the frame read back.
    host::Image Frame(std::function<void(CMapStatus&)> draw) {
        engine->render->draws.clear();
        return mapfakes::DrawFrame(view, surface, layer, std::move(draw));
    }

private:
    static void WritePack(World& w) {
        namespace st = styletest;
        const std::string dir = w.root.dir.path();
        mapfakes::PackEntries pack(dir);
        for (const char* name : {"background_grid.png", "roadhat.png", "road.png", "roadhalo.png", "roadhalohat.png"})
            pack.WritePicture(name, Solid(8, 8, 0x808080FFu));
        pack.WritePicture("dash.png", Solid(8, 8, 0xFFFFFFFFu));
        pack.WritePicture("smooth.png", Solid(8, 8, 0xFFFFFFFFu));
        pack.WritePicture("arrow.png", Solid(8, 8, 0x00000000u));
        pack.WritePicture("linetex.png", Solid(8, 8, 0x00FF00FFu));
        pack.WritePicture("focustex.png", Solid(8, 8, 0x0000FFFFu));
        pack.WritePicture("trafficred.png", Solid(8, 8, 0xFF0000FFu));
        pack.WritePicture("trafficgreen.png", Solid(8, 8, 0x00FF00FFu));
        // point.sty: ids 1-330; imgres.cfg: the pictures by source id.
        std::string points = "[";
        for (int id = 1; id <= 330; ++id) {
            const int src = id == 311 ? 1 : id == 315 ? 2 : id == 316 ? 3 : id == 320 ? 4 : id == 321 ? 5 : 0;
            points += (id > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(id) + ",\"srcID\":" +
                      std::to_string(src) + "}";
        }
        points += "]";
        const std::string imgres =
            "[{\"id\":1,\"src\":\"/dash.png\"},{\"id\":2,\"src\":\"/smooth.png\"},{\"id\":3,\"src\":\"/arrow.png\"},"
            "{\"id\":4,\"src\":\"/linetex.png\"},{\"id\":5,\"src\":\"/focustex.png\"}]";
        // line.sty: ids 60-218 (index 60 first); every key given, none sticky.
        std::string lines = "[";
        for (int id = 60; id <= 218; ++id) {
            int r = 0, g = 0, b = 0, weight = 4, tex = 0;
            if (id == 171) r = 255;
            if (id == 172) tex = 320;
            if (id == 175) b = 255, tex = 321;
            if (id == 217) r = g = 255;
            if (id == 218) weight = 0;
            if (id == 208) r = b = 255;
            lines += (id > 60 ? "," : "") + std::string("{\"id\":") + std::to_string(id) + ",\"r\":" + std::to_string(r) +
                     ",\"g\":" + std::to_string(g) + ",\"b\":" + std::to_string(b) + ",\"weight\":" +
                     std::to_string(weight) + ",\"endcap\":0,\"opacity\":1.0,\"startArrow\":0,\"endArrow\":0,"
                     "\"dashstyle\":" + std::to_string(tex) + "}";
        }
        lines += "]";
        // surface.sty: 60 cyan with the red border 171, 61 yellow without border.
        const std::string surfaces =
            "[{\"id\":60,\"srcID\":171,\"r\":0,\"g\":255,\"b\":255,\"opacity\":1.0},"
            "{\"id\":61,\"srcID\":0,\"r\":255,\"g\":255,\"b\":0,\"opacity\":1.0}]";
        w.root.Write("point.sty", points);
        w.root.Write("imgres.cfg", imgres);
        w.root.Write("line.sty", lines);
        w.root.Write("surface.sty", surfaces);
        for (const char* name : {"point.sty", "imgres.cfg", "line.sty", "surface.sty"})
            pack.list.push_back(std::string(name) + "=" + dir + "/" + name);
        w.root.Write("mode_1/map.dat", "map v1");
        pack.list.push_back("map.dat=" + dir + "/mode_1/map.dat");
        st::Pack(dir + "/mode_1/map.rs", pack.list);
        // Traffic styles: kind-1 records with an image each.
        const std::string body =
            "{\"line\": [{\"draw_id\": 9001, \"color\": " + std::to_string(0xFF0000FFu) +
            ", \"image2\": \"trafficred\"}, {\"draw_id\": 9002, \"color\": " + std::to_string(0xFF00FF00u) +
            ", \"image2\": \"trafficgreen\"}]}";
        std::string levels;
        for (int i = 1; i <= 20; ++i) {
            levels += (i > 1 ? ", " : "") + std::string("{\"5001\": [9001], \"5002\": [9002]") +
                      (i <= 10 ? ", \"5003\": [9001]" : "") + "}";
        }
        st::Sty(dir + "/mode_1/map.sty", "{\"head\": {}, \"levels\": [" + levels + "], \"body\": " + body + "}");
    }

    static World* Open() {
        auto* w = new World();
        WritePack(*w);
        if (::testing::Test::HasFatalFailure()) return Fail(w, "style pack");
        w->view = mapfakes::MakeStyledView(w->surface, kSize, w->root.Root(), w->root.Indoor(), 0xFF000000u, w->error);
        if (!w->view) return Fail(w, w->error);
        w->layer = _tavmo_vi::VNew<ExtLayer>(1, __FILE__, __LINE__);
        if (!mapfakes::AddViewLayer(w->view, w->layer)) return Fail(w, "layer");
        w->layer->AttachSytleMan(w->view->GetStyle());
        w->engine = std::make_shared<CountingEngine>(w->view->GetRenderEngine());
        w->layer->SetRenderEngine(w->engine);
        return w;
    }
    static World* Fail(World* w, const std::string& why) {
        w->error = why;
        w->view = nullptr;
        return w;
    }
};

// Suites that need the world skip the test when it could not be opened.
#define EXT_WORLD(w)                                          \
    World* w = World::Get();                                  \
    ASSERT_NE(nullptr, w);                                    \
    ASSERT_NE(nullptr, w->view) << "world: " << w->error;

// A polyline element of one part.
inline CGeoElement3D Line(const std::vector<std::pair<int, int>>& pts, int nst = 0, int in = 0) {
    CGeoElement3D e;
    e.m_geoPt3D.SetType(2);
    CVArray<_VPoint3> part;
    for (const auto& p : pts) part.Add(_VPoint3{p.first, p.second, 0});
    e.m_geoPt3D.AddPart(part);
    e.m_attr.m_nNormalStyle = nst;
    e.m_attr.m_nIn = in;
    return e;
}

// Pixels of the frame (local box, y up) equal to colour within tolerance 8.
inline int Count(const host::Image& img, int x0, int y0, int x1, int y1, uint32_t colour) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(kSize, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(kSize, x1); ++x)
            n += host::PixelNear(img.At(x, kSize - 1 - y), colour, 8) ? 1 : 0;
    return n;
}

}  // namespace exttest
