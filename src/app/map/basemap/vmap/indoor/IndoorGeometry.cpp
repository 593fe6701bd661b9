#include "app/map/basemap/vmap/indoor/IndoorGeometry.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

namespace {

constexpr float kMinLength = 1e-5f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;

struct Vec {
    float x, y;
};

// The direction of d (length l > 0) as an angle in [0, 2 pi).
float Angle(Vec d, float l) {
    const float c = std::max(-1.0f, std::min(1.0f, d.x / l));
    const float a = std::acos(c);
    return d.y < 0.0f ? kTwoPi - a : a;
}

// The left normal and the direction of a segment, scaled to w; the length
// is limited to at least kMinLength.
void Frame(const _VPointF3& a, const _VPointF3& b, float w, Vec& n, Vec& dir) {
    const Vec d{b.x - a.x, b.y - a.y};
    const float l = std::max(kMinLength, std::sqrt(d.x * d.x + d.y * d.y));
    n = Vec{-d.y * w / l, d.x * w / l};
    dir = Vec{d.x * w / l, d.y * w / l};
}

// Writes a strip into arrays grown once to the most it can take; Finish
// trims them to what was written.
class Strip {
public:
    Strip(_tavmo_vi::vi_map::VertexArray& v, _tavmo_vi::vi_map::IndexArray& i, _tavmo_vi::vi_map::FloatArray& t)
        : m_v(v), m_i(i), m_t(t), m_nV(v.GetSize()), m_nI(i.GetSize()), m_nT(t.GetSize()) {}

    // Room for count points (at most 4 vertices and 12 indices each).
    bool Grow(unsigned count) {
        const int n = static_cast<int>(count);
        if (m_v.SetSize(m_nV + 4 * n) && m_i.SetSize(m_nI + 12 * n) && m_t.SetSize(m_nT + 8 * n)) return true;
        Finish();
        return false;
    }
    void Finish() {
        m_v.SetSize(m_nV);
        m_i.SetSize(m_nI);
        m_t.SetSize(m_nT);
    }
    void Vertex(const _VPointF3& p, Vec off, float u, float v) {
        m_v[m_nV++] = _VPointF3{p.x + off.x, p.y + off.y, p.z};
        m_t[m_nT++] = u;
        m_t[m_nT++] = v;
    }
    void Index(int e) { m_i[m_nI++] = static_cast<unsigned short>(e); }
    // A then B, joined to the previous pair by two triangles.
    void Pair(const _VPointF3& p, Vec a, Vec b, float v = 0.5f) {
        const int e = m_nV;
        Vertex(p, a, 0.0f, v);
        Vertex(p, b, 1.0f, v);
        for (int k : {e - 1, e - 2, e, e - 1, e, e + 1}) Index(k);
    }
    int Size() const { return m_nV; }

private:
    _tavmo_vi::vi_map::VertexArray& m_v;
    _tavmo_vi::vi_map::IndexArray& m_i;
    _tavmo_vi::vi_map::FloatArray& m_t;
    int m_nV, m_nI, m_nT;
};

Vec Neg(Vec a) { return Vec{-a.x, -a.y}; }
Vec Sum(Vec a, Vec b) { return Vec{a.x + b.x, a.y + b.y}; }

}  // namespace

void CreatePolyLineCropPointsF(_tavmo_vi::vi_map::VertexArray* vertices, _tavmo_vi::vi_map::IndexArray* indices,
                               _tavmo_vi::vi_map::FloatArray* texCoords, _VPointF3* P, unsigned n, float w, int caps) {
    if (!P || n <= 1 || !vertices || !indices || !texCoords) return;
    if (static_cast<unsigned long long>(vertices->GetSize()) + 4ull * n > 65536ull) return;
    Strip s(*vertices, *indices, *texCoords);
    if (!s.Grow(n)) return;
    Vec N, W;
    Frame(P[0], P[1], w, N, W);
    if (caps) {
        const int b = s.Size();
        s.Vertex(P[0], Sum(Neg(W), Neg(N)), 0.0f, 1.0f);
        s.Vertex(P[0], Sum(Neg(W), N), 1.0f, 1.0f);
        s.Vertex(P[0], Neg(N), 0.0f, 0.5f);
        s.Vertex(P[0], N, 1.0f, 0.5f);
        for (int k : {b + 1, b, b + 2, b + 1, b + 2, b + 3}) s.Index(k);
    } else {
        s.Vertex(P[0], Neg(N), 0.0f, 0.5f);
        s.Vertex(P[0], N, 1.0f, 0.5f);
    }
    float l = std::max(kMinLength, std::hypot(P[1].x - P[0].x, P[1].y - P[0].y));
    for (unsigned i = 1; i + 1 < n; ++i) {
        const Vec back{P[i - 1].x - P[i].x, P[i - 1].y - P[i].y};
        const Vec next{P[i + 1].x - P[i].x, P[i + 1].y - P[i].y};
        const float l2 = std::sqrt(next.x * next.x + next.y * next.y);
        if (l2 > 0.0f) {
            const float a1 = Angle(back, l), a2 = Angle(next, l2);
            const float diff = a2 - a1;
            if ((diff >= kHalfPi && diff <= kThreeHalfPi) || (diff >= -kThreeHalfPi && diff <= -kHalfPi)) {
                const float m = w / std::cos(kHalfPi - diff * 0.5f);
                const Vec u{std::cos((a1 + a2) * 0.5f) * m, std::sin((a1 + a2) * 0.5f) * m};
                s.Pair(P[i], u, Neg(u));
                l = l2;
                continue;
            }
        }
        Vec np, nn, dir;
        Frame(P[i - 1], P[i], w, np, dir);
        Frame(P[i], P[i + 1], w, nn, dir);
        s.Pair(P[i], Neg(np), np);
        s.Pair(P[i], Neg(nn), nn);
        l = std::max(kMinLength, l2);
    }
    Frame(P[n - 2], P[n - 1], w, N, W);
    s.Pair(P[n - 1], Neg(N), N);
    if (caps) s.Pair(P[n - 1], Sum(W, Neg(N)), Sum(W, N), 1.0f);
    s.Finish();
}

namespace indoor {

bool TileMatrix(const GridDrawLayerMan* man, _tavmo_vi::RenderEngine& engine, const CMapStatus& status,
                float heightOffset, float mvp[16], float heightScale) {
    if (!man || !engine.m_camera) return false;
    const CZVDBID& id = man->m_id;
    const double L = static_cast<double>(status.level);
    const double T = static_cast<double>(id.m_cDataLevel);
    const double s = std::pow(2.0, 18.0 - L);
    const float k = static_cast<float>(std::pow(2.0, L - T));
    _tavmo_vi::RenderMatrix model;
    model.setTranslatef(static_cast<float>((static_cast<double>(id.m_rcBound.left) - status.centerX) / s),
                        static_cast<float>((static_cast<double>(id.m_rcBound.bottom) - status.centerY) / s),
                        static_cast<float>(static_cast<double>(heightOffset) / s));
    model.setScalef(k, k, k * static_cast<float>(std::pow(2.0, T - 18.0)) * heightScale);
    engine.m_camera->getMVPMatrix(model, mvp);
    return true;
}

bool LevelShown(int showMode, float level) {
    if (!showMode) return true;
    const int rounded = static_cast<int>(level >= 0.0f ? level + 0.5f : level - 0.5f);
    return rounded > 17;
}

unsigned RingCount(const _VPointF3* points, unsigned count) {
    if (!points) return 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return 0;
    }
    if (count > 1 && std::fabs(points[count - 1].x - points[0].x) <= 1e-6f &&
        std::fabs(points[count - 1].y - points[0].y) <= 1e-6f)
        --count;
    return count;
}

_tavmo_vi::RenderPiplineDescriptor Pipeline(_tavmo_vi::eKShaderType shader, bool blend, _tavmo_vi::BlendFactor source) {
    _tavmo_vi::RenderPiplineDescriptor d;
    d.shaderType = shader;
    d.colorAttachment.blendingEnabled = blend;
    d.colorAttachment.sourceRGBBlendFactor = source;
    d.colorAttachment.sourceAlphaBlendFactor = source;
    d.colorAttachment.destinationRGBBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    d.colorAttachment.destinationAlphaBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    d.colorAttachment.rgbBlendOperation = _tavmo_vi::eBlendOpAdd;
    d.colorAttachment.alphaBlendOperation = _tavmo_vi::eBlendOpAdd;
    d.colorAttachment.writeMask = _tavmo_vi::eColorWriteAll;
    return d;
}

_tavmo_vi::DepthStencilDescriptor MaskDepthStencil(_tavmo_vi::CompareFunction depth) {
    _tavmo_vi::DepthStencilDescriptor ds;
    ds.depthCompareFunction = depth;
    ds.depthWriteEnabled = true;
    ds.stencilEnabled = true;
    ds.stencilCompareFunction = _tavmo_vi::eCompareAlways;
    ds.stencilFailureOperation = _tavmo_vi::eStencilKeep;
    ds.depthFailureOperation = _tavmo_vi::eStencilReplace;
    ds.depthStencilPassOperation = _tavmo_vi::eStencilReplace;
    ds.readMask = 0xFF;
    ds.writeMask = 0xFF;
    return ds;
}

tagDrawKey ColourKey(unsigned colour, int first, int chunk) {
    tagDrawKey key;
    key.fRed = static_cast<float>(colour & 0xFF) / 255.0f;
    key.fGreen = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    key.fBlue = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    key.fAlpha = static_cast<float>((colour >> 24) & 0xFF) / 255.0f;
    key.nFirstVertex = first;
    key.nParam = chunk;
    return key;
}

void BindColour(_tavmo_vi::Render& render, const std::shared_ptr<_tavmo_vi::UniformBuffer>& uniforms,
                const tagDrawKey& key, int alphaOverride, float alpha) {
    if (!uniforms) return;
    _tavmo_vi::SingleColor_Frag_Uniforms colour{};
    ColorHelper::FillColorArray(colour.u_color, key.fRed, key.fGreen, key.fBlue, alphaOverride ? alpha : key.fAlpha);
    uniforms->updateUniforms(&colour);
    uniforms->syncUniformData();
    render.setFragmentUniformBuffer(uniforms, 0);
}

void DrawIndexedKeys(_tavmo_vi::Render& render, const CVArray<tagDrawKey, tagDrawKey&>& keys,
                     const std::vector<BufferSet>& sets, const std::shared_ptr<_tavmo_vi::UniformBuffer>& matrix,
                     const std::shared_ptr<_tavmo_vi::UniformBuffer>& colour, _tavmo_vi::PrimitiveMode mode,
                     int alphaOverride, float alpha, const float* rgba) {
    int bound = -1;
    tagDrawKey given;
    if (rgba) {
        given.fRed = rgba[0];
        given.fGreen = rgba[1];
        given.fBlue = rgba[2];
        given.fAlpha = rgba[3];
    }
    for (int i = 0; i < keys.GetSize(); ++i) {
        const tagDrawKey& key = keys[i];
        if (key.nParam < 0 || static_cast<size_t>(key.nParam) >= sets.size()) continue;
        const BufferSet& set = sets[static_cast<size_t>(key.nParam)];
        const int available = set.indices ? static_cast<int>(set.indices->getBufferLength() / 2) : 0;
        if (key.nFirstVertex < 0 || key.nVertexCount <= 0 || key.nVertexCount > available - key.nFirstVertex) continue;
        if (key.nParam != bound) {
            render.setVertexBuffer(set.vertices, 0);
            if (set.attribute) render.setVertexBuffer(set.attribute, 1);
            render.setVertexUniformBuffer(matrix, set.attribute ? 2 : 1);
            bound = key.nParam;
        }
        BindColour(render, colour, rgba ? given : key, rgba ? 0 : alphaOverride, alpha);
        DrawPieces(key.nFirstVertex, key.nVertexCount, [&](int first, int n) {
            render.drawIndexedPrimitives(mode, n, _tavmo_vi::eIndexUInt16, set.indices, first);
        });
    }
}

void DrawWallKeys(_tavmo_vi::Render& render, const CVArray<tagDrawKey, tagDrawKey&>& keys,
                  const std::vector<BufferSet>& sets, const std::shared_ptr<_tavmo_vi::UniformBuffer>& matrix,
                  const std::shared_ptr<_tavmo_vi::UniformBuffer>& alpha) {
    int bound = -1;
    for (int i = 0; i < keys.GetSize(); ++i) {
        const tagDrawKey& key = keys[i];
        if (key.nParam < 0 || static_cast<size_t>(key.nParam) >= sets.size()) continue;
        const BufferSet& set = sets[static_cast<size_t>(key.nParam)];
        const int available = set.vertices ? static_cast<int>(set.vertices->getBufferLength() / 12) : 0;
        if (key.nFirstVertex < 0 || key.nVertexCount <= 0 || key.nVertexCount > available - key.nFirstVertex) continue;
        if (key.nParam != bound) {
            render.setVertexBuffer(set.vertices, 0);
            render.setVertexBuffer(set.attribute, 1);
            render.setVertexUniformBuffer(matrix, 2);
            render.setFragmentUniformBuffer(alpha, 0);
            bound = key.nParam;
        }
        DrawPieces(key.nFirstVertex, key.nVertexCount,
                   [&](int first, int n) { render.drawPrimitves(_tavmo_vi::ePrimitiveTriangles, first, n); });
    }
}

void WriteMatrix(const std::shared_ptr<_tavmo_vi::UniformBuffer>& uniforms, const float mvp[16]) {
    if (!uniforms) return;
    _tavmo_vi::MVPMatrix_Uniforms m{};
    std::copy(mvp, mvp + 16, m.u_MVPMatrix);
    uniforms->updateUniforms(&m);
    uniforms->syncUniformData();
}

}  // namespace indoor
}  // namespace _tavmo_framework
