#include "app/map/basemap/vmap/overlay/OverlayDrawUtil.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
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
    : m_engine(engine),
      m_render(render),
      m_a(t_batchArrays.busy ? &m_own : &t_batchArrays),
      m_sink(m_a->positions, m_a->tex, m_pieceTriangles) {
    m_a->busy = true;
}

OverlayTriangleBatch::~OverlayTriangleBatch() {
    // What was not flushed is dropped.
    m_a->positions.Clear();
    m_a->tex.Clear();
    m_a->indices.Clear();
    m_a->busy = false;
}

void OverlayTriangleBatch::Add(const PointArray& vertices, const TexCoordArray& tex, const ShortIndexArray& indices) {
    const size_t n = static_cast<size_t>(vertices.GetSize());
    if (n == 0 || indices.GetSize() == 0 || static_cast<size_t>(tex.GetSize()) != 2 * n) return;
    if (n > kOverlayBatchVertices) return;
    for (int i = 0; i < indices.GetSize(); ++i)
        if (indices[i] >= n) return;
    if (m_a->positions.Size() / 3 + n > kOverlayBatchVertices) Flush();
    const size_t base = m_a->positions.Size() / 3;
    float* out = m_a->positions.Extend(3 * n);
    for (size_t i = 0; i < n; ++i, out += 3) {
        const _VDPoint3& p = vertices[static_cast<int>(i)];
        out[0] = static_cast<float>(p.x);
        out[1] = static_cast<float>(p.y);
        out[2] = 0.f;
    }
    std::copy(tex.GetData(), tex.GetData() + tex.GetSize(), m_a->tex.Extend(2 * n));
    unsigned short* idx = m_a->indices.Extend(static_cast<size_t>(indices.GetSize()));
    for (int i = 0; i < indices.GetSize(); ++i) idx[i] = static_cast<unsigned short>(base + indices[i]);
}

LineTriangleSink& OverlayTriangleBatch::BeginPiece() {
    m_pieceStart = m_a->positions.Size() / 3;
    return m_sink;
}

void OverlayTriangleBatch::EndPiece() {
    OverlayStore<float>& pos = m_a->positions;
    OverlayStore<float>& tex = m_a->tex;
    const size_t n = pos.Size() / 3 - m_pieceStart;
    if (n > kOverlayBatchVertices) {
        pos.Shrink(3 * m_pieceStart);
        tex.Shrink(2 * m_pieceStart);
        return;
    }
    if (m_pieceStart + n > kOverlayBatchVertices) {
        // What was held before the piece goes first; the piece moves to the front.
        Draw(m_pieceStart, m_a->indices.Size());
        pos.EraseFront(3 * m_pieceStart);
        tex.EraseFront(2 * m_pieceStart);
        m_a->indices.Clear();
        m_pieceStart = 0;
    }
    unsigned short* idx = m_a->indices.Extend(n);
    for (size_t i = 0; i < n; ++i) idx[i] = static_cast<unsigned short>(m_pieceStart + i);
}

void OverlayTriangleBatch::Draw(size_t vertices, size_t indexCount) {
    if (indexCount == 0) return;
    std::shared_ptr<VertexBuffer> posBuffer = m_engine.createBufferWithBytes(
        m_a->positions.Data(), static_cast<unsigned>(3 * vertices * sizeof(float)), eStorageModeGPU);
    std::shared_ptr<VertexBuffer> texBuffer = m_engine.createBufferWithBytes(
        m_a->tex.Data(), static_cast<unsigned>(2 * vertices * sizeof(float)), eStorageModeGPU);
    std::shared_ptr<VertexBuffer> idxBuffer =
        m_engine.createBufferWithBytes(m_a->indices.Data(), static_cast<unsigned>(indexCount * 2), eStorageModeGPU);
    if (posBuffer && texBuffer && idxBuffer) {
        m_render.setVertexBuffer(posBuffer, 0);
        m_render.setVertexBuffer(texBuffer, 1);
        m_render.drawIndexedPrimitives(ePrimitiveTriangles, static_cast<int>(indexCount), eIndexUInt16, idxBuffer, 0);
    }
}

void OverlayTriangleBatch::Flush() {
    Draw(m_a->positions.Size() / 3, m_a->indices.Size());
    m_a->positions.Clear();
    m_a->tex.Clear();
    m_a->indices.Clear();
}

}  // namespace _tavmo_framework
