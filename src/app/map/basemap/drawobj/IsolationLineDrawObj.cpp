#include "app/map/basemap/drawobj/IsolationLineDrawObj.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

constexpr const char* kTag = "ioslation";
constexpr double kPi = 3.14159265358979323846;
constexpr float kDefaultTexture = 16.0f;
// Most vertices a buffer with 16-bit indices takes.
constexpr size_t kMaxShortVertices = 65535;

inline bool Finite(float v) { return std::isfinite(v) && std::fabs(v) <= CIsolationLineDrawObj::kMaxCoordinate; }

// A half turn in arc steps: the whole radians of pi over kArcStep.
constexpr int kCapArc = 11;

// cos and sin of i arc steps, i from 0 to a half turn's.
struct ArcSteps {
    float c[kCapArc + 1];
    float s[kCapArc + 1];
    ArcSteps() {
        for (int i = 0; i <= kCapArc; ++i) {
            c[i] = static_cast<float>(std::cos(static_cast<double>(i) * CIsolationLineDrawObj::kArcStep));
            s[i] = static_cast<float>(std::sin(static_cast<double>(i) * CIsolationLineDrawObj::kArcStep));
        }
    }
};

const ArcSteps& Arc() {
    static const ArcSteps steps;
    return steps;
}

// The unit direction from a to b, and the distance (as Distance2D gives
// it). A zero length points along x, as atan2(0, 0) does.
inline _VPointF2 Direction(const _VPointF3& a, const _VPointF3& b, float& length) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    length = std::sqrt(dx * dx + dy * dy);
    if (length >= 1e-15f) return _VPointF2{dx / length, dy / length};
    // Squares of tiny steps lose their precision in float.
    const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    if (!(d > 0.0)) return _VPointF2{1.0f, 0.0f};
    return _VPointF2{static_cast<float>(dx / d), static_cast<float>(dy / d)};
}

// The arc points of a join turning from unit direction a to b: the whole
// radians of the turn over the arc step, read from the cosine of the turn
// against cos 1, cos 2 and cos 3 (0, 3, 7 or 11 points).
inline int JoinArcSteps(const _VPointF2& a, const _VPointF2& b) {
    const double dot = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y;
    if (dot <= -0.98999249660044542) return kCapArc;
    if (dot <= -0.41614683654714241) return 7;
    if (dot <= 0.54030230586813977) return 3;
    return 0;
}

// Adds extra elements to v, to be overwritten (not zeroed first).
template <typename T>
void Grow(CIsolationLineDrawObj::VertexList<T>& v, size_t extra) {
    v.resize(v.size() + extra);
}

// A texture extent within reason, else the default.
inline float Extent(float v) { return std::isfinite(v) && v >= 1e-3f && v <= 1e9f ? v : kDefaultTexture; }

// Coordinates are bounded (kMaxCoordinate): no overflow to guard against.
inline float Distance2D(const _VPointF3& a, const _VPointF3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Colour word (red in the low byte) into a key; alpha is always 1.
void SetKeyColour(tagDrawKey& key, uint32_t word) {
    key.fRed = static_cast<float>(word & 0xFF) / 255.0f;
    key.fGreen = static_cast<float>((word >> 8) & 0xFF) / 255.0f;
    key.fBlue = static_cast<float>((word >> 16) & 0xFF) / 255.0f;
    key.fAlpha = 1.0f;
}

template <typename List>
std::shared_ptr<_tavmo_vi::VertexBuffer> BufferOf(_tavmo_vi::RenderEngine& engine, const List& v) {
    return engine.createBufferWithBytes(v.empty() ? nullptr : v.data(),
                                        static_cast<unsigned>(v.size() * sizeof(v[0])), _tavmo_vi::eStorageModeGPU);
}

}  // namespace

CIsolationLineDrawObj::CIsolationLineDrawObj() { m_nGroupKey = 30; }

CIsolationLineDrawObj::~CIsolationLineDrawObj() { Release(); }

void CIsolationLineDrawObj::Release() {
    if (m_pLayer) {
        for (const CVString& name : m_textureRefs) m_pLayer->ReleaseTextrueFromGroup(name);
    }
    m_textureRefs.clear();
    m_topKeys.clear();
    m_sideKeys.clear();
}

void CIsolationLineDrawObj::DeleteRepeatPonits(std::vector<_VPointF3>& points) {
    float lastX = FLT_MAX, lastY = FLT_MAX;
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const _VPointF3& p = points[i];
        if (std::fabs(p.x - lastX) < 1e-4f && std::fabs(p.y - lastY) < 1e-4f) continue;
        lastX = p.x;
        lastY = p.y;
        points[kept++] = p;
    }
    points.resize(kept);
}

float CIsolationLineDrawObj::LineAngle(float x0, float y0, float x1, float y1) { return std::atan2(y1 - y0, x1 - x0); }

void CIsolationLineDrawObj::GenerateArcPoints(std::vector<_VPointF3>& out, float x, float y, float z, float radius,
                                              int direction, float from, float to) {
    if (!std::isfinite(from) || !std::isfinite(to) || !std::isfinite(radius)) return;
    double diff = static_cast<double>(to) - from;
    // The turn itself: directions on either side of the wrap from pi to -pi.
    if (diff > kPi + 1e-6) {
        diff -= 2.0 * kPi;
    } else if (diff < -kPi - 1e-6) {
        diff += 2.0 * kPi;
    }
    if (!(std::fabs(diff) <= 2.0 * kPi)) return;
    const int whole = static_cast<int>(std::fabs(diff));
    const int n = static_cast<int>(static_cast<float>(whole) / kArcStep);
    const float step = direction == 0 ? kArcStep : -kArcStep;
    for (int i = 1; i <= n; ++i) {
        const float a = from + static_cast<float>(i) * step;
        out.push_back(_VPointF3{std::cos(a) * radius + x, std::sin(a) * radius + y, z});
    }
}

void CIsolationLineDrawObj::GenerateRibbonPoints(const std::vector<_VPointF3>& P, int flags, float g, float cw,
                                                 float ch, Ribbon& out) {
    const size_t n = P.size();
    bool sound = n >= 2 && g > 0.0f && Finite(g);
    for (size_t i = 0; sound && i < n; ++i) sound = Finite(P[i].x) && Finite(P[i].y) && Finite(P[i].z);
    if (!sound) {
        out.Clear();
        return;
    }
    // The lists are sized exactly below (never zeroed) and then written.
    cw = Extent(cw);
    ch = Extent(ch);
    // Texture u runs 0 (left) to 1 (right) across, v is the walked length.
    const float across = 2.0f * g / ch;
    const int startArc = flags == kStartCap || flags == kStartCap + kEndCap ? kCapArc : 0;
    const int endArc = flags == kEndCap || flags == kStartCap + kEndCap ? kCapArc : 0;

    // Segment directions and lengths, then the exact vertex and triangle
    // counts: a fan of the start's points, per join an inner point, two
    // offset points and the arc between them, and the end's points.
    VertexList<_VPointF2>& dir = out.directions;
    VertexList<float>& len = out.lengths;
    dir.resize(n - 1);
    len.resize(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) dir[i] = Direction(P[i], P[i + 1], len[i]);
    size_t vertices = static_cast<size_t>(4 + startArc + endArc);
    size_t triangles = static_cast<size_t>(startArc + endArc + 2);
    for (size_t i = 1; i + 1 < n; ++i) {
        const size_t steps = static_cast<size_t>(JoinArcSteps(dir[i - 1], dir[i]));
        vertices += 3 + steps;
        triangles += 3 + steps;
    }
    out.positions.resize(vertices);
    out.texCoords.resize(vertices);
    out.indices.resize(3 * triangles);
    out.left.resize(vertices);
    out.right.resize(vertices);
    _VPointF3* const pos = out.positions.data();
    _VPointF2* tex = out.texCoords.data();
    uint32_t* idx = out.indices.data();
    uint32_t* left = out.left.data();
    uint32_t* right = out.right.data();
    uint32_t next = 0;
    auto vertex = [pos, &tex, &next](float x, float y, float z, float u, float v) {
        pos[next] = _VPointF3{x, y, z};
        *tex++ = _VPointF2{u, v};
        return next++;
    };
    auto tri = [&idx](uint32_t a, uint32_t b, uint32_t c) {
        idx[0] = a, idx[1] = b, idx[2] = c;
        idx += 3;
    };
    const ArcSteps& arc = Arc();

    // Start: right side, the cap behind P0 (clockwise), left side, as a fan.
    _VPointF2 din = dir[0];
    const _VPointF3& p0 = P[0];
    *left++ = vertex(p0.x + g * din.y, p0.y - g * din.x, p0.z, across, 0.0f);
    if (startArc) {
        const float ux = din.y, uy = -din.x;
        const float f = 1.0f / static_cast<float>(kCapArc);
        for (int i = 1; i <= kCapArc; ++i) {
            const float rx = ux * arc.c[i] + uy * arc.s[i], ry = uy * arc.c[i] - ux * arc.s[i];
            *left++ = vertex(rx * g + p0.x, ry * g + p0.y, p0.z, (1.0f - static_cast<float>(i) * f) * across, 0.0f);
        }
    }
    *left++ = vertex(p0.x - g * din.y, p0.y + g * din.x, p0.z, 0.0f, 0.0f);
    uint32_t K = 0;
    uint32_t L = next - 1;
    for (uint32_t i = 1; i < L; ++i) tri(0, i, i + 1);

    float H = 0.0f;
    for (size_t i = 1; i + 1 < n; ++i) {
        const _VPointF3& a = P[i - 1];
        const _VPointF3& p = P[i];
        const _VPointF3& b = P[i + 1];
        const _VPointF2 dout = dir[i];
        // Miter offset from the back direction -din and dout; sin of the
        // angle between them is their cross product. A half turn has no
        // miter: the inner point is the point itself, the arc goes round.
        const double bx = -din.x, by = -din.y;
        const double s = by * dout.x - bx * dout.y;
        float N = 0.0f, M = 0.0f;
        if (std::fabs(s) >= 1e-6) {
            N = static_cast<float>((bx + dout.x) * g / s);
            M = static_cast<float>((by + dout.y) * g / s);
        }
        H += len[i - 1];
        const float v = H / cw;
        const double c = static_cast<double>(b.y - p.y) * (p.x - a.x) - static_cast<double>(p.y - a.y) * (b.x - p.x);
        const uint32_t m = next;
        const bool leftTurn = c >= 0.0;
        if (leftTurn) {
            tri(L, K, m);
            tri(K, m + 1, m);
            *left++ = vertex(p.x + N, p.y + M, p.z, 0.0f, v);
        } else {
            tri(L, K, m);
            tri(L, m, m + 1);
            *right++ = vertex(p.x - N, p.y - M, p.z, across, v);
        }
        // The outer side: the right one of a left turn, turning
        // counter-clockwise, else the left one, clockwise.
        uint32_t*& outer = leftTurn ? right : left;
        const float u = leftTurn ? across : 0.0f;
        const float sg = leftTurn ? 1.0f : -1.0f;
        const float ux = sg * din.y, uy = -sg * din.x;
        *outer++ = vertex(p.x + g * ux, p.y + g * uy, p.z, u, v);
        const int steps = JoinArcSteps(din, dout);
        for (int k = 1; k <= steps; ++k) {
            const float sk = sg * arc.s[k];
            const float rx = ux * arc.c[k] - uy * sk, ry = ux * sk + uy * arc.c[k];
            *outer++ = vertex(rx * g + p.x, ry * g + p.y, p.z, u, v);
        }
        const uint32_t q2 = vertex(p.x + g * sg * dout.y, p.y - g * sg * dout.x, p.z, u, v);
        *outer++ = q2;
        for (uint32_t j = m; j + 2 <= q2; ++j) tri(m, j + 1, j + 2);
        if (leftTurn) {
            L = m;
            K = q2;
        } else {
            K = m;
            L = q2;
        }
        din = dout;
    }

    // End: left side, the cap beyond the last point (clockwise), right side.
    const _VPointF3& e = P[n - 1];
    H += len[n - 2];
    const float v = H / cw;
    const uint32_t e1 = vertex(e.x - g * din.y, e.y + g * din.x, e.z, 0.0f, v);
    *left++ = e1;
    if (endArc) {
        const float ux = -din.y, uy = din.x;
        const float f = 1.0f / static_cast<float>(kCapArc);
        for (int i = 1; i <= kCapArc; ++i) {
            const float rx = ux * arc.c[i] + uy * arc.s[i], ry = uy * arc.c[i] - ux * arc.s[i];
            *left++ = vertex(rx * g + e.x, ry * g + e.y, e.z, static_cast<float>(i) * f * across, v);
        }
    }
    const uint32_t e2 = vertex(e.x + g * din.y, e.y - g * din.x, e.z, across, v);
    *left++ = e2;
    tri(L, K, e2);
    tri(L, e2, e1);
    for (uint32_t j = e1 + 1; j < e2; ++j) tri(e1, j, j + 1);
    assert(next == vertices && idx == out.indices.data() + out.indices.size());

    // The outline: the left walk, then the right walk backwards.
    const size_t nl = static_cast<size_t>(left - out.left.data());
    const size_t nr = static_cast<size_t>(right - out.right.data());
    out.outline.resize(nl + nr);
    _VPointF3* o = out.outline.data();
    for (size_t k = 0; k < nl; ++k) *o++ = pos[out.left[k]];
    for (size_t k = nr; k-- > 0;) *o++ = pos[out.right[k]];
}

void CIsolationLineDrawObj::GenerateSidePoints(VertexList<_VPointF3>& positions, VertexList<uint32_t>& indices,
                                               const VertexList<_VPointF3>& O, VertexList<_VPointF2>& texCoords,
                                               float h, float cw, float ch) {
    if (!std::isfinite(h) || !(std::fabs(h) >= 1e-4f) || O.empty()) return;
    cw = Extent(cw);
    ch = Extent(ch);
    const size_t m = O.size();
    // A top and a bottom point per outline point, O0 again to close a ring.
    const size_t walls = m > 2 ? m : m - 1;
    const size_t b = positions.size();
    const size_t t0 = texCoords.size();
    const size_t i0 = indices.size();
    Grow(positions, 2 * (walls + 1));
    Grow(texCoords, 2 * (walls + 1));
    Grow(indices, 6 * walls);
    // The lists are distinct: the loops need not reload what they wrote.
    _VPointF3* __restrict pos = positions.data() + b;
    _VPointF2* __restrict tex = texCoords.data() + t0;
    uint32_t* __restrict idx = indices.data() + i0;
    const _VPointF3* __restrict outline = O.data();
    const float up = h / cw;
    float d = 0.0f;
    for (size_t j = 0; j <= walls; ++j) {
        const _VPointF3& p = outline[j < m ? j : 0];
        if (j > 0) d += Distance2D(outline[j - 1], p);
        pos[2 * j] = _VPointF3{p.x, p.y, p.z + h};
        pos[2 * j + 1] = p;
        tex[2 * j] = _VPointF2{0.0f, d / ch};
        tex[2 * j + 1] = _VPointF2{up, d / ch};
    }
    for (size_t j = 1; j <= walls; ++j) {
        const uint32_t k = static_cast<uint32_t>(b + 2 * (j - 1));
        uint32_t* q = idx + 6 * (j - 1);
        q[0] = k, q[1] = k + 1, q[2] = k + 2, q[3] = k + 1, q[4] = k + 2, q[5] = k + 3;
    }
}

void CIsolationLineDrawObj::GenerateTopPoints(VertexList<_VPointF3>& positions, VertexList<uint32_t>& indices,
                                              const VertexList<_VPointF3>& ribbon,
                                              const VertexList<uint32_t>& ribbonIndices, float height) {
    const size_t base = positions.size();
    const size_t i0 = indices.size();
    const size_t n = ribbon.size(), m = ribbonIndices.size();
    Grow(positions, n);
    Grow(indices, m);
    // The lists are distinct: the loops need not reload what they wrote.
    const _VPointF3* __restrict from = ribbon.data();
    _VPointF3* __restrict pos = positions.data() + base;
    for (size_t i = 0; i < n; ++i) pos[i] = _VPointF3{from[i].x, from[i].y, from[i].z + height};
    const uint32_t* __restrict in = ribbonIndices.data();
    uint32_t* __restrict idx = indices.data() + i0;
    const uint32_t offset = static_cast<uint32_t>(base);
    for (size_t i = 0; i < m; ++i) idx[i] = in[i] + offset;
}

bool CIsolationLineDrawObj::TextureSize(const CVString& name, EMAPSCENE scene, float& width, float& height,
                                        bool& loaded) {
    width = height = kDefaultTexture;
    loaded = false;
    IVStyleInterface* style = m_pLayer->GetStyle();
    std::shared_ptr<_tavmo_vi::VImage> image;
    if (name.IsEmpty() || !style || !style->LoadImage(name, image, scene) || !image) return false;
    loaded = true;
    ImageTextrueRes* res = m_pLayer->AddImageToGroup(name, image);
    if (!res) return false;
    m_textureRefs.push_back(name);
    if (res->textureWidth > 0 && res->textureHeight > 0) {
        width = static_cast<float>(res->textureWidth) * 0.125f;
        height = static_cast<float>(res->textureHeight) * 0.125f;
    }
    return true;
}

void CIsolationLineDrawObj::Calculate(CZVDBGeoLayer* geoLayer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    if (!m_pLayer || !geoLayer) return;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = geoLayer->GetData(sets);
    if (!sets || setCount <= 0) return;
    const EMAPSCENE scene = m_pLayer->GetSceneMode();
    IVStyleInterface* style = m_pLayer->GetStyle();
    m_topKeys.reserve(static_cast<size_t>(setCount));
    m_sideKeys.reserve(static_cast<size_t>(setCount));
    VertexList<_VPointF3> topPositions, sidePositions;
    VertexList<_VPointF2> topTex, sideTex;
    VertexList<uint32_t> topIndices, sideIndices;
    Ribbon ribbon;
    std::vector<_VPointF3> points;
    VertexList<_VPointF2> wallTex;

    for (int s = 0; s < setCount; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set || set->GetData().empty()) continue;
        const auto* record =
            style ? static_cast<const tagMapDisSurface3DStyle*>(
                        style->GetResParam(set->GetStyle(), level, MAPDIS_SURFACE3D, scene))
                  : nullptr;
        if (!record || record->nKind != MAPDIS_SURFACE3D) {
            CVLog::LogTag(kLogVerbose, kTag, "not found style");
            continue;
        }
        // Copied: the record serves this call only.
        const uint32_t topColour = static_cast<uint32_t>(record->nValue6);
        const uint32_t sideColour = static_cast<uint32_t>(record->nValue7);
        const CVString topName = record->strImage;
        const CVString sideName = record->strImage2;
        float topW = kDefaultTexture, topH = kDefaultTexture, sideW = kDefaultTexture, sideH = kDefaultTexture;
        bool loaded = false;
        const size_t refsBefore = m_textureRefs.size();
        if (!topName.IsEmpty() && !TextureSize(topName, scene, topW, topH, loaded)) {
            if (loaded) CVLog::LogTag(kLogVerbose, kTag, "not found texture res");
            continue;
        }
        TextureSize(sideName, scene, sideW, sideH, loaded);

        const size_t topStart = topIndices.size();
        const size_t sideStart = sideIndices.size();
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const auto* line = dynamic_cast<const CZVDBIsolationLine*>(obj.get());
            if (!line) continue;
            const int flags = (line->m_nLineValue7 != -1 ? kStartCap : 0) + (line->m_nLineValue8 != -1 ? kEndCap : 0);
            points = line->m_vecPoints;
            DeleteRepeatPonits(points);
            GenerateRibbonPoints(points, flags, static_cast<float>(line->m_nWidth), topW, topH, ribbon);
            if (ribbon.outline.empty()) continue;
            wallTex.clear();
            const float height = static_cast<float>(line->m_nHeight);
            GenerateSidePoints(sidePositions, sideIndices, ribbon.outline, wallTex, height, sideW, sideH);
            GenerateTopPoints(topPositions, topIndices, ribbon.positions, ribbon.indices, height);
            topTex.insert(topTex.end(), ribbon.texCoords.begin(), ribbon.texCoords.end());
            sideTex.insert(sideTex.end(), wallTex.begin(), wallTex.end());
        }
        if (topIndices.size() > topStart && sideIndices.size() > sideStart) {
            tagDrawKey top, side;
            SetKeyColour(top, topColour);
            top.strTexKey = topName;
            top.nFirstVertex = static_cast<int>(topStart);
            top.nVertexCount = static_cast<int>(topIndices.size() - topStart);
            SetKeyColour(side, sideColour);
            side.strTexKey = sideName;
            side.nFirstVertex = static_cast<int>(sideStart);
            side.nVertexCount = static_cast<int>(sideIndices.size() - sideStart);
            m_topKeys.push_back(top);
            m_sideKeys.push_back(side);
        } else {
            // No keys: the references taken for this set go back now.
            while (m_textureRefs.size() > refsBefore) {
                m_pLayer->ReleaseTextrueFromGroup(m_textureRefs.back());
                m_textureRefs.pop_back();
            }
        }
    }

    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine) return;
    m_topPositions = BufferOf(*engine, topPositions);
    m_topTexCoords = BufferOf(*engine, topTex);
    m_sidePositions = BufferOf(*engine, sidePositions);
    m_sideTexCoords = BufferOf(*engine, sideTex);
    m_topIndices = IndexBuffer(*engine, topIndices, topPositions.size(), m_topIndexType);
    m_sideIndices = IndexBuffer(*engine, sideIndices, sidePositions.size(), m_sideIndexType);
    m_colourPipeline = engine->createRenderPipelineWithDescriptor(
        BlendedPipeline(_tavmo_vi::eKShaderPositionPureColor, _tavmo_vi::eBlendSourceAlpha));
    m_texturePipeline = engine->createRenderPipelineWithDescriptor(
        BlendedPipeline(_tavmo_vi::eKShaderPositionTexturePureColor, _tavmo_vi::eBlendOne));
    m_fragUniforms = engine->createUniformBufferWithSize(16);
    m_vertUniforms = engine->createUniformBufferWithSize(64);
}

std::shared_ptr<_tavmo_vi::VertexBuffer> CIsolationLineDrawObj::IndexBuffer(_tavmo_vi::RenderEngine& engine,
                                                                            const VertexList<uint32_t>& indices,
                                                                            size_t vertices,
                                                                            _tavmo_vi::IndexType& type) const {
    if (vertices > kMaxShortVertices) {
        type = _tavmo_vi::eIndexUInt32;
        return BufferOf(engine, indices);
    }
    type = _tavmo_vi::eIndexUInt16;
    std::vector<uint16_t> shorts(indices.begin(), indices.end());
    return BufferOf(engine, shorts);
}

void CIsolationLineDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!m_pLayer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera || !m_vertUniforms || !m_fragUniforms) return;
    if (m_topKeys.empty() && m_sideKeys.empty()) return;
    const std::shared_ptr<_tavmo_vi::DepthStencilState>& depth =
        m_depthStencil.Get(engine, [](_tavmo_vi::RenderEngine& e) {
            _tavmo_vi::DepthStencilDescriptor dd;
            dd.depthCompareFunction = _tavmo_vi::eCompareLess;
            dd.depthWriteEnabled = true;
            dd.stencilEnabled = false;
            return e.createDepthStencilWithDescriptor(dd);
        });
    const std::shared_ptr<_tavmo_vi::TextureSampler>& sampler = m_sampler.Get(engine, [](_tavmo_vi::RenderEngine& e) {
        _tavmo_vi::SamplerDescriptor sd;
        sd.magFilter = _tavmo_vi::eMagFilterLinear;
        sd.minFilter = _tavmo_vi::eMinFilterLinearMipmapLinear;
        sd.wrapS = sd.wrapT = _tavmo_vi::eWrapRepeat;
        sd.wrapR = _tavmo_vi::eWrapClampToEdge;
        return e.createSamplerWithDescriptor(sd);
    });

    _tavmo_vi::RenderMatrix model;
    GetModelMatrix(status, model);
    _tavmo_vi::MVPMatrix_Uniforms vert{};
    engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
    m_vertUniforms->updateUniforms(&vert);
    m_vertUniforms->syncUniformData();
    DrawKeys(*render, depth, sampler, m_topKeys, m_topPositions, m_topTexCoords, m_topIndices, m_topIndexType);
    DrawKeys(*render, depth, sampler, m_sideKeys, m_sidePositions, m_sideTexCoords, m_sideIndices, m_sideIndexType);
}

void CIsolationLineDrawObj::DrawKeys(_tavmo_vi::Render& render,
                                     const std::shared_ptr<_tavmo_vi::DepthStencilState>& depth,
                                     const std::shared_ptr<_tavmo_vi::TextureSampler>& sampler,
                                     const std::vector<tagDrawKey>& keys,
                                     const std::shared_ptr<_tavmo_vi::VertexBuffer>& positions,
                                     const std::shared_ptr<_tavmo_vi::VertexBuffer>& texCoords,
                                     const std::shared_ptr<_tavmo_vi::VertexBuffer>& indices,
                                     _tavmo_vi::IndexType indexType) {
    if (!positions || !indices) return;
    _tavmo_vi::RenderStates states;
    states.depthStencil = depth;
    states.polygonOffsetFactor = 0.0f;
    states.polygonOffsetUnits = -4.0f;
    states.cullMode = _tavmo_vi::eCullNone;
    for (const tagDrawKey& key : keys) {
        _tavmo_vi::SingleColor_Frag_Uniforms frag{{key.fRed, key.fGreen, key.fBlue, key.fAlpha}};
        if (key.strTexKey.IsEmpty()) {
            states.pipeline = m_colourPipeline;
            render.setRenderStatus(states);
            m_fragUniforms->updateUniforms(&frag);
            m_fragUniforms->syncUniformData();
            render.setFragmentUniformBuffer(m_fragUniforms, 0);
            render.setVertexBuffer(positions, 0);
            render.setVertexUniformBuffer(m_vertUniforms, 1);
        } else {
            ImageTextrueRes* res = m_pLayer->GetImageFromGroup(key.strTexKey);
            if (!res) continue;
            if (!res->texture) {
                res = m_pLayer->AttachImageToGroup(key.strTexKey, res->image, true);
                if (!res || !res->texture) continue;
            }
            if (!res->texture->isTextureValid() || !texCoords) continue;
            states.pipeline = m_texturePipeline;
            render.setRenderStatus(states);
            render.setTextureAndSampler(res->texture, sampler, 0);
            frag = _tavmo_vi::SingleColor_Frag_Uniforms{{1.0f, 1.0f, 1.0f, 1.0f}};
            m_fragUniforms->updateUniforms(&frag);
            m_fragUniforms->syncUniformData();
            render.setFragmentUniformBuffer(m_fragUniforms, 0);
            render.setVertexBuffer(positions, 0);
            render.setVertexBuffer(texCoords, 1);
            render.setVertexUniformBuffer(m_vertUniforms, 2);
        }
        render.drawIndexedPrimitives(_tavmo_vi::ePrimitiveTriangles, key.nVertexCount, indexType, indices,
                                     key.nFirstVertex);
    }
}

}  // namespace _tavmo_framework
