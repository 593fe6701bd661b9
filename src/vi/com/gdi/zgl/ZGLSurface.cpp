#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/gdi/zgl/ZGLStage.h"
#include "vi/com/gdi/zgl/ZGLTriangulate.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_vi {
namespace vi_map {

using zgl_detail::Arena;
using zgl_detail::Stage;
using zgl_detail::ThreadStage;

namespace {

constexpr unsigned kSharedScratch = 131072;

bool BelowMinHeight(unsigned minHeight, float z) {
    if (minHeight == 0) return false;
    unsigned h = (z >= 0.f && z < 4294967296.f) ? static_cast<unsigned>(z) : (z < 0.f ? 0u : ~0u);
    return h < minHeight;
}

float Scaled(float z, float scale, float tol) {
    return (scale > 0.f && std::fabs(scale - 1.f) > tol) ? z * scale : z;
}

template <class P>
_VPointF3 ToF(const P& p) {
    return _VPointF3{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Ring length after dropping a closing point equal to the first within tol.
template <class P>
unsigned RingLength(const P* pts, unsigned count, float tol) {
    _VPointF3 a = ToF(pts[0]), b = ToF(pts[count - 1]);
    bool closed = tol > 0.f ? (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol &&
                               std::fabs(a.z - b.z) <= tol)
                            : (a.x == b.x && a.y == b.y && a.z == b.z);
    return closed ? count - 1 : count;
}

template <class P>
void EarSurface(VertexArray& vertices, IndexArray& indices, const P* points, unsigned count,
                unsigned minHeight, float heightScale) {
    if (points == nullptr || count < 3) return;
    if (BelowMinHeight(minHeight, static_cast<float>(points[0].z))) return;
    unsigned n = RingLength(points, count, 1e-6f);
    if (n < 3 || n > static_cast<unsigned>(zgl_detail::kMaxVertices)) return;
    const float H = Scaled(static_cast<float>(points[0].z), heightScale, 1e-6f);
    thread_local std::vector<double> scratch;
    size_t bytes = 16 * static_cast<size_t>(n) + zgl_detail::TriangulateScratchBytes(n, false);
    scratch.resize(bytes / sizeof(double) + 1);
    Arena arena(scratch.data(), scratch.size() * sizeof(double));
    double* xy = arena.Take<double>(2 * static_cast<size_t>(n));
    for (unsigned i = 0; i < n; ++i) {
        xy[2 * i] = static_cast<float>(points[i].x);
        xy[2 * i + 1] = static_cast<float>(points[i].y);
    }
    int* tris = nullptr;
    int nt = zgl_detail::TriangulateRing(xy, static_cast<int>(n), false, arena, &tris);
    if (nt <= 0) return;
    Stage& s = ThreadStage(vertices.GetSize());
    s.v.reserve(n);
    for (unsigned i = 0; i < n; ++i) s.Vertex(static_cast<float>(xy[2 * i]), static_cast<float>(xy[2 * i + 1]), H);
    for (int i = 0; i < 3 * nt; ++i) s.idx.push_back(s.base + tris[i]);
    zgl_detail::Commit(s, vertices, nullptr, &indices, nullptr, nullptr);
}

}  // namespace

void ZGLCreatePolySurfaceListF(VertexArray& vertices, IndexArray& indices, _VPointF3* points,
                               unsigned count, unsigned minHeight, float heightScale) {
    EarSurface(vertices, indices, points, count, minHeight, heightScale);
}

void ZGLCreatePolySurfaceListLong(VertexArray& vertices, IndexArray& indices, _VPoint3* points,
                                  unsigned count, unsigned minHeight, float heightScale) {
    EarSurface(vertices, indices, points, count, minHeight, heightScale);
}

void ZGLCreatePolySurfaceListCDT(VertexArray& vertices, IndexArray& indices, _VPointF3* points,
                                 unsigned count, unsigned minHeight, float) {
    if (points == nullptr || count < 3) return;
    if (BelowMinHeight(minHeight, points[0].z)) return;
    unsigned n = RingLength(points, count, 0.f);
    if (n < 3 || n > static_cast<unsigned>(zgl_detail::kMaxVertices)) return;
    size_t need = 16 * static_cast<size_t>(n) + zgl_detail::TriangulateScratchBytes(n, true);
    void* mem = nullptr;
    void* owned = nullptr;
    if (need <= kSharedScratch) {
        CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer(CZVDBBuffer::DefaultSharedKey);
        if (shared) mem = shared->Allocate(kSharedScratch, true);
        if (mem) need = kSharedScratch;
    }
    if (!mem) {
        owned = CVMem::Allocate(need, __FILE__, __LINE__);
        mem = owned;
    }
    if (!mem) {
        CVLog::Log(kLogError, "surface: no scratch memory for a ring of %u points", n);
        return;
    }
    Arena arena(mem, need);
    double* xy = arena.Take<double>(2 * static_cast<size_t>(n));
    for (unsigned i = 0; i < n; ++i) {
        xy[2 * i] = points[i].x;
        xy[2 * i + 1] = points[i].y;
    }
    int* tris = nullptr;
    int nt = zgl_detail::TriangulateRing(xy, static_cast<int>(n), true, arena, &tris);
    if (nt < 0) CVLog::Log(kLogError, "surface: scratch too small for a ring of %u points", n);
    if (nt > 0) {
        Stage& s = ThreadStage(vertices.GetSize());
        for (unsigned i = 0; i < n; ++i) s.Vertex(points[i].x, points[i].y, points[i].z);
        for (int i = 0; i < 3 * nt; ++i) s.idx.push_back(s.base + tris[i]);
        zgl_detail::Commit(s, vertices, nullptr, &indices, nullptr, nullptr);
    }
    CVMem::Deallocate(owned);
}

// --- Rings with holes ---------------------------------------------------------

namespace {

struct TessContext {
    std::vector<_VPointF3> pts;  // input points, then combined ones
    std::vector<int> corners;    // three per triangle
    bool failed = false;
};

void TessBegin(GLenum, void*) {}
void TessEdgeFlag(GLboolean, void*) {}
void TessVertex(void* vertexData, void* polygonData) {
    auto* ctx = static_cast<TessContext*>(polygonData);
    ctx->corners.push_back(static_cast<int>(reinterpret_cast<intptr_t>(vertexData)));
}
void TessCombine(GLdouble coords[3], void* data[4], GLfloat weight[4], void** out, void* polygonData) {
    auto* ctx = static_cast<TessContext*>(polygonData);
    float z = 0.f;
    for (int i = 0; i < 4; ++i) {
        if (data[i] == nullptr) continue;
        int id = static_cast<int>(reinterpret_cast<intptr_t>(data[i]));
        z += weight[i] * ctx->pts[id].z;
    }
    ctx->pts.push_back(_VPointF3{static_cast<float>(coords[0]), static_cast<float>(coords[1]), z});
    *out = reinterpret_cast<void*>(static_cast<intptr_t>(ctx->pts.size() - 1));
}
void TessError(GLenum, void* polygonData) {
    static_cast<TessContext*>(polygonData)->failed = true;
}

GLdouble GluRule(WindingRule rule) {
    switch (rule) {
        case kWindingNonZero: return GLU_TESS_WINDING_NONZERO;
        case kWindingPositive: return GLU_TESS_WINDING_POSITIVE;
        case kWindingNegative: return GLU_TESS_WINDING_NEGATIVE;
        case kWindingAbsGeqTwo: return GLU_TESS_WINDING_ABS_GEQ_TWO;
        case kWindingOdd:
        case kWindingExactlyOne:
        default: return GLU_TESS_WINDING_ODD;
    }
}

}  // namespace

void ZGLCreatePolySurfaceWithHole(std::vector<_VPointF3>& vertices,
                                  std::vector<unsigned short>& indices,
                                  const std::vector<const _VPointF3*>& rings,
                                  const std::vector<unsigned>& counts, WindingRule rule) {
    if (rings.size() != counts.size() || rings.empty()) return;
    TessContext ctx;
    size_t total = 0;
    for (size_t r = 0; r < rings.size(); ++r)
        if (rings[r] != nullptr) total += counts[r];
    if (total < 3) return;
    std::vector<GLdouble> coords;
    coords.reserve(3 * total);
    ctx.pts.reserve(total + 16);
    GLUtesselator* tess = gluNewTess();
    if (tess == nullptr) return;
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<void (*)()>(&TessBegin));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void (*)()>(&TessEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void (*)()>(&TessVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void (*)()>(&TessCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<void (*)()>(&TessError));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GluRule(rule));
    gluTessNormal(tess, 0.0, 0.0, 1.0);
    gluTessBeginPolygon(tess, &ctx);
    for (size_t r = 0; r < rings.size(); ++r) {
        if (rings[r] == nullptr || counts[r] == 0) continue;
        gluTessBeginContour(tess);
        for (unsigned i = 0; i < counts[r]; ++i) {
            const _VPointF3& p = rings[r][i];
            ctx.pts.push_back(p);
            coords.push_back(p.x);
            coords.push_back(p.y);
            coords.push_back(p.z);
            gluTessVertex(tess, &coords[coords.size() - 3],
                          reinterpret_cast<void*>(static_cast<intptr_t>(ctx.pts.size() - 1)));
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (ctx.failed || ctx.corners.size() < 3) return;
    // Number the used vertices in order of first use.
    std::vector<int> slot(ctx.pts.size(), -1);
    std::vector<int> order;
    for (int id : ctx.corners) {
        if (slot[id] < 0) {
            slot[id] = static_cast<int>(order.size());
            order.push_back(id);
        }
    }
    if (order.size() < 3 || vertices.size() + order.size() > static_cast<size_t>(zgl_detail::kMaxVertices))
        return;
    size_t firstIndex = indices.size();
    vertices.reserve(vertices.size() + order.size());
    indices.reserve(indices.size() + ctx.corners.size());
    for (int id : order) vertices.push_back(ctx.pts[id]);
    for (size_t t = 0; t + 2 < ctx.corners.size(); t += 3) {
        int a = slot[ctx.corners[t]], b = slot[ctx.corners[t + 1]], c = slot[ctx.corners[t + 2]];
        const _VPointF3 &pa = ctx.pts[ctx.corners[t]], &pb = ctx.pts[ctx.corners[t + 1]],
                        &pc = ctx.pts[ctx.corners[t + 2]];
        double cr = (static_cast<double>(pb.x) - pa.x) * (static_cast<double>(pc.y) - pa.y) -
                    (static_cast<double>(pb.y) - pa.y) * (static_cast<double>(pc.x) - pa.x);
        if (cr < 0) std::swap(b, c);
        indices.push_back(static_cast<unsigned short>(a));
        indices.push_back(static_cast<unsigned short>(b));
        indices.push_back(static_cast<unsigned short>(c));
    }
    (void)firstIndex;
}

// --- Walls ------------------------------------------------------------------

namespace {

bool TileEdge(const _VPointF3& a, const _VPointF3& b) {
    const float e = 1e-7f;
    return (std::fabs(a.x - b.x) < e && (std::fabs(a.x) < e || std::fabs(a.x - 1024.f) < e)) ||
           (std::fabs(a.y - b.y) < e && (std::fabs(a.y) < e || std::fabs(a.y - 1024.f) < e));
}

enum class WallKind { kShade, kBlend, kTexture };

unsigned BlendColor(unsigned color, const _VPointF3& a, const _VPointF3& b) {
    double theta = std::atan2(static_cast<double>(b.y) - a.y, static_cast<double>(b.x) - a.x);
    int16_t s = static_cast<int16_t>(std::trunc(std::fabs(std::cos(theta - 0.5235988)) * 200.0));
    uint8_t g = static_cast<uint8_t>(static_cast<int>(std::max<int>(s, 100) * 0.7));
    unsigned out = 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch) {
        int c = static_cast<int>((color >> (8 * ch)) & 0xFFu);
        double v = c < 128 ? 2.0 * g * c / 256.0 : 256.0 - 2.0 * (256 - g) * (256 - c) / 256.0;
        out |= (static_cast<unsigned>(static_cast<int>(v)) & 0xFFu) << (8 * ch);
    }
    return out;
}

void Walls(WallKind kind, VertexArray& vertices, ColorArray* colors, TexArray* tex,
           _VPointF3* points, unsigned count, unsigned color, unsigned minHeight,
           float heightScale, int skipTileEdges) {
    if (points == nullptr || count < 3) return;
    if (BelowMinHeight(minHeight, points[0].z)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    auto wall = [&](const _VPointF3& A, const _VPointF3& B) {
        float ta = Scaled(A.z, heightScale, 1e-7f), tb = Scaled(B.z, heightScale, 1e-7f);
        s.Vertex(A.x, A.y, 0.f);
        s.Vertex(B.x, B.y, 0.f);
        s.Vertex(A.x, A.y, ta);
        s.Vertex(B.x, B.y, tb);
        s.Vertex(A.x, A.y, ta);
        s.Vertex(B.x, B.y, 0.f);
        if (kind == WallKind::kTexture) {
            float dx = B.x - A.x, dy = B.y - A.y;
            float L = std::sqrt(dx * dx + dy * dy);
            float u = std::trunc((std::trunc(L) + 0.5f) / 9.f);
            float va = std::trunc((ta + 0.5f) / 9.f), vb = std::trunc((tb + 0.5f) / 9.f);
            const _VPointF2 uv[6] = {{0, 0}, {u, 0}, {0, va}, {u, vb}, {0, va}, {u, 0}};
            for (const auto& q : uv) s.nrm.push_back(q);
        } else {
            unsigned c;
            if (kind == WallKind::kShade) {
                _VPointF3 a = A, b = B;
                c = CalculateLightColor(color, a, b, 0.85f);
            } else {
                c = BlendColor(color, A, B);
            }
            for (int i = 0; i < 6; ++i) s.col.push_back(c);
        }
    };
    for (unsigned i = 1; i < count && !s.Full(); ++i) {
        if (skipTileEdges && TileEdge(points[i - 1], points[i])) continue;
        wall(points[i - 1], points[i]);
    }
    const _VPointF3& pl = points[count - 1];
    bool skipClose = kind == WallKind::kBlend ? (skipTileEdges && TileEdge(pl, points[0]))
                                              : TileEdge(pl, points[0]);
    if (!skipClose) wall(pl, points[0]);
    zgl_detail::Commit(s, vertices, nullptr, nullptr, colors, tex);
}

template <class P>
unsigned LightColor(unsigned color, const P& a, const P& b, float k) {
    double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    float theta = static_cast<float>(std::atan2(dy, dx));
    float f = (1.f - k) * std::fabs(std::cos(theta - 0.5235988f)) + k;
    unsigned out = color & 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch) {
        float c = static_cast<float>((color >> (8 * ch)) & 0xFFu) * f;
        int v = c <= 0.f ? 0 : (c >= 255.f ? 255 : static_cast<int>(c));
        out |= static_cast<unsigned>(v) << (8 * ch);
    }
    return out;
}

}  // namespace

void ZGLCreatePolyHouseSideListF(VertexArray& vertices, ColorArray& colors, _VPointF3* points,
                                 unsigned count, unsigned color, unsigned minHeight,
                                 float heightScale, int skipTileEdges) {
    Walls(WallKind::kShade, vertices, &colors, nullptr, points, count, color, minHeight,
          heightScale, skipTileEdges);
}

void ZGLCreatePolyHouseSideListFWithBlending(VertexArray& vertices, ColorArray& colors,
                                             _VPointF3* points, unsigned count, unsigned color,
                                             unsigned minHeight, float heightScale,
                                             int skipTileEdges) {
    Walls(WallKind::kBlend, vertices, &colors, nullptr, points, count, color, minHeight,
          heightScale, skipTileEdges);
}

void ZGLCreatePolyHouseSideListFWithTexture(VertexArray& vertices, TexArray& tex,
                                            _VPointF3* points, unsigned count, unsigned minHeight,
                                            float heightScale, int skipTileEdges) {
    Walls(WallKind::kTexture, vertices, nullptr, &tex, points, count, 0, minHeight, heightScale,
          skipTileEdges);
}

unsigned CalculateLightColor(unsigned color, _VPointS3& a, _VPointS3& b, float k) {
    return LightColor(color, a, b, k);
}

unsigned CalculateLightColor(unsigned color, _VPointF3& a, _VPointF3& b, float k) {
    return LightColor(color, a, b, k);
}

}  // namespace vi_map
}  // namespace _tavmo_vi
