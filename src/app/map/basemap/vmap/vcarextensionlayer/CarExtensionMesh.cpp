// The line meshes of the car extension data: plain lines smoothed and built
// by the data's own strip builder, textured lines by the rendering layer's
// textured builder, each piece into a range with room for it.
#include <algorithm>
#include <climits>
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

// One segment of a strip: its vector, the inverse of its fast length (as a
// divisor), the offset (-dy, dx) x h / L and the angles it leaves its start
// and end points at, in [0, 2 pi).
struct StripSeg {
    float dx, dy, inv;
    _VPointF3 off;
    float fwd, back;
};

StripSeg MakeSeg(const _VPointF3& a, const _VPointF3& b, float h) {
    StripSeg s;
    s.dx = b.x - a.x;
    s.dy = b.y - a.y;
    s.inv = fast::DivisorInv(fast::InvLength(s.dx, s.dy));
    const float k = h * s.inv;
    s.off = {-s.dy * k, s.dx * k, 0.0f};
    // Direction() of (dx, dy) and of (-dx, -dy) from one arcsine: it is odd.
    float u = s.dx * s.inv;
    if (u > 1.0f) u = 1.0f;
    if (u < -1.0f) u = -1.0f;
    const float as = fast::ArcSin(u);
    const float af = fast::kHalfPi - as, ab = fast::kHalfPi + as;
    s.fwd = s.dy < 0.0f ? fast::kTwoPi - af : af;
    s.back = -s.dy < 0.0f ? fast::kTwoPi - ab : ab;
    return s;
}

// Tangent (dx, dy) x h / L of a segment, for the caps.
_VPointF3 SegTangent(const StripSeg& s, float h) {
    const float k = h * s.inv;
    return {s.dx * k, s.dy * k, 0.0f};
}

// Writes a strip straight into the arrays' storage. Room() sizes them for
// the next pairs; the arrays grow once a strip (see Reserve) and only what is
// about to be written is cleared first.
struct StripWriter {
    VertexArray& va;
    FloatArray& ta;
    IndexArray& ia;
    int nv, nt, ni;
    _VPointF3* v = nullptr;
    float* tex = nullptr;
    unsigned short* idx = nullptr;

    // The next growth of each array makes room for pairs more pairs.
    void Reserve(int pairs) {
        Grow(va, 2 * pairs + 1);
        Grow(ta, 4 * pairs + 2);
        Grow(ia, 6 * pairs);
    }
    bool Room(int pairs) {
        if (!va.SetSize(nv + 2 * pairs) || !ta.SetSize(nt + 4 * pairs) || !ia.SetSize(ni + 6 * pairs)) return false;
        v = va.GetData();
        tex = ta.GetData();
        idx = ia.GetData();
        return true;
    }
    // Trims the arrays to what was written, or back to their sizes before.
    void Finish(bool ok, int v0, int t0, int i0) {
        va.SetSize(ok ? nv : v0, kGrowBy);
        ta.SetSize(ok ? nt : t0, kGrowBy);
        ia.SetSize(ok ? ni : i0, kGrowBy);
    }
    template <typename Array>
    static void Grow(Array& a, int more) {
        if (a.GetCapacity() - a.GetSize() < more) a.SetSize(a.GetSize(), more);
    }

    void Pair(const _VPointF3& p, const _VPointF3& off, float sign, float vcoord) {
        v[nv] = {p.x - sign * off.x, p.y - sign * off.y, p.z};
        v[nv + 1] = {p.x + sign * off.x, p.y + sign * off.y, p.z};
        float* t = tex + nt;
        t[0] = 0.0f;
        t[1] = vcoord;
        t[2] = 1.0f;
        t[3] = vcoord;
        nv += 2;
        nt += 4;
    }
    // A pair joined to the one before it by two triangles.
    void Indices(int base, const int (&rel)[6]) {
        for (int r : rel) idx[ni++] = static_cast<unsigned short>(base + r);
    }
    void JoinedPair(const _VPointF3& p, const _VPointF3& off, float sign, float vcoord, const int (&rel)[6]) {
        const int base = nv;
        Pair(p, off, sign, vcoord);
        Indices(base, rel);
    }
};

constexpr unsigned kSegBlock = 64;
constexpr int kJoin[6] = {-1, -2, 0, -1, 0, 1};
constexpr int kCap[6] = {1, 0, 2, 1, 2, 3};

}  // namespace

void CCarExtensionData::ZGLCreatePolyLineCropFixedList(VertexArray& vertices, FloatArray& texCoords,
                                                       IndexArray& indices, _VPointF3* points, unsigned count,
                                                       unsigned, float width, int caps) {
    if (!points || count < 2 || count > static_cast<unsigned>(INT_MAX / 24)) return;
    // At most: the origin, two cap pairs and an extra end pair, two pairs a
    // point; six indices a pair.
    const int maxPairs = 2 * static_cast<int>(count) + 4;
    const int v0 = vertices.GetSize(), t0 = texCoords.GetSize(), i0 = indices.GetSize();
    if (v0 > INT_MAX - 2 * maxPairs - 1 || t0 > INT_MAX - 4 * maxPairs - 2 || i0 > INT_MAX - 6 * maxPairs) return;
    StripWriter w{vertices, texCoords, indices, v0, t0, i0};
    w.Reserve(maxPairs);
    // The origin, a cap pair and the start pair.
    if (!w.Room(3)) return w.Finish(false, v0, t0, i0);
    if (v0 == 0) {
        w.v[0] = points[0];
        w.tex[t0] = w.tex[t0 + 1] = 0.0f;
        w.nv = 1;
        w.nt = t0 + 2;
    }
    const _VPointF3 o = w.v[0];
    auto rel = [&](unsigned i) {
        return _VPointF3{points[i].x - o.x, points[i].y - o.y, points[i].z - o.z};
    };
    const float h = width / 2.0f;
    StripSeg prev = MakeSeg(points[0], points[1], h);
    const _VPointF3 pa = rel(0);
    if (caps) {
        const _VPointF3 ts = SegTangent(prev, h);
        const int s = w.nv;
        w.Pair({pa.x - ts.x, pa.y - ts.y, pa.z}, prev.off, 1.0f, 1.0f);
        w.Indices(s, kCap);
    }
    w.Pair(pa, prev.off, 1.0f, 0.5f);
    int pairs = 1;
    const float lo = 4.71238899230957f, hi = fast::kHalfPi;
    // Segments come in blocks: their arithmetic chains are independent and
    // overlap when computed in one plain loop.
    StripSeg block[kSegBlock];
    unsigned blockStart = 1, blockEnd = 1;
    for (unsigned i = 1; i + 1 < count; ++i) {
        if (i == blockEnd) {
            if (!w.Room(2 * static_cast<int>(kSegBlock))) return w.Finish(false, v0, t0, i0);
            blockStart = i;
            blockEnd = std::min(count - 1, i + kSegBlock);
            for (unsigned s = blockStart; s < blockEnd; ++s) block[s - blockStart] = MakeSeg(points[s], points[s + 1], h);
        }
        const _VPointF3 pi = rel(i);
        const StripSeg& next = block[i - blockStart];
        const float a1 = prev.back, a2 = next.fwd;
        const float g = a2 - a1;
        if ((g >= hi && g <= lo) || (g >= -lo && g <= -hi)) {
            const float b = fast::Wrap((a1 + a2) / 2.0f);
            const float c = fast::Sin(fast::Wrap(b + fast::kHalfPi));
            const float d = fast::Sin(b);
            const float m = h / fast::Sin(fast::Wrap(fast::Wrap(fast::kHalfPi - g / 2.0f) + fast::kHalfPi));
            w.JoinedPair(pi, {c * m, d * m, 0.0f}, -1.0f, 0.1f, kJoin);
            ++pairs;
        } else {
            w.JoinedPair(pi, prev.off, 1.0f, 0.1f, kJoin);
            w.JoinedPair(pi, next.off, 1.0f, 0.1f, kJoin);
            pairs += 2;
        }
        prev = next;
    }
    const _VPointF3 pe = rel(count - 1);
    if (!w.Room(3)) return w.Finish(false, v0, t0, i0);
    w.JoinedPair(pe, prev.off, 1.0f, pairs % 2 ? 0.1f : 0.5f, kJoin);
    if (caps) {
        const _VPointF3 te = SegTangent(prev, h);
        if (pairs % 2) w.Pair(pe, prev.off, 1.0f, 0.5f);
        w.JoinedPair({pe.x + te.x, pe.y + te.y, pe.z}, prev.off, 1.0f, 1.0f, kJoin);
    }
    w.Finish(true, v0, t0, i0);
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
