// Overlay items drawn in real frames: the drawharness view (1024 x 1024,
// magenta grid), a layer of the view whose frames hand the status to an
// overlay layer (request, then draw), and that overlay layer's engine
// forwarding to the view's while it journals every draw with what it read.
//
// Threads: the GL thread only (the test's).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "overlay_bundles.h"
#include "support/drawharness/drawharness.h"
#include "support/mapfakes/styled_view.h"

namespace overlaydraw {

using namespace _tavmo_framework;
using drawharness::kSize;

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kBlue = 0x0000FFFFu;
constexpr uint32_t kWhitePx = 0xFFFFFFFFu;
constexpr uint32_t kBackground = drawharness::kMagenta;

// One draw as the render saw it.
struct Draw {
    int mode = 0;
    bool indexed = false;
    int count = 0;         // indices or vertices drawn
    int first = 0;
    int vertices = 0;      // in stream 0 (12 bytes each)
    int indexBufferCount = 0;
    int maxIndex = -1;     // of the indices drawn
    bool inlineVertices = false;
    const void* texture = nullptr;
    int wrapS = -1, wrapT = -1;
};

class JournalRender : public _tavmo_vi::Render {
public:
    explicit JournalRender(std::shared_ptr<_tavmo_vi::Render> real) : m_real(std::move(real)) {}
    bool beginFrame(_tavmo_vi::ClearBufferMode m, unsigned c, float d, unsigned char s) override {
        return m_real->beginFrame(m, c, d, s);
    }
    void endFrame() override { m_real->endFrame(); }
    bool getFrameBuffer(int x, int y, int w, int h, void* out) override { return m_real->getFrameBuffer(x, y, w, h, out); }
    void clearFrame(_tavmo_vi::ClearBufferMode m, unsigned c, float d, unsigned char s) override {
        m_real->clearFrame(m, c, d, s);
    }
    void setVertexBuffer(const std::shared_ptr<_tavmo_vi::VertexBuffer>& b, int i) override {
        if (i == 0) {
            m_vertices = b ? static_cast<int>(b->getBufferLength() / 12) : 0;
            m_inline = false;
        }
        m_real->setVertexBuffer(b, i);
    }
    void setVertexBytes(const void* b, unsigned l, int i) override {
        maxVertexBytes = std::max(maxVertexBytes, l);
        if (i == 0) {
            m_vertices = static_cast<int>(l / 12);
            m_inline = true;
        }
        m_real->setVertexBytes(b, l, i);
    }
    void setVertexUniformBuffer(const std::shared_ptr<_tavmo_vi::UniformBuffer>& b, int i) override {
        m_real->setVertexUniformBuffer(b, i);
    }
    void setFragmentUniformBuffer(const std::shared_ptr<_tavmo_vi::UniformBuffer>& b, int i) override {
        m_real->setFragmentUniformBuffer(b, i);
    }
    void setRenderStatus(const _tavmo_vi::RenderStates& s) override { m_real->setRenderStatus(s); }
    void drawPrimitves(_tavmo_vi::PrimitiveMode m, int f, int c) override {
        Draw d = Current(m);
        d.count = c;
        d.first = f;
        d.maxIndex = f + c - 1;
        draws.push_back(d);
        m_real->drawPrimitves(m, f, c);
    }
    void drawIndexedPrimitives(_tavmo_vi::PrimitiveMode m, int count, _tavmo_vi::IndexType t,
                               const std::shared_ptr<_tavmo_vi::VertexBuffer>& indices, int first) override {
        Draw d = Current(m);
        d.indexed = true;
        d.count = count;
        d.first = first;
        auto it = bytes.find(indices.get());
        if (it != bytes.end()) {
            const auto* idx = reinterpret_cast<const unsigned short*>(it->second.data());
            const int n = static_cast<int>(it->second.size() / 2);
            d.indexBufferCount = n;
            for (int i = first; i < first + count && i < n; ++i) d.maxIndex = std::max<int>(d.maxIndex, idx[i]);
        }
        draws.push_back(d);
        m_real->drawIndexedPrimitives(m, count, t, indices, first);
    }
    void setTextureAndSampler(const std::shared_ptr<_tavmo_vi::RenderTexture>& t,
                              const std::shared_ptr<_tavmo_vi::TextureSampler>& s, int u) override {
        m_texture = t.get();
        m_wrapS = s ? s->getDescriptor().wrapS : -1;
        m_wrapT = s ? s->getDescriptor().wrapT : -1;
        m_real->setTextureAndSampler(t, s, u);
    }
    void setStencilReferenceValue(unsigned v) override { m_real->setStencilReferenceValue(v); }

    void Clear() {
        draws.clear();
        bytes.clear();
        maxVertexBytes = 0;
        buffers = 0;
    }

    std::vector<Draw> draws;
    // The bytes of every buffer made this frame, by buffer.
    std::map<const void*, std::vector<unsigned char>> bytes;
    unsigned maxVertexBytes = 0;
    int buffers = 0;

private:
    Draw Current(_tavmo_vi::PrimitiveMode m) const {
        Draw d;
        d.mode = m;
        d.vertices = m_vertices;
        d.inlineVertices = m_inline;
        d.texture = m_texture;
        d.wrapS = m_wrapS;
        d.wrapT = m_wrapT;
        return d;
    }
    std::shared_ptr<_tavmo_vi::Render> m_real;
    int m_vertices = 0;
    bool m_inline = false;
    const void* m_texture = nullptr;
    int m_wrapS = -1, m_wrapT = -1;
};

class JournalEngine : public _tavmo_vi::RenderEngine {
public:
    explicit JournalEngine(std::shared_ptr<_tavmo_vi::RenderEngine> real)
        : m_real(std::move(real)), render(std::make_shared<JournalRender>(m_real->getRender())) {
        m_camera = m_real->m_camera;
    }
    std::shared_ptr<_tavmo_vi::Render> getRender() const override { return render; }
    std::shared_ptr<_tavmo_vi::VertexBuffer> createBufferWithLength(unsigned l, _tavmo_vi::StorageMode m) override {
        return m_real->createBufferWithLength(l, m);
    }
    std::shared_ptr<_tavmo_vi::VertexBuffer> createBufferWithBytes(const void* b, unsigned l,
                                                                   _tavmo_vi::StorageMode m) override {
        auto made = m_real->createBufferWithBytes(b, l, m);
        if (made && b) {
            // Kept alive for the frame so that no later buffer takes its address.
            keep.push_back(made);
            render->bytes[made.get()].assign(static_cast<const unsigned char*>(b), static_cast<const unsigned char*>(b) + l);
        }
        render->buffers++;
        return made;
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
    bool isContextCurrent() const override { return m_real->isContextCurrent(); }

    std::shared_ptr<_tavmo_vi::RenderEngine> m_real;
    std::shared_ptr<JournalRender> render;
    std::vector<std::shared_ptr<_tavmo_vi::VertexBuffer>> keep;
};

// The process's overlay world, made once.
struct World {
    drawharness::View* view = nullptr;
    mapfakes::FrameLayer* frameLayer = nullptr;
    std::shared_ptr<JournalEngine> engine;
    std::string error;

    static World* Get() {
        static World* w = Open();
        return w;
    }

    // One frame at (cx, cy) and level with layer's items, then after (when
    // given) in the same frame; the status the frame had is kept in shown.
    host::Image Frame(CSDKLayer* layer, double cx, double cy, float level,
                      std::function<void(CMapStatus&)> after = nullptr) {
        CMapStatus s = view->control->GetMapStatus(0);
        s.centerX = cx;
        s.centerY = cy;
        s.level = level;
        s.rotation = 0;
        s.overlooking = 0;
        view->control->SetMapStatus(s, 0, 0, 0);
        engine->render->Clear();
        engine->keep.clear();
        layer->SetRenderEngine(engine);
        layer->SetMapControl(view->control);
        host::Image image = mapfakes::DrawFrame(view->control, view->surface, frameLayer, [&](CMapStatus& status) {
            shown = status;
            layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            layer->Req(status);
            layer->Draw(status, static_cast<DRAW_TYPE>(0));
            if (after) after(status);
        });
        engine->keep.clear();
        return image;
    }

    CMapStatus shown;

private:
    static World* Open() {
        auto* w = new World();
        w->view = drawharness::View::Get();
        if (!w->view) {
            w->error = drawharness::View::Error();
            return w;
        }
        w->frameLayer = _tavmo_vi::VNew<mapfakes::FrameLayer>(1, __FILE__, __LINE__);
        if (!mapfakes::AddViewLayer(w->view->control, w->frameLayer)) {
            w->error = "layer";
            w->view = nullptr;
            return w;
        }
        w->engine = std::make_shared<JournalEngine>(w->view->control->GetRenderEngine());
        return w;
    }
};

#define OVERLAY_WORLD(w)                 \
    World* w = World::Get();             \
    ASSERT_NE(nullptr, w);               \
    ASSERT_NE(nullptr, w->view) << w->error;

// An overlay layer held for one test.
struct Layer {
    CSDKLayer* layer = _tavmo_vi::VNew<CSDKLayer>(1, __FILE__, __LINE__);
    Layer() { layer->AddRef(); }
    ~Layer() {
        layer->SetRenderEngine(nullptr);
        layer->Release();
    }
    CSDKLayer* operator->() { return layer; }
    void Add(const CVBundle& b) {
        CMapStatus s;
        layer->AddOneItem(b, s);
    }
};

// Pixel of map point (x, y) in a frame centred on (cx, cy) at level.
struct Probe {
    double cx, cy, s;
    Probe(double x, double y, float level) : cx(x), cy(y), s(std::pow(2.0, 18.0 - level)) {}
    int Col(double x) const { return static_cast<int>(std::floor(kSize / 2 + (x - cx) / s)); }
    int Row(double y) const { return static_cast<int>(std::floor(kSize / 2 - (y - cy) / s)); }
};

inline uint32_t At(const host::Image& img, int col, int row) {
    if (col < 0 || row < 0 || col >= img.width || row >= img.height) return 0;
    return img.At(col, row);
}

// Pixels of colour on row from col0 to col1 (inclusive), or on a column.
inline int RunOnRow(const host::Image& img, int row, int col0, int col1, uint32_t colour) {
    int n = 0;
    for (int c = col0; c <= col1; ++c) n += At(img, c, row) == colour;
    return n;
}
inline int RunOnCol(const host::Image& img, int col, int row0, int row1, uint32_t colour) {
    int n = 0;
    for (int r = row0; r <= row1; ++r) n += At(img, col, r) == colour;
    return n;
}
inline int CountIn(const host::Image& img, uint32_t colour) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) n += img.At(x, y) == colour;
    return n;
}

// Keeps the frame as a PNG when the test has failed.
inline void KeepOnFailure(const host::Image& img, const std::string& name) {
    if (!::testing::Test::HasFailure()) return;
    const char* dir = std::getenv("VI_BINARY_DIR");
    host::WritePng(std::string(dir ? dir : ".") + "/overlaydraw." + name + ".png", img);
}

}  // namespace overlaydraw
