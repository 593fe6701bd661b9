// The line meshes of the car extension data: plain lines smoothed and built
// by the data's own strip builder, textured lines by the rendering layer's
// textured builder, each piece into a range with room for it.
#include <algorithm>
#include <cmath>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLine.h"
#include "app/map/style/StyleExtension.h"

namespace _tavmo_framework {

namespace {

using _tavmo_vi::vi_map::FloatArray;
using _tavmo_vi::vi_map::IndexArray;
using _tavmo_vi::vi_map::VertexArray;
namespace fast = carext_fast;

constexpr int kGrowBy = 1024;
constexpr int kMaxRangeVertices = 65535;
constexpr int kRiverStyle = 772;

// The most vertices a strip of n points adds (origin included).
int StripBound(size_t n) { return static_cast<int>(4 * n + 1); }

const tagLineStyle* MeshLineStyle(IVStyleInterface* style, int id) {
    return static_cast<const tagLineStyle*>(style->GetLineDrawParam(id));
}

tagMapDisIconStyle* MeshPointStyle(IVStyleInterface* style, int id) {
    if (id <= 0) return nullptr;
    auto* s = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(id));
    return s && !s->strImage.IsEmpty() ? s : nullptr;
}

void SetKeyColour(tagDrawKey& key, uint32_t c) {
    key.fRed = static_cast<float>(c & 0xff) / 255.0f;
    key.fGreen = static_cast<float>((c >> 8) & 0xff) / 255.0f;
    key.fBlue = static_cast<float>((c >> 16) & 0xff) / 255.0f;
    key.fAlpha = static_cast<float>((c >> 24) & 0xff) / 255.0f;
}

// Offset (-dy, dx) x h / L and tangent (dx, dy) x h / L of a segment.
void StripSegment(const _VPointF3& a, const _VPointF3& b, float h, _VPointF3& n, _VPointF3& t) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    float len = fast::Length(dx, dy);
    if (!(len >= 0.00001f)) len = 0.00001f;
    n = {-dy * h / len, dx * h / len, 0.0f};
    t = {dx * h / len, dy * h / len, 0.0f};
}

void StripPair(VertexArray& v, FloatArray& tex, const _VPointF3& p, const _VPointF3& off, float sign, float vcoord) {
    _VPointF3 a{p.x - sign * off.x, p.y - sign * off.y, p.z};
    _VPointF3 b{p.x + sign * off.x, p.y + sign * off.y, p.z};
    v.Add(a);
    v.Add(b);
    tex.Add(0.0f);
    tex.Add(vcoord);
    tex.Add(1.0f);
    tex.Add(vcoord);
}

void StripIndices(IndexArray& idx, int base, const int (&rel)[6]) {
    for (int r : rel) idx.Add(static_cast<unsigned short>(base + r));
}

constexpr int kJoin[6] = {-1, -2, 0, -1, 0, 1};
constexpr int kCap[6] = {1, 0, 2, 1, 2, 3};

}  // namespace

void CCarExtensionData::ZGLCreatePolyLineCropFixedList(VertexArray& vertices, FloatArray& texCoords,
                                                       IndexArray& indices, _VPointF3* points, unsigned count,
                                                       unsigned, float width, int caps) {
    if (!points || count < 2) return;
    vertices.SetSize(vertices.GetSize(), kGrowBy);
    texCoords.SetSize(texCoords.GetSize(), kGrowBy);
    indices.SetSize(indices.GetSize(), kGrowBy);
    if (vertices.IsEmpty()) {
        vertices.Add(points[0]);
        texCoords.Add(0.0f);
        texCoords.Add(0.0f);
    }
    const _VPointF3 o = vertices[0];
    auto rel = [&](unsigned i) {
        return _VPointF3{points[i].x - o.x, points[i].y - o.y, points[i].z - o.z};
    };
    const float h = width / 2.0f;
    _VPointF3 ns, ts;
    StripSegment(points[0], points[1], h, ns, ts);
    const _VPointF3 pa = rel(0);
    if (caps) {
        const int s = vertices.GetSize();
        StripPair(vertices, texCoords, {pa.x - ts.x, pa.y - ts.y, pa.z}, ns, 1.0f, 1.0f);
        StripIndices(indices, s, kCap);
    }
    StripPair(vertices, texCoords, pa, ns, 1.0f, 0.5f);
    int pairs = 1;
    for (unsigned i = 1; i + 1 < count; ++i) {
        const _VPointF3 pi = rel(i);
        const float dxa = points[i - 1].x - points[i].x, dya = points[i - 1].y - points[i].y;
        const float dxb = points[i + 1].x - points[i].x, dyb = points[i + 1].y - points[i].y;
        const float a1 = fast::Direction(dxa, dya, fast::Length(dxa, dya));
        const float a2 = fast::Direction(dxb, dyb, fast::Length(dxb, dyb));
        const float g = a2 - a1;
        const float lo = 4.71238899230957f, hi = fast::kHalfPi;
        if ((g >= hi && g <= lo) || (g >= -lo && g <= -hi)) {
            const float b = fast::Wrap((a1 + a2) / 2.0f);
            const float c = fast::Sin(fast::Wrap(b + fast::kHalfPi));
            const float d = fast::Sin(b);
            const float m = h / fast::Sin(fast::Wrap(fast::Wrap(fast::kHalfPi - g / 2.0f) + fast::kHalfPi));
            const int q = vertices.GetSize();
            StripPair(vertices, texCoords, pi, {c * m, d * m, 0.0f}, -1.0f, 0.1f);
            StripIndices(indices, q, kJoin);
            ++pairs;
        } else {
            _VPointF3 n, t;
            StripSegment(points[i - 1], points[i], h, n, t);
            int q = vertices.GetSize();
            StripPair(vertices, texCoords, pi, n, 1.0f, 0.1f);
            StripIndices(indices, q, kJoin);
            StripSegment(points[i], points[i + 1], h, n, t);
            q = vertices.GetSize();
            StripPair(vertices, texCoords, pi, n, 1.0f, 0.1f);
            StripIndices(indices, q, kJoin);
            pairs += 2;
        }
    }
    _VPointF3 ne, te;
    StripSegment(points[count - 2], points[count - 1], h, ne, te);
    const _VPointF3 pe = rel(count - 1);
    int q = vertices.GetSize();
    StripPair(vertices, texCoords, pe, ne, 1.0f, pairs % 2 ? 0.1f : 0.5f);
    StripIndices(indices, q, kJoin);
    if (caps) {
        if (pairs % 2) StripPair(vertices, texCoords, pe, ne, 1.0f, 0.5f);
        q = vertices.GetSize();
        StripPair(vertices, texCoords, {pe.x + te.x, pe.y + te.y, pe.z}, ne, 1.0f, 1.0f);
        StripIndices(indices, q, kJoin);
    }
}

template <typename Point, typename Build>
void CCarExtensionData::BuildPieces(std::vector<Point>& points, const tagDrawKey& normal, const tagDrawKey& focus,
                                    Build build) {
    size_t start = 0;
    while (points.size() >= 2 && start + 1 < points.size()) {
        const size_t end = std::min(points.size(), start + kPiecePoints);
        const size_t n = end - start;
        if (m_lineRanges.empty() ||
            (!m_lineRanges.back().vertices.IsEmpty() &&
             m_lineRanges.back().vertices.GetSize() + StripBound(n) > kMaxRangeVertices))
            m_lineRanges.emplace_back();
        CarExtLineRange& r = m_lineRanges.back();
        const int before = r.indices.GetSize();
        build(r, &points[start], static_cast<unsigned>(n));
        tagDrawKey k[2] = {normal, focus};
        for (tagDrawKey& key : k) {
            key.nFirstVertex = before;
            key.nVertexCount = r.indices.GetSize() - before;
            key.nParam1 = static_cast<int>(m_lineRanges.size()) - 1;
        }
        m_normalKeys.Add(k[0]);
        m_focusKeys.Add(k[1]);
        start = end - 1;  // the joint point starts the next piece
    }
}

void CCarExtensionData::ReleaseLines() {
    for (const CVString& k : m_lineKeys) GiveBack(k);
    m_lineKeys.clear();
    m_lineRanges.clear();
    m_normalKeys.RemoveAll();
    m_focusKeys.RemoveAll();
    m_vertexMarks.RemoveAll();
}

void CCarExtensionData::BuildLineMeshes(CMapStatus& status) {
    m_fLineLevel = status.level;
    IVStyleInterface* style = m_pOwnerLayer->GetStyle();
    const float s = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    auto hold = [&](tagMapDisIconStyle* st) -> ImageTextrueRes* {
        ImageTextrueRes* res = m_pOwnerLayer->AddTextrueToGroup(st->strImage, st, nullptr, static_cast<EMAPSCENE>(0));
        if (res) m_lineKeys.push_back(st->strImage);
        return res;
    };
    bool ran = true;
    for (int i = 0; i < m_dataset.m_elements.GetSize(); ++i) {
        CGeoElement3D& e = m_dataset.m_elements[i];
        if (e.m_geoPt3D.GetType() != 2) continue;
        e.m_attr.m_strText2 = CVString();
        const tagLineStyle* ns = MeshLineStyle(style, e.m_attr.m_nNormalStyle);
        const tagLineStyle* fs = MeshLineStyle(style, e.m_attr.m_nFocusStyle);
        if (!ns || !fs) {
            ran = false;
            break;
        }
        tagDrawKey normal, focus;
        SetKeyColour(normal, ns->clrLine);
        normal.fWidth = static_cast<float>(ns->nWeight);
        SetKeyColour(focus, fs->clrLine);
        focus.fWidth = static_cast<float>(fs->nWeight);
        const float w = static_cast<float>(ns->nWeight) * s;
        const int keysBefore = m_normalKeys.GetSize();
        if (ns->nDashStyle <= 0) {
            std::vector<_VPointF3> pts = Smooth(e.m_geoPt3D, 15.0f * s);
            BuildPieces(pts, normal, focus, [&](CarExtLineRange& r, _VPointF3* p, unsigned n) {
                ZGLCreatePolyLineCropFixedList(r.vertices, r.texCoords, r.indices, p, n, ns->clrLine, w, 0);
            });
        } else {
            tagMapDisIconStyle* t = MeshPointStyle(style, ns->nDashStyle);
            ImageTextrueRes* tres = t ? hold(t) : nullptr;
            tagMapDisIconStyle* u = MeshPointStyle(style, fs->nDashStyle);
            if (u && hold(u) && tres) {
                e.m_attr.m_strText = t->strImage;
                e.m_attr.m_strText2 = u->strImage;
                normal.strTexKey = t->strImage;
                normal.strTexKey2 = u->strImage;
                const float length = static_cast<float>(tres->height) * s;
                std::vector<_VPoint3> pts;
                for (int p = 0; p < e.m_geoPt3D.GetPartSize(); ++p) {
                    const CVArray<_VPoint3>& part = *e.m_geoPt3D.GetPart(p);
                    for (int q = 0; q < part.GetSize(); ++q) {
                        if (q == 0 && !pts.empty() && pts.back().x == part[q].x && pts.back().y == part[q].y) continue;
                        pts.push_back(part[q]);
                    }
                }
                BuildPieces(pts, normal, focus, [&](CarExtLineRange& r, _VPoint3* p, unsigned n) {
                    r.vertices.SetSize(r.vertices.GetSize(), kGrowBy);
                    r.texCoords.SetSize(r.texCoords.GetSize(), kGrowBy);
                    r.indices.SetSize(r.indices.GetSize(), kGrowBy);
                    _tavmo_vi::vi_map::CreatePolyLineTextrueFixedListS(r.vertices, r.texCoords, r.indices, p, n,
                                                                       length, w / 2.0f);
                });
            }
        }
        if (m_normalKeys.GetSize() == keysBefore) {
            // Nothing built: the element's keys name no triangle.
            normal.nParam1 = focus.nParam1 = m_lineRanges.empty() ? 0 : static_cast<int>(m_lineRanges.size()) - 1;
            m_normalKeys.Add(normal);
            m_focusKeys.Add(focus);
        }
        m_vertexMarks.Add(m_lineRanges.empty() ? 0 : m_lineRanges.back().vertices.GetSize());
    }
    if (ran) {
        if (tagMapDisIconStyle* river = MeshPointStyle(style, kRiverStyle)) hold(river);
    }
}

}  // namespace _tavmo_framework
