#include "app/map/basemap/vmap/vcarextensionlayer/MockLayer.h"

#include <cmath>
#include <limits>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

VHRESULT IVMockLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::MockLayer>(iid, out);
}

namespace _tavmo_framework {

namespace {

constexpr const char* kMockLogTag = "mocklayer";

bool MockInt(double v, int& out) {
    if (!std::isfinite(v) || v <= static_cast<double>(std::numeric_limits<int>::min()) - 1.0 ||
        v >= static_cast<double>(std::numeric_limits<int>::max()) + 1.0)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool MockColour(double v, unsigned int& out) {
    if (!std::isfinite(v) || v <= -1.0 || v >= 4294967296.0) return false;
    out = static_cast<unsigned int>(v < 0.0 ? 0.0 : v);
    return true;
}

// Reads the groups of one array; read(group, item) answers false for an item
// to skip. Skipped items are counted into one log line.
template <class Item, class Read>
void ReadMockList(CVBundle& bundle, const char* key, int group, CVArray<Item>& list, Read read) {
    const CVArray<double>* values = bundle.GetDoubleArray(CVString(key));
    if (!values || values->IsEmpty() || values->GetSize() % group != 0) return;
    const int count = values->GetSize() / group;
    if (count > MockLayerData::kMaxItems) {
        CVLog::LogTag(kLogWarn, kMockLogTag, "\"%s\" of %d items refused (at most %d)", key, count,
                      MockLayerData::kMaxItems);
        return;
    }
    int skipped = 0;
    for (int i = 0; i < count; ++i) {
        Item item;
        if (read(values->GetData() + static_cast<size_t>(i) * group, item))
            list.Add(item);
        else
            ++skipped;
    }
    if (skipped > 0)
        CVLog::LogTag(kLogWarn, kMockLogTag, "\"%s\": %d items skipped (a value not finite or out of range)", key,
                      skipped);
}

bool ReadMockLine(const double* g, MockLine& item) {
    return MockInt(g[0], item.shape.x1) && MockInt(g[1], item.shape.y1) && MockInt(g[2], item.shape.x2) &&
           MockInt(g[3], item.shape.y2) && MockColour(g[4], item.colour) && MockInt(g[5], item.size);
}

}  // namespace

MockLayerData::MockLayerData() = default;

MockLayerData::~MockLayerData() { Release(); }

void MockLayerData::Release() {
    worldPoints.RemoveAll();
    worldLines.RemoveAll();
    screenPoints.RemoveAll();
    screenLines.RemoveAll();
}

void MockLayerData::SetData(CVBundle& bundle) {
    ReadMockList(bundle, "ps", 5, worldPoints, [](const double* g, MockPoint3& item) {
        return MockInt(g[0], item.shape.x) && MockInt(g[1], item.shape.y) && MockInt(g[2], item.shape.z) &&
               MockColour(g[3], item.colour) && MockInt(g[4], item.size);
    });
    ReadMockList(bundle, "ls", 6, worldLines, ReadMockLine);
    ReadMockList(bundle, "sps", 4, screenPoints, [](const double* g, MockPoint& item) {
        return MockInt(g[0], item.shape.x) && MockInt(g[1], item.shape.y) && MockColour(g[2], item.colour) &&
               MockInt(g[3], item.size);
    });
    ReadMockList(bundle, "sls", 6, screenLines, ReadMockLine);
}

MockLayer::MockLayer() {
    for (MockLayerData& b : m_buffers) b.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_buffers[0], &m_buffers[1], nullptr);
}

MockLayer::~MockLayer() {
    m_colourUniforms.reset();
    m_matrixUniforms.reset();
    m_states.depthStencil.reset();
    m_states.pipeline.reset();
}

VHRESULT MockLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || !(iid == kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return V_S_OK;
}

void MockLayer::SetDataCallBackFunc(VLayerDataCallback fn) { m_callback.store(fn, std::memory_order_release); }

int MockLayer::Req(CMapStatus& status) {
    if (!IsNeedLoad(status)) return 0;
    SetNeedLoadState(LOAD_NONE);
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (!m_dataControl.GetBufferData(DATA_READY)) return 0;
    }
    // The host is asked with no lock held.
    CVBundle request;
    void* context = nullptr;
    const VLayerDataCallback callback = m_callback.load(std::memory_order_acquire);
    const int answered = callback ? callback(request, reinterpret_cast<unsigned long>(this), context) : 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* ready = static_cast<MockLayerData*>(m_dataControl.GetBufferData(DATA_READY));
        if (ready) {
            ready->Release();
            if (answered) ready->SetData(request);
        }
    }
    m_dataControl.SwapBuffers();
    return 1;
}

void MockLayer::ClearLayer() {
    CVMutexLock lock(m_dataControl.Mutex());
    for (MockLayerData& b : m_buffers) b.Release();
}

void MockLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    if (!IsShown()) {
        ReleaseImageRes();
        return;
    }
    if (!m_states.pipeline) {
        RenderPiplineDescriptor d;
        d.shaderType = eKShaderPositionPureColor;
        d.colorAttachment.blendingEnabled = false;
        m_states.pipeline = engine->createRenderPipelineWithDescriptor(d);
    }
    if (!m_matrixUniforms) m_matrixUniforms = engine->createUniformBufferWithSize(64);
    if (!m_colourUniforms) m_colourUniforms = engine->createUniformBufferWithSize(16);
    int pending = 0;
    if (!m_dataControl.GetShowData(status, pending)) return;
    // The items are copied under the lock a request or a clear takes.
    std::vector<MockPoint3> worldPoints;
    std::vector<MockLine> worldLines, screenLines;
    std::vector<MockPoint> screenPoints;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<MockLayerData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (!shown) return;
        auto copy = [](const auto& from, auto& to) { to.assign(from.GetData(), from.GetData() + from.GetSize()); };
        copy(shown->worldPoints, worldPoints);
        copy(shown->worldLines, worldLines);
        copy(shown->screenPoints, screenPoints);
        copy(shown->screenLines, screenLines);
    }
    for (const MockPoint3& p : worldPoints) DrawPoint(status, p.shape, p.colour, p.size);
    for (const MockLine& l : worldLines) DrawLine(status, l.shape, l.colour, l.size);
    for (const MockPoint& p : screenPoints) DrawScreenPoint(status, p.shape, p.colour, p.size);
    for (const MockLine& l : screenLines) DrawScreenLine(status, l.shape, l.colour, l.size);
}

void MockLayer::DrawItem(bool screen, unsigned long colour, const float* vertices, int count, PrimitiveMode mode) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !m_matrixUniforms || !m_colourUniforms) return;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render) return;
    render->setRenderStatus(m_states);
    MVPMatrix_Uniforms mvp{};
    if (engine->m_camera) {
        const RenderMatrix identity;
        if (screen)
            engine->m_camera->get2DMVPMatrix(identity, mvp.u_MVPMatrix);
        else
            engine->m_camera->getMVPMatrix(identity, mvp.u_MVPMatrix);
    }
    m_matrixUniforms->updateUniforms(&mvp);
    m_matrixUniforms->syncUniformData();
    SingleColor_Frag_Uniforms c{};
    ColorHelper::FillColorArray(c.u_color, static_cast<float>(colour & 0xff) / 255.0f,
                                static_cast<float>((colour >> 8) & 0xff) / 255.0f,
                                static_cast<float>((colour >> 16) & 0xff) / 255.0f,
                                static_cast<float>((colour >> 24) & 0xff) / 255.0f);
    m_colourUniforms->updateUniforms(&c);
    m_colourUniforms->syncUniformData();
    render->setVertexBytes(vertices, static_cast<unsigned>(count * 3 * sizeof(float)), 0);
    render->setVertexUniformBuffer(m_matrixUniforms, 1);
    render->setFragmentUniformBuffer(m_colourUniforms, 0);
    render->drawPrimitves(mode, 0, count);
}

namespace {

float MockWorldScale(const CMapStatus& status) {
    const float power = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    return 1.0f / power;
}

// Screen pixels (from the top left, y down) in the 2D frame of the camera:
// pixels from the view centre, y up.
_VPointF2 MockScreen(const std::shared_ptr<RenderEngine>& engine, float x, float y) {
    if (!engine || !engine->m_camera) return {x, y};
    const int* vp = engine->m_camera->getViewport();
    return {x - static_cast<float>(vp[2]) / 2.0f, static_cast<float>(vp[3]) / 2.0f - y};
}

float MockHalfSize(const std::shared_ptr<RenderEngine>& engine, int size) {
    const float dpi = engine && engine->m_camera ? engine->m_camera->getDpiScale() : 1.0f;
    return static_cast<float>(size / 2) * dpi;
}

}  // namespace

void MockLayer::DrawPoint(CMapStatus& status, _VPoint3 point, unsigned long colour, int size) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    const float s = MockWorldScale(status);
    const float x = static_cast<float>(s * (point.x - status.centerX));
    const float y = static_cast<float>(s * (point.y - status.centerY));
    const float z = static_cast<float>(point.z) * s;
    const float h = MockHalfSize(engine, size);
    const float v[12] = {x - h, y - h, z, x + h, y - h, z, x - h, y + h, z, x + h, y + h, z};
    DrawItem(false, colour, v, 4, ePrimitiveTriangleStrip);
}

void MockLayer::DrawLine(CMapStatus& status, _VLine line, unsigned long colour, int) {
    if (!GetRenderEngine()) return;
    const float s = MockWorldScale(status);
    const float v[6] = {static_cast<float>(s * (line.x1 - status.centerX)),
                        static_cast<float>(s * (line.y1 - status.centerY)),
                        0.0f,
                        static_cast<float>(s * (line.x2 - status.centerX)),
                        static_cast<float>(s * (line.y2 - status.centerY)),
                        0.0f};
    DrawItem(false, colour, v, 2, ePrimitiveLines);
}

void MockLayer::DrawScreenPoint(CMapStatus&, _VPoint point, unsigned long colour, int size) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    const float h = MockHalfSize(engine, size);
    const _VPointF2 c = MockScreen(engine, static_cast<float>(point.x), static_cast<float>(point.y));
    const float x = c.x, y = c.y;
    const float v[12] = {x - h, y - h, 0, x + h, y - h, 0, x - h, y + h, 0, x + h, y + h, 0};
    DrawItem(true, colour, v, 4, ePrimitiveTriangleStrip);
}

void MockLayer::DrawScreenLine(CMapStatus&, _VLine line, unsigned long colour, int) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    const _VPointF2 a = MockScreen(engine, static_cast<float>(line.x1), static_cast<float>(line.y1));
    const _VPointF2 b = MockScreen(engine, static_cast<float>(line.x2), static_cast<float>(line.y2));
    const float v[6] = {a.x, a.y, 0.0f, b.x, b.y, 0.0f};
    DrawItem(true, colour, v, 2, ePrimitiveLines);
}

}  // namespace _tavmo_framework
