// The guide arrow of the car navigation layer: the client's centre line, its
// outline per integer level (run loop) and its nine textured strips per
// level (GL thread), drawn with the arrow's and the shadow's state sets.
#include <algorithm>
#include <cmath>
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
    const double s = std::pow(2.0, 18.0 - level);
    return ArrowDims{s, 0.5 * std::max(1.4 * level, 14.0) * s, 15.0 * s};
}

_VPointF3 ArrowAdd(const _VPointF3& p, const _VPointF3& n, double a, const _VPointF3& d, double b) {
    return _VPointF3{static_cast<float>(p.x + a * n.x + b * d.x), static_cast<float>(p.y + a * n.y + b * d.y), p.z};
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

// One strip under construction.
class ArrowStrip {
public:
    explicit ArrowStrip(size_t count) {
        m_v.reserve(count * 3);
        m_t.reserve(count * 2);
    }
    void Put(const _VPointF3& q, float u, float v) {
        m_v.insert(m_v.end(), {q.x, q.y, q.z});
        m_t.insert(m_t.end(), {u, v});
    }
    // A bottom and a raised top at q.
    void Pair(const _VPointF3& q, float u, double h) {
        Put(q, u, 1.0f);
        Put(_VPointF3{q.x, q.y, static_cast<float>(q.z + h)}, u, 0.5f);
    }
    void Raise(int axis, double by) {
        for (size_t i = static_cast<size_t>(axis); i < m_v.size(); i += 3) m_v[i] = static_cast<float>(m_v[i] + by);
    }
    void Reverse() {
        const size_t n = m_t.size() / 2;
        for (size_t i = 0; i < n / 2; ++i) {
            for (size_t k = 0; k < 3; ++k) std::swap(m_v[i * 3 + k], m_v[(n - 1 - i) * 3 + k]);
            for (size_t k = 0; k < 2; ++k) std::swap(m_t[i * 2 + k], m_t[(n - 1 - i) * 2 + k]);
        }
    }
    GuideArrowTextureSurface Upload(RenderEngine* engine, int style) const {
        GuideArrowTextureSurface out;
        out.styleId = style;
        if (!engine) return out;
        out.vertices = engine->createBufferWithBytes(m_v.data(), static_cast<unsigned>(m_v.size() * sizeof(float)),
                                                     eStorageModeGPU);
        out.texCoords = engine->createBufferWithBytes(m_t.data(), static_cast<unsigned>(m_t.size() * sizeof(float)),
                                                      eStorageModeGPU);
        return out;
    }

private:
    VVector<float> m_v, m_t;
};

bool ArrowOutlineUsable(const VVector<_VPointF3>& p, const VVector<_VPointF3>& n) {
    return p.size() >= 2 && p.size() == n.size();
}

// A wall of two pairs: a at u 0, b at u 1.
GuideArrowTextureSurface ArrowWall(RenderEngine* engine, const ArrowDims& dm, const _VPointF3& a, const _VPointF3& b) {
    ArrowStrip st(4);
    st.Pair(a, 0.0f, dm.h);
    st.Pair(b, 1.0f, dm.h);
    return st.Upload(engine, kGuideArrowWallStyle);
}

// A side of the head from one of its corners to the other, in four pairs.
GuideArrowTextureSurface ArrowHeadSide(RenderEngine* engine, const ArrowDims& dm, const _VPointF3& from,
                                       const _VPointF3& to) {
    ArrowStrip st(8);
    st.Pair(from, 0.0f, dm.h);
    st.Pair(ArrowMix(from, to, 0.78f), 0.5f, dm.h);
    st.Pair(ArrowMix(from, to, 0.22f), 0.5f, dm.h);
    st.Pair(to, 1.0f, dm.h);
    return st.Upload(engine, kGuideArrowWallStyle);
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
    r.surfaces.clear();
    r.shadows.clear();
    if (!ArrowOutlineUsable(r.positions, r.normals)) return;
    const Positions& p = r.positions;
    const Positions& n = r.normals;
    try {
        r.surfaces.reserve(8);
        r.surfaces.push_back(CalculateGuideArrowTopSurface(status, p, n));
        r.surfaces.push_back(CalculateGuideArrowLeftSideSurface(status, p, n));
        r.surfaces.push_back(CalculateGuideArrowRightSideSurface(status, p, n));
        r.surfaces.push_back(CalculateGuideArrowBackSideSurface(status, p, n));
        r.surfaces.push_back(CalculateGuideArrowLeftArrowBackSideSurface(status, p, n));
        r.surfaces.push_back(CalculateGuideArrowRightArrowBackSideSurface(status, p, n));
        r.surfaces.push_back(CalculateGuideArrowLeftArrowSideSurface(status, p, n));
        r.surfaces.push_back(CalculateGuideArrowRightArrowSideSurface(status, p, n));
        r.shadows.push_back(CalculateGuideArrowShadowSurface(status, p, n));
    } catch (const std::bad_alloc&) {
        // Without memory: no arrow this level; a new level tries again.
        r.surfaces.clear();
        r.shadows.clear();
    }
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowTopSurface(CMapStatus& status, const Positions& p,
                                                                             const Positions& n) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    const ArrowHead hd = ArrowHeadOf(p, n, dm.hw);
    const _VPointF3 d0 = ArrowForward(n[0]), dl = ArrowForward(n[l]);
    ArrowStrip st(2 * p.size() + 7);
    st.Put(ArrowAdd(p[0], n[0], dm.hw, d0, -0.5 * dm.hw), 0.0f, 0.25f);
    st.Put(ArrowAdd(p[0], n[0], -dm.hw, d0, -0.5 * dm.hw), 0.0f, 0.75f);
    for (size_t i = 0; i <= l; ++i) {
        st.Put(ArrowAdd(p[i], n[i], dm.hw, n[i], 0.0), 0.0625f, 0.25f);
        st.Put(ArrowAdd(p[i], n[i], -dm.hw, n[i], 0.0), 0.0625f, 0.75f);
    }
    st.Put(ArrowAdd(p[l], n[l], dm.hw, dl, dm.hw), 0.5f, 0.25f);
    st.Put(ArrowAdd(p[l], n[l], -dm.hw, dl, dm.hw), 0.5f, 0.75f);
    st.Put(hd.wl, 0.5f, 0.03f);
    st.Put(hd.wr, 0.5f, 0.97f);
    st.Put(hd.t, 0.95f, 0.5f);
    st.Raise(2, dm.h);
    st.Reverse();
    return st.Upload(GetRenderEngine().get(), kGuideArrowTopStyle);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowLeftSideSurface(CMapStatus& status,
                                                                                  const Positions& p,
                                                                                  const Positions& n) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    ArrowStrip st(2 * p.size() + 4);
    st.Pair(ArrowAdd(p[l], n[l], dm.hw, ArrowForward(n[l]), 0.5 * dm.hw), 0.0f, dm.h);
    for (size_t i = l + 1; i-- > 0;) st.Pair(ArrowAdd(p[i], n[i], dm.hw, n[i], 0.0), i == 0 ? 0.75f : 0.25f, dm.h);
    st.Pair(ArrowAdd(p[0], n[0], dm.hw, ArrowForward(n[0]), -0.5 * dm.hw), 1.0f, dm.h);
    return st.Upload(GetRenderEngine().get(), kGuideArrowWallStyle);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowRightSideSurface(CMapStatus& status,
                                                                                   const Positions& p,
                                                                                   const Positions& n) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    ArrowStrip st(2 * p.size() + 4);
    st.Pair(ArrowAdd(p[0], n[0], -dm.hw, ArrowForward(n[0]), -0.5 * dm.hw), 0.0f, dm.h);
    for (size_t i = 0; i <= l; ++i) st.Pair(ArrowAdd(p[i], n[i], -dm.hw, n[i], 0.0), i == l ? 0.75f : 0.25f, dm.h);
    st.Pair(ArrowAdd(p[l], n[l], -dm.hw, ArrowForward(n[l]), 0.5 * dm.hw), 1.0f, dm.h);
    return st.Upload(GetRenderEngine().get(), kGuideArrowWallStyle);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowBackSideSurface(CMapStatus& status,
                                                                                  const Positions& p,
                                                                                  const Positions& n) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const _VPointF3 d0 = ArrowForward(n[0]);
    return ArrowWall(GetRenderEngine().get(), dm, ArrowAdd(p[0], n[0], dm.hw, d0, -0.5 * dm.hw),
                     ArrowAdd(p[0], n[0], -dm.hw, d0, -0.5 * dm.hw));
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowLeftArrowBackSideSurface(CMapStatus& status,
                                                                                           const Positions& p,
                                                                                           const Positions& n) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    return ArrowWall(GetRenderEngine().get(), dm, ArrowHeadOf(p, n, dm.hw).wl,
                     ArrowAdd(p[l], n[l], dm.hw, ArrowForward(n[l]), 0.5 * dm.hw));
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowRightArrowBackSideSurface(CMapStatus& status,
                                                                                            const Positions& p,
                                                                                            const Positions& n) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    return ArrowWall(GetRenderEngine().get(), dm, ArrowAdd(p[l], n[l], -dm.hw, ArrowForward(n[l]), 0.5 * dm.hw),
                     ArrowHeadOf(p, n, dm.hw).wr);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowLeftArrowSideSurface(CMapStatus& status,
                                                                                       const Positions& p,
                                                                                       const Positions& n) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const ArrowHead hd = ArrowHeadOf(p, n, dm.hw);
    return ArrowHeadSide(GetRenderEngine().get(), dm, hd.wr, hd.t);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowRightArrowSideSurface(CMapStatus& status,
                                                                                        const Positions& p,
                                                                                        const Positions& n) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const ArrowHead hd = ArrowHeadOf(p, n, dm.hw);
    return ArrowHeadSide(GetRenderEngine().get(), dm, hd.t, hd.wl);
}

GuideArrowTextureSurface CZCarNavigationLayer::CalculateGuideArrowShadowSurface(CMapStatus& status, const Positions& p,
                                                                                const Positions& n) {
    if (!ArrowOutlineUsable(p, n)) return {};
    const ArrowDims dm = ArrowDimsOf(status);
    const size_t l = p.size() - 1;
    const _VPointF3 d0 = ArrowForward(n[0]), dl = ArrowForward(n[l]);
    ArrowStrip st(2 * p.size() + 6);
    st.Put(ArrowAdd(p[0], n[0], -2.0 * dm.hw, d0, -0.5 * dm.hw), 0.0f, 1.0f);
    st.Put(ArrowAdd(p[0], n[0], 2.0 * dm.hw, d0, -0.5 * dm.hw), 0.0f, 0.0f);
    for (size_t i = 0; i <= l; ++i) {
        st.Put(ArrowAdd(p[i], n[i], -2.0 * dm.hw, n[i], 0.0), 0.0625f, 1.0f);
        st.Put(ArrowAdd(p[i], n[i], 2.0 * dm.hw, n[i], 0.0), 0.0625f, 0.0f);
    }
    st.Put(ArrowAdd(p[l], n[l], -2.0 * dm.hw, dl, 0.5 * dm.hw), 0.5f, 0.97f);
    st.Put(ArrowAdd(p[l], n[l], 2.0 * dm.hw, dl, 0.5 * dm.hw), 0.5f, 0.03f);
    st.Put(ArrowAdd(p[l], n[l], -2.0 * dm.hw, dl, 4.5 * dm.hw), 1.0f, 1.0f);
    st.Put(ArrowAdd(p[l], n[l], 2.0 * dm.hw, dl, 4.5 * dm.hw), 1.0f, 0.0f);
    st.Raise(1, 0.5 * dm.h);
    return st.Upload(GetRenderEngine().get(), kGuideArrowShadowStyle);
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
    const double s = std::pow(2.0, 18.0 - status.level);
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
