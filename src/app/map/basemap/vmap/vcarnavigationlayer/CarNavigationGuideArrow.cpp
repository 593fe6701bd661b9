// The guide arrow of the car navigation layer: the client's centre line, its
// outline per integer level (run loop) and its nine textured strips per
// level (GL thread), drawn with the arrow's and the shadow's state sets.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationDrawUniforms.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

constexpr double kArrowTolerance = 1.0;
constexpr double kArrowSmoothStep = 4.0;
constexpr float kArrowShortest = 0.01f;
constexpr float kArrowJoinCos = 0.9396926f;
constexpr float kArrowStepCos = 0.9659258f, kArrowStepSin = 0.25881904f;
constexpr float kArrowLevelMove = 0.01f;

struct ArrowDeleter {
    void operator()(GuideArrowData* r) const { VDelete(r); }
};

// A fresh zeroed record, or null without memory.
GuideArrowPtr NewArrow() {
    GuideArrowData* raw = VNew<GuideArrowData>(1, __FILE__, __LINE__);
    if (!raw) return nullptr;
    try {
        return GuideArrowPtr(raw, ArrowDeleter());
    } catch (const std::bad_alloc&) {
        VDelete(raw);
        return nullptr;
    }
}

// The derived sizes of one level.
struct ArrowDims {
    double s, hw, h;
};

ArrowDims ArrowDimsOf(const CMapStatus& status) {
    const double level = status.level;
    const double s = std::exp2(18.0 - level);
    return ArrowDims{s, 0.5 * std::max(1.4 * level, 14.0) * s, 15.0 * s};
}

_VPointF3 ArrowAdd(const _VPointF3& p, const _VPointF3& n, double a, const _VPointF3& d, double b) {
    return _VPointF3{static_cast<float>(p.x + a * n.x + b * d.x), static_cast<float>(p.y + a * n.y + b * d.y), p.z};
}

// p + a n: ArrowAdd without the forward term (the outline's loops).
_VPointF3 ArrowSide(const _VPointF3& p, const _VPointF3& n, double a) {
    return _VPointF3{static_cast<float>(p.x + a * n.x), static_cast<float>(p.y + a * n.y), p.z};
}

_VPointF3 ArrowForward(const _VPointF3& n) { return _VPointF3{n.y, -n.x, 0.0f}; }

_VPointF3 ArrowMix(const _VPointF3& a, const _VPointF3& b, float wa) {
    return _VPointF3{a.x * wa + b.x * (1.0f - wa), a.y * wa + b.y * (1.0f - wa), a.z};
}

// The head points of an outline: WL, WR and T.
struct ArrowHead {
    _VPointF3 wl, wr, t;
};

ArrowHead ArrowHeadOf(const VVector<_VPointF3>& p, const VVector<_VPointF3>& n, double hw) {
    const size_t l = p.size() - 1;
    const _VPointF3 d = ArrowForward(n[l]);
    return ArrowHead{ArrowAdd(p[l], n[l], 2.0 * hw, d, 0.5 * hw), ArrowAdd(p[l], n[l], -2.0 * hw, d, 0.5 * hw),
                     ArrowAdd(p[l], n[l], 0.0, d, 4.5 * hw)};
}

// The strips' working storage, kept by the thread that builds them (the GL
// thread): a zoom frame rebuilds nine strips within 3x a steady frame.
VVector<float>& ArrowScratch(int i) {
    thread_local VVector<float> scratch[2];
    return scratch[i];
}

// One strip of at most count vertices under construction (one at a time
// per thread); written through plain pointers: growth checks per float took
// most of a zoom frame.
class ArrowStrip {
public:
    // raiseAxis (0 x, 1 y, 2 z; -1 none) of every vertex moves by raiseBy;
    // reversed: the vertices are stored last first.
    explicit ArrowStrip(size_t count, int raiseAxis = -1, double raiseBy = 0.0, bool reversed = false)
        : m_v(ArrowScratch(0)), m_t(ArrowScratch(1)), m_count(count) {
        // Grown only: a shrink and a regrow would clear the storage again.
        if (m_v.size() < count * 3) m_v.resize(count * 3);
        if (m_t.size() < count * 2) m_t.resize(count * 2);
        m_pv = m_v.data();
        m_pt = m_t.data();
        if (raiseAxis >= 0 && raiseAxis < 3) m_raise[raiseAxis] = static_cast<float>(raiseBy);
        if (reversed && count > 0) m_first = static_cast<std::ptrdiff_t>(count) - 1, m_step = -1;
    }
    void Put(const _VPointF3& q, float u, float v) {
        if (m_n == m_count) return;
        const std::ptrdiff_t at = m_first + m_step * static_cast<std::ptrdiff_t>(m_n);
        float* a = m_pv + 3 * at;
        a[0] = q.x + m_raise[0], a[1] = q.y + m_raise[1], a[2] = q.z + m_raise[2];
        float* b = m_pt + 2 * at;
        b[0] = u, b[1] = v;
        ++m_n;
    }
    // A bottom and a raised top at q.
    void Pair(const _VPointF3& q, float u, double h) {
        Put(q, u, 1.0f);
        Put(_VPointF3{q.x, q.y, static_cast<float>(q.z + h)}, u, 0.5f);
    }
    // The strip's buffers: reuse's own, rewritten in place, when they fit
    // (a zoom frame then makes none), else new ones.
    GuideArrowTextureSurface Upload(RenderEngine* engine, int style, GuideArrowTextureSurface* reuse) const {
        GuideArrowTextureSurface out;
        out.styleId = style;
        if (!engine || m_n != m_count) return out;
        const unsigned vb = static_cast<unsigned>(m_n * 3 * sizeof(float));
        const unsigned tb = static_cast<unsigned>(m_n * 2 * sizeof(float));
        if (reuse && reuse->vertices && reuse->texCoords && reuse->vertices->getBufferLength() == vb &&
            reuse->texCoords->getBufferLength() == tb && reuse->vertices->replaceBytes(m_v.data(), vb) &&
            reuse->texCoords->replaceBytes(m_t.data(), tb)) {
            out.vertices = std::move(reuse->vertices);
            out.texCoords = std::move(reuse->texCoords);
            return out;
        }
        out.vertices = engine->createBufferWithBytes(m_v.data(), vb, eStorageModeGPU);
        out.texCoords = engine->createBufferWithBytes(m_t.data(), tb, eStorageModeGPU);
        return out;
    }

private:
    VVector<float>& m_v;
    VVector<float>& m_t;
    float* m_pv = nullptr;
    float* m_pt = nullptr;
    size_t m_count;
    float m_raise[3] = {0.0f, 0.0f, 0.0f};
    std::ptrdiff_t m_first = 0, m_step = 1;
    size_t m_n = 0;
};

bool ArrowOutlineUsable(const VVector<_VPointF3>& p, const VVector<_VPointF3>& n) {
    return p.size() >= 2 && p.size() == n.size();
}

// A wall of two pairs: a at u 0, b at u 1.
GuideArrowTextureSurface ArrowWall(RenderEngine* engine, GuideArrowTextureSurface* reuse, const ArrowDims& dm,
                                   const _VPointF3& a, const _VPointF3& b) {
    ArrowStrip st(4);
    st.Pair(a, 0.0f, dm.h);
    st.Pair(b, 1.0f, dm.h);
    return st.Upload(engine, kGuideArrowWallStyle, reuse);
}

// A side of the head from one of its corners to the other, in four pairs.
GuideArrowTextureSurface ArrowHeadSide(RenderEngine* engine, GuideArrowTextureSurface* reuse, const ArrowDims& dm,
                                       const _VPointF3& from, const _VPointF3& to) {
    ArrowStrip st(8);
    st.Pair(from, 0.0f, dm.h);
    st.Pair(ArrowMix(from, to, 0.78f), 0.5f, dm.h);
    st.Pair(ArrowMix(from, to, 0.22f), 0.5f, dm.h);
    st.Pair(to, 1.0f, dm.h);
    return st.Upload(engine, kGuideArrowWallStyle, reuse);
}

}  // namespace

// ---- shape and outline ----

void CZCarNavigationLayer::SetGuideArrowShape(const std::vector<_VPoint3>& points) {
    GuideArrowPtr arrow = NewArrow();
    if (!arrow) return;
    try {
        if (!points.empty()) {
            const _VPoint3& f = points.front();
            const double ox = static_cast<float>(f.x / 100.0), oy = static_cast<float>(f.y / 100.0),
                         oz = static_cast<float>(f.z / 100.0);
            arrow->origin = _VPointF3{static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(oz)};
            arrow->shape.reserve(points.size());
            for (const _VPoint3& p : points)
                arrow->shape.push_back(_VPointF3{static_cast<float>(p.x / 100.0 - ox),
                                                 static_cast<float>(p.y / 100.0 - oy),
                                                 static_cast<float>(p.z / 100.0 - oz)});
        }
    } catch (const std::bad_alloc&) {
        return;  // the current arrow stays
    }
    CVMutexLock lock(m_guideArrowMutex);
    m_guideArrow.swap(arrow);
    // The previous record leaves with arrow, outside the lock's callers' work.
}

GuideArrowPtr CZCarNavigationLayer::GuideArrow() {
    CVMutexLock lock(m_guideArrowMutex);
    return m_guideArrow;
}

int CZCarNavigationLayer::SimplifyGuideArrowShape(const VVector<_VPointF3>& shape, VVector<int>& kept) {
    kept.clear();
    const int n = static_cast<int>(shape.size());
    if (n == 0) return 1;
    if (n == 1) {
        kept.push_back(0);
        return 1;
    }
    const int a = n < 1000 ? 1 : static_cast<int>(SpatialUtils::FastRoot(static_cast<float>(n)));
    const _VPointF3& c0 = shape.front();
    const _VPointF3& c1 = shape.back();
    float best = 0.0f;
    int d = 0;
    auto look = [&](int h) {
        const float dist = SpatialUtils::detail::ChordDistance(c0, c1, shape[static_cast<size_t>(h)]);
        if (dist > best) {
            best = dist;
            d = h;
        }
    };
    auto splits = [&] { return best > kArrowTolerance && d > 0 && d < n - 1; };
    bool split = false;
    for (int k = 0; k < a && !split; ++k) {
        for (int h = k; h < n; h += a) look(h);
        if (a > 1) {
            const int lo = std::max(0, d - a), hi = std::min(n - 1, d + a);
            for (int h = lo; h <= hi; ++h) look(h);
        }
        split = splits();
    }
    if (split) {
        SpatialUtils::SmoothDP::RecursSmooth(kept, 0, d + 1, shape, kArrowTolerance);
        SpatialUtils::SmoothDP::RecursSmooth(kept, d, n, shape, kArrowTolerance);
    } else {
        kept.push_back(0);
    }
    kept.push_back(n - 1);
    return a;
}

void CZCarNavigationLayer::CalculateGuideArrow(CMapStatus& status) {
    if (status.naviStatus.naviState() != 1) return;
    const GuideArrowPtr current = GuideArrow();
    if (!current || !std::isfinite(status.level)) return;
    const int level = static_cast<int>(NaviFastMath::RoundHalfAway(status.level));
    if (level == current->shapeLevel) return;
    GuideArrowPtr next = NewArrow();
    if (!next) return;
    try {
        next->origin = current->origin;
        next->shape = current->shape;
        next->shapeLevel = level;
        VVector<int> kept;
        SimplifyGuideArrowShape(next->shape, kept);
        VVector<_VPointF3> points;
        points.reserve(kept.size());
        for (int i : kept) points.push_back(next->shape[static_cast<size_t>(i)]);
        VVector<int> payload(points.size(), 0);
        SpatialUtils::SmoothBezier(points, payload, kArrowSmoothStep);
        SpatialUtils::SmoothCardinal(points, payload, kArrowSmoothStep);
        SmoothGuideArrow(status, points, next->positions, next->normals);
    } catch (const std::bad_alloc&) {
        return;  // the current arrow stays
    }
    m_guideArrowOutlines.fetch_add(1, std::memory_order_acq_rel);
    CVMutexLock lock(m_guideArrowMutex);
    // A shape set meanwhile wins; its outline comes at the next request.
    if (m_guideArrow == current) m_guideArrow.swap(next);
}

void CZCarNavigationLayer::SmoothGuideArrow(CMapStatus&, const VVector<_VPointF3>& points,
                                            VVector<_VPointF3>& positions, VVector<_VPointF3>& normals) {
    positions.clear();
    normals.clear();
    if (points.size() < 2) return;
    for (size_t k = 1; k < points.size(); ++k) {
        const _VPointF3& a = points[k - 1];
        const _VPointF3& b = points[k];
        const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
        const float len = SpatialUtils::FastLength(dx, dy);
        if (!(len >= kArrowShortest)) continue;
        const _VPointF3 n{static_cast<float>(-dy / len), static_cast<float>(dx / len), 0.0f};
        if (!normals.empty()) {
            _VPointF3 m = normals.back();
            const float sense = (m.x * n.y - m.y * n.x > 0.0f) ? 1.0f : -1.0f;
            // At most 12 steps turn a full circle.
            for (int step = 0; step < 12 && m.x * n.x + m.y * n.y < kArrowJoinCos; ++step) {
                const float sn = sense * kArrowStepSin;
                m = _VPointF3{m.x * kArrowStepCos - m.y * sn, m.x * sn + m.y * kArrowStepCos, 0.0f};
                const _VPointF3 joint = positions.back();
                positions.push_back(joint);
                normals.push_back(m);
            }
        }
        positions.push_back(a);
        normals.push_back(n);
        positions.push_back(b);
        normals.push_back(n);
    }
}

// ---- surfaces ----

void CZCarNavigationLayer::CalculateGuideArrowSurfaces(CMapStatus& status, const GuideArrowPtr& arrow) {
    if (!arrow) return;
    GuideArrowData& r = *arrow;
    if (status.naviStatus.naviState() != 1 || m_preFinish.load() || IsMinimap() || !std::isfinite(status.level)) {
        r.surfaceLevel = 0.0f;
        r.surfaces.clear();
        r.shadows.clear();
        return;
    }
    if (std::fabs(r.surfaceLevel - status.level) < kArrowLevelMove) return;
    r.surfaceLevel = status.level;
    if (!ArrowOutlineUsable(r.positions, r.normals)) {
        r.surfaces.clear();
        r.shadows.clear();
        return;
    }
    const Positions& p = r.positions;
    const Positions& n = r.normals;
    // Each strip rewrites the buffers of the one it replaces when they fit.
    using Builder = Surface (CZCarNavigationLayer::*)(CMapStatus&, const Positions&, const Positions&, Surface*);
    static constexpr Builder kBody[8] = {&CZCarNavigationLayer::CalculateGuideArrowTopSurface,
                                         &CZCarNavigationLayer::CalculateGuideArrowLeftSideSurface,
                                         &CZCarNavigationLayer::CalculateGuideArrowRightSideSurface,
                                         &CZCarNavigationLayer::CalculateGuideArrowBackSideSurface,
                                         &CZCarNavigationLayer::CalculateGuideArrowLeftArrowBackSideSurface,
                                         &CZCarNavigationLayer::CalculateGuideArrowRightArrowBackSideSurface,
                                         &CZCarNavigationLayer::CalculateGuideArrowLeftArrowSideSurface,
                                         &CZCarNavigationLayer::CalculateGuideArrowRightArrowSideSurface};
    try {
        r.surfaces.resize(8);
        for (size_t i = 0; i < 8; ++i) r.surfaces[i] = (this->*kBody[i])(status, p, n, &r.surfaces[i]);
        r.shadows.resize(1);
        r.shadows[0] = CalculateGuideArrowShadowSurface(status, p, n, &r.shadows[0]);
    } catch (const std::bad_alloc&) {
        // Without memory: no arrow this level; a new level tries again.
        r.surfaces.clear();
        r.shadows.clear();
    }
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowTopSurface(CMapStatus& status, const Positions& p,
                                                                             const Positions& n,
                                                                             GuideArrowTextureSurface* reuse) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    const ArrowHead hd = ArrowHeadOf(p, n, dm.hw);
    const _VPointF3 d0 = ArrowForward(n[0]), dl = ArrowForward(n[l]);
    // Raised to the top's height, uploaded from T back to the first corner.
    ArrowStrip st(2 * p.size() + 7, 2, dm.h, true);
    st.Put(ArrowAdd(p[0], n[0], dm.hw, d0, -0.5 * dm.hw), 0.0f, 0.25f);
    st.Put(ArrowAdd(p[0], n[0], -dm.hw, d0, -0.5 * dm.hw), 0.0f, 0.75f);
    for (size_t i = 0; i <= l; ++i) {
        st.Put(ArrowSide(p[i], n[i], dm.hw), 0.0625f, 0.25f);
        st.Put(ArrowSide(p[i], n[i], -dm.hw), 0.0625f, 0.75f);
    }
    st.Put(ArrowAdd(p[l], n[l], dm.hw, dl, dm.hw), 0.5f, 0.25f);
    st.Put(ArrowAdd(p[l], n[l], -dm.hw, dl, dm.hw), 0.5f, 0.75f);
    st.Put(hd.wl, 0.5f, 0.03f);
    st.Put(hd.wr, 0.5f, 0.97f);
    st.Put(hd.t, 0.95f, 0.5f);
    return st.Upload(GetRenderEngine().get(), kGuideArrowTopStyle, reuse);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowLeftSideSurface(CMapStatus& status,
                                                                                  const Positions& p,
                                                                                  const Positions& n,
                                                                                  GuideArrowTextureSurface* reuse) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    ArrowStrip st(2 * p.size() + 4);
    st.Pair(ArrowAdd(p[l], n[l], dm.hw, ArrowForward(n[l]), 0.5 * dm.hw), 0.0f, dm.h);
    for (size_t i = l + 1; i-- > 0;) st.Pair(ArrowSide(p[i], n[i], dm.hw), i == 0 ? 0.75f : 0.25f, dm.h);
    st.Pair(ArrowAdd(p[0], n[0], dm.hw, ArrowForward(n[0]), -0.5 * dm.hw), 1.0f, dm.h);
    return st.Upload(GetRenderEngine().get(), kGuideArrowWallStyle, reuse);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowRightSideSurface(CMapStatus& status,
                                                                                   const Positions& p,
                                                                                   const Positions& n,
                                                                                   GuideArrowTextureSurface* reuse) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    ArrowStrip st(2 * p.size() + 4);
    st.Pair(ArrowAdd(p[0], n[0], -dm.hw, ArrowForward(n[0]), -0.5 * dm.hw), 0.0f, dm.h);
    for (size_t i = 0; i <= l; ++i) st.Pair(ArrowSide(p[i], n[i], -dm.hw), i == l ? 0.75f : 0.25f, dm.h);
    st.Pair(ArrowAdd(p[l], n[l], -dm.hw, ArrowForward(n[l]), 0.5 * dm.hw), 1.0f, dm.h);
    return st.Upload(GetRenderEngine().get(), kGuideArrowWallStyle, reuse);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowBackSideSurface(CMapStatus& status,
                                                                                  const Positions& p,
                                                                                  const Positions& n,
                                                                                  GuideArrowTextureSurface* reuse) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const _VPointF3 d0 = ArrowForward(n[0]);
    return ArrowWall(GetRenderEngine().get(), reuse, dm, ArrowAdd(p[0], n[0], dm.hw, d0, -0.5 * dm.hw),
                     ArrowAdd(p[0], n[0], -dm.hw, d0, -0.5 * dm.hw));
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowLeftArrowBackSideSurface(
    CMapStatus& status, const Positions& p, const Positions& n, GuideArrowTextureSurface* reuse) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    return ArrowWall(GetRenderEngine().get(), reuse, dm, ArrowHeadOf(p, n, dm.hw).wl,
                     ArrowAdd(p[l], n[l], dm.hw, ArrowForward(n[l]), 0.5 * dm.hw));
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowRightArrowBackSideSurface(
    CMapStatus& status, const Positions& p, const Positions& n, GuideArrowTextureSurface* reuse) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    return ArrowWall(GetRenderEngine().get(), reuse, dm, ArrowAdd(p[l], n[l], -dm.hw, ArrowForward(n[l]), 0.5 * dm.hw),
                     ArrowHeadOf(p, n, dm.hw).wr);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowLeftArrowSideSurface(
    CMapStatus& status, const Positions& p, const Positions& n, GuideArrowTextureSurface* reuse) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const ArrowHead hd = ArrowHeadOf(p, n, dm.hw);
    return ArrowHeadSide(GetRenderEngine().get(), reuse, dm, hd.wr, hd.t);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowRightArrowSideSurface(
    CMapStatus& status, const Positions& p, const Positions& n, GuideArrowTextureSurface* reuse) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const ArrowHead hd = ArrowHeadOf(p, n, dm.hw);
    return ArrowHeadSide(GetRenderEngine().get(), reuse, dm, hd.t, hd.wl);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowShadowSurface(CMapStatus& status, const Positions& p,
                                                                                const Positions& n,
                                                                                GuideArrowTextureSurface* reuse) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    const _VPointF3 d0 = ArrowForward(n[0]), dl = ArrowForward(n[l]);
    ArrowStrip st(2 * p.size() + 6, 1, 0.5 * dm.h);
    st.Put(ArrowAdd(p[0], n[0], -2.0 * dm.hw, d0, -0.5 * dm.hw), 0.0f, 1.0f);
    st.Put(ArrowAdd(p[0], n[0], 2.0 * dm.hw, d0, -0.5 * dm.hw), 0.0f, 0.0f);
    for (size_t i = 0; i <= l; ++i) {
        st.Put(ArrowSide(p[i], n[i], -2.0 * dm.hw), 0.0625f, 1.0f);
        st.Put(ArrowSide(p[i], n[i], 2.0 * dm.hw), 0.0625f, 0.0f);
    }
    st.Put(ArrowAdd(p[l], n[l], -2.0 * dm.hw, dl, 0.5 * dm.hw), 0.5f, 0.97f);
    st.Put(ArrowAdd(p[l], n[l], 2.0 * dm.hw, dl, 0.5 * dm.hw), 0.5f, 0.03f);
    st.Put(ArrowAdd(p[l], n[l], -2.0 * dm.hw, dl, 4.5 * dm.hw), 1.0f, 1.0f);
    st.Put(ArrowAdd(p[l], n[l], 2.0 * dm.hw, dl, 4.5 * dm.hw), 1.0f, 0.0f);
    return st.Upload(GetRenderEngine().get(), kGuideArrowShadowStyle, reuse);
}

// ---- drawing ----

void CZCarNavigationLayer::DrawGuideArrowTextureSurface(CMapStatus& status, const _VPointF3& origin,
                                                        const GuideArrowTextureSurface& surface,
                                                        const std::vector<int>& types, unsigned stencil, int shadow) {
    if (surface.styleId == 0 || !surface.vertices || !surface.texCoords) return;
    const unsigned count = surface.vertices->getBufferLength() / 12;
    if (count != surface.texCoords->getBufferLength() / 8 || count < 2) return;
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->getRender() || !m_renderReady) return;
    Render& render = *engine->getRender();
    const double s = std::exp2(18.0 - status.level);
    RenderMatrix& model = m_model;
    model.loadIdentity();
    model.setScalef(static_cast<float>(1.0 / s), static_cast<float>(1.0 / s), static_cast<float>(1.0 / s));
    model.setTranslatef(static_cast<float>(origin.x - status.centerX), static_cast<float>(origin.y - status.centerY),
                        origin.z);
    carnavi_draw::WriteMatrix(*engine, *m_mvpUniform, model);
    carnavi_draw::WriteColour(*m_colourUniform, 1.0f);
    ImageTextrueRes* res = m_texCache.get(surface.styleId);
    if (!res || !res->texture) return;
    if (!m_arrowSampler) m_arrowSampler = engine->createSamplerWithDescriptor(SamplerDescriptor());
    const int base = shadow == 1 ? kShadowPlain : kArrowPlain;
    for (int type : types) {
        RenderStates st = m_states[base + (type == 1 ? 2 : (type == 2 ? 1 : 0))];
        if (type == 1 || type == 2) {
            st.polygonOffsetFactor = m_xrayOffsetFactor.load();
            st.polygonOffsetUnits = m_xrayOffsetUnits.load();
        }
        if (type == 2) carnavi_draw::WriteColour(*m_colourUniform, m_xrayAlpha.load());
        render.setRenderStatus(st);
        render.setStencilReferenceValue(stencil);
        render.setVertexBuffer(surface.vertices, 0);
        render.setVertexBuffer(surface.texCoords, 1);
        render.setVertexUniformBuffer(m_mvpUniform, 2);
        render.setFragmentUniformBuffer(m_colourUniform, 0);
        render.setTextureAndSampler(res->texture, m_arrowSampler, 0);
        render.drawPrimitves(ePrimitiveTriangleStrip, 0, static_cast<int>(count));
    }
}

void CZCarNavigationLayer::DrawGuideArrow(CMapStatus& status, const GuideArrowPtr& arrow,
                                          const std::vector<int>& types) {
    if (!arrow) return;
    for (const GuideArrowTextureSurface& surface : arrow->surfaces)
        DrawGuideArrowTextureSurface(status, arrow->origin, surface, types, kGuideArrowBodyStencil, 0);
}

void CZCarNavigationLayer::DrawGuideArrowShadows(CMapStatus& status, const GuideArrowPtr& arrow,
                                                 const std::vector<int>& types) {
    if (!arrow) return;
    for (const GuideArrowTextureSurface& surface : arrow->shadows)
        DrawGuideArrowTextureSurface(status, arrow->origin, surface, types, kGuideArrowShadowStencil, 1);
}
