#include "app/map/basemap/vmap/overlay/OverlayDrawUtil.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

double OverlayScale(const CMapStatus& status) { return std::pow(2.0, static_cast<double>(18.0f - status.level)); }

CVRect OverlayViewRect(const CMapStatus& status) {
    int left = status.geoBound[0].x, right = left, top = status.geoBound[0].y, bottom = top;
    for (const CVPoint& p : status.geoBound) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::max(top, p.y), bottom = std::min(bottom, p.y);
    }
    return CVRect(left, top, right, bottom);
}

namespace {
int RectClampInt(double v) {
    if (!(v > INT_MIN)) return INT_MIN;
    if (!(v < INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}
}  // namespace

CVRect OverlayShiftRect(const CVRect& rect, double dx) {
    if (dx == 0.0) return rect;
    return CVRect(RectClampInt(rect.left + dx), rect.top, RectClampInt(rect.right + dx), rect.bottom);
}

double OverlayTextureHeight(const ImageTextrueRes& t) { return t.textureHeight ? t.textureHeight : t.height; }

std::shared_ptr<TextureSampler> OverlaySampler(RenderEngine& engine, SamplerWrapMode u, SamplerWrapMode v) {
    SamplerDescriptor d;
    d.magFilter = eMagFilterLinear;
    d.minFilter = eMinFilterLinear;
    d.wrapS = u;
    d.wrapT = v;
    d.wrapR = eWrapClampToEdge;
    return engine.createSamplerWithDescriptor(d);
}

void OverlayWriteMatrix(RenderEngine& engine, UniformBuffer& uniforms, const RenderMatrix& model) {
    MVPMatrix_Uniforms m{};
    if (engine.m_camera) engine.m_camera->getMVPMatrix(model, m.u_MVPMatrix);
    uniforms.updateUniforms(&m);
    uniforms.syncUniformData();
}

void OverlayWriteColour(UniformBuffer& uniforms, float r, float g, float b, float a) {
    SingleColor_Frag_Uniforms c{};
    ColorHelper::FillColorArray(c.u_color, r, g, b, a);
    uniforms.updateUniforms(&c);
    uniforms.syncUniformData();
}

void OverlayVertices(RenderEngine& engine, Render& render, const void* bytes, unsigned length) {
    if (!bytes || length == 0) return;
    if (length <= kOverlayInlineBytes) {
        render.setVertexBytes(bytes, length, 0);
        return;
    }
    render.setVertexBuffer(engine.createBufferWithBytes(bytes, length, eStorageModeGPU), 0);
}

void OverlayDrawMesh(RenderEngine& engine, Render& render, const unsigned short* indices, unsigned count) {
    if (!indices || count == 0) return;
    std::shared_ptr<VertexBuffer> buffer = engine.createBufferWithBytes(indices, count * 2, eStorageModeGPU);
    if (!buffer) return;
    render.drawIndexedPrimitives(ePrimitiveTriangles, static_cast<int>(buffer->getBufferLength() / 2), eIndexUInt16,
                                 buffer, 0);
}

namespace {
// The GL thread's batch arrays (at most 65,535 vertices' worth).
thread_local OverlayTriangleBatch::Arrays t_batchArrays;
}  // namespace

OverlayTriangleBatch::OverlayTriangleBatch(RenderEngine& engine, Render& render)
    : m_engine(engine), m_render(render), m_a(t_batchArrays.busy ? &m_own : &t_batchArrays) {
    m_a->busy = true;
}

OverlayTriangleBatch::~OverlayTriangleBatch() {
    // What was not flushed is dropped.
    m_a->positions.clear();
    m_a->tex.clear();
    m_a->indices.clear();
    m_a->busy = false;
}

void OverlayTriangleBatch::Add(const PointArray& vertices, const TexCoordArray& tex, const ShortIndexArray& indices) {
    const size_t n = static_cast<size_t>(vertices.GetSize());
    if (n == 0 || indices.GetSize() == 0 || static_cast<size_t>(tex.GetSize()) != 2 * n) return;
    if (n > kOverlayBatchVertices) return;
    for (int i = 0; i < indices.GetSize(); ++i)
        if (indices[i] >= n) return;
    if (m_a->positions.size() / 3 + n > kOverlayBatchVertices) Flush();
    std::vector<float>& pos = m_a->positions;
    const size_t base = pos.size() / 3;
    pos.resize(pos.size() + 3 * n);
    float* out = pos.data() + 3 * base;
    for (size_t i = 0; i < n; ++i, out += 3) {
        const _VDPoint3& p = vertices[static_cast<int>(i)];
        out[0] = static_cast<float>(p.x);
        out[1] = static_cast<float>(p.y);
        out[2] = 0.f;
    }
    m_a->tex.insert(m_a->tex.end(), tex.GetData(), tex.GetData() + tex.GetSize());
    for (int i = 0; i < indices.GetSize(); ++i)
        m_a->indices.push_back(static_cast<unsigned short>(base + indices[i]));
}

void OverlayTriangleBatch::Flush() {
    std::vector<float>& positions = m_a->positions;
    std::vector<float>& tex = m_a->tex;
    std::vector<unsigned short>& indices = m_a->indices;
    if (!indices.empty()) {
        std::shared_ptr<VertexBuffer> posBuffer = m_engine.createBufferWithBytes(
            positions.data(), static_cast<unsigned>(positions.size() * sizeof(float)), eStorageModeGPU);
        std::shared_ptr<VertexBuffer> texBuffer = m_engine.createBufferWithBytes(
            tex.data(), static_cast<unsigned>(tex.size() * sizeof(float)), eStorageModeGPU);
        std::shared_ptr<VertexBuffer> idxBuffer = m_engine.createBufferWithBytes(
            indices.data(), static_cast<unsigned>(indices.size() * 2), eStorageModeGPU);
        if (posBuffer && texBuffer && idxBuffer) {
            m_render.setVertexBuffer(posBuffer, 0);
            m_render.setVertexBuffer(texBuffer, 1);
            m_render.drawIndexedPrimitives(ePrimitiveTriangles, static_cast<int>(indices.size()), eIndexUInt16,
                                           idxBuffer, 0);
        }
    }
    positions.clear();
    tex.clear();
    indices.clear();
}

}  // namespace _tavmo_framework
