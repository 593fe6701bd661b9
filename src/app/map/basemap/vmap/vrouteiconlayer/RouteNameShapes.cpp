// Road names along the routes: the cache parsed from the reply, the shapes
// smoothed per level, the choice of names for the view and the screen
// pieces of each name's stretch.
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/vos/VLog.h"

namespace NaviFastMath = _tavmo_framework::NaviFastMath;
namespace SpatialUtils = _tavmo_framework::SpatialUtils;
using Name = RouteNameCache::Name;

namespace route_name_shapes {

constexpr int kEmphasizedStyle = 60347;
constexpr int kOtherStyle = 60348;
constexpr unsigned int kEmphasizedPriority = 300000;
constexpr unsigned int kOtherPriority = 290000;

// x-y length of a - b by the fast inverse square root.
float Length(const _VPoint3& a, const _VPoint3& b) {
    return SpatialUtils::FastLength(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

float SegmentLength(const std::vector<_VPoint3>& p, int s) { return Length(p[s], p[s - 1]); }

_VPoint3 At(const std::vector<_VPoint3>& p, const RoutePosition& q) {
    const _VPoint3& a = p[q.first - 1];
    const _VPoint3& b = p[q.first];
    const float t = q.second;
    auto mix = [t](int u, int v) {
        int out = 0;
        NaviFastMath::ToInt32((1.0f - t) * static_cast<float>(u) + t * static_cast<float>(v), out);
        return out;
    };
    return _VPoint3{mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z)};
}

bool Same(const _VPoint3& a, const _VPoint3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Cosine between (a - b) and (c - d) in x-y.
float Cosine(const _VPoint3& a, const _VPoint3& b, const _VPoint3& c, const _VPoint3& d) {
    const float ux = static_cast<float>(a.x) - static_cast<float>(b.x);
    const float uy = static_cast<float>(a.y) - static_cast<float>(b.y);
    const float vx = static_cast<float>(c.x) - static_cast<float>(d.x);
    const float vy = static_cast<float>(c.y) - static_cast<float>(d.y);
    const float lu = SpatialUtils::FastLength(ux, uy), lv = SpatialUtils::FastLength(vx, vy);
    if (!(lu > 0.0f && lv > 0.0f)) return 0.0f;
    return (ux * vx + uy * vy) / (lu * lv);
}

// Level rounded half away from zero; NaN gives 0.
int RoundLevel(float level) {
    const double r = NaviFastMath::RoundHalfAway(level);
    return std::isnan(r) ? 0 : static_cast<int>(std::max(-1000.0, std::min(1000.0, r)));
}

// Half of x-y distance of p to segment a-b, as the projection rules say.
float SegmentDistance(const _VPoint3& p, const _VPoint3& a, const _VPoint3& b) {
    if (Same(a, b)) return Length(p, a);
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y,
                 dz = static_cast<double>(b.z) - a.z;
    const double u = ((static_cast<double>(p.x) - a.x) * dx + (static_cast<double>(p.y) - a.y) * dy +
                      (static_cast<double>(p.z) - a.z) * dz) /
                     (dx * dx + dy * dy + dz * dz);
    if (u >= 0.0 && u <= 1.0) {
        int x = 0, y = 0;
        NaviFastMath::ToInt32(a.x + u * dx, x);
        NaviFastMath::ToInt32(a.y + u * dy, y);
        return Length(p, _VPoint3{x, y, 0});
    }
    return std::min(Length(p, a), Length(p, b));
}

bool Coincide(const _VPointF2& a, const _VPointF2& b) {
    return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f;
}

// Truncated into the int range; false for NaN.
bool ToPixel(float v, int& out) {
    if (std::isnan(v)) return false;
    const double c = std::max(-2147483648.0, std::min(2147483647.0, static_cast<double>(v)));
    out = static_cast<int>(c);
    return true;
}

bool PixelIn(const CVRect& r, const _VPointF2& p) {
    int x = 0, y = 0;
    return ToPixel(p.x, x) && ToPixel(p.y, y) && r.PtInRect(x, y);
}

void AppendMerged(ScreenPolyline& run, const _VPointF2& p) {
    if (run.empty() || !Coincide(run.back(), p)) run.push_back(p);
}

}  // namespace route_name_shapes

using namespace route_name_shapes;

int CRouteIconLayer::ParseMRouteNameData(CVBundle& reply) {
    const int v = reply.GetInt(CVString("version"));
    RouteNameCache& c = m_routeNameCache;
    if (v == c.version) return 1;
    c = RouteNameCache();
    c.version = v;
    const int n = reply.GetInt(CVString("route_count"));
    if (n < 0 || n > RouteNameCache::kMaxRoutes) {
        CVLog::Log(kLogWarn, "CRouteIconLayer: route_count %d refused", n);
        return 0;
    }
    c.shapes.resize(static_cast<size_t>(n));
    c.names.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        CVString key;
        key.Format("shape_%d", i);
        const CVArray<double>* shape = reply.GetDoubleArray(key);
        if (!shape || shape->GetSize() <= 0 || shape->GetSize() % 3 != 0) continue;
        key.Format("name_%d", i);
        const CVArray<CVString>* texts = reply.GetStringArray(key);
        if (!texts || texts->GetSize() < 1) continue;
        key.Format("index_%d", i);
        const CVArray<double>* index = reply.GetDoubleArray(key);
        if (!index || index->GetSize() <= 0 || index->GetSize() != 2 * texts->GetSize()) continue;
        std::vector<_VPoint3> points(static_cast<size_t>(shape->GetSize() / 3));
        bool ok = true;
        for (size_t k = 0; k < points.size() && ok; ++k) {
            const int b = static_cast<int>(3 * k);
            ok = NaviFastMath::ToInt32((*shape)[b], points[k].x) &&
                 NaviFastMath::ToInt32((*shape)[b + 1], points[k].y) &&
                 NaviFastMath::ToInt32((*shape)[b + 2], points[k].z);
        }
        std::vector<Name> list(static_cast<size_t>(texts->GetSize()));
        for (int j = 0; j < texts->GetSize() && ok; ++j) {
            Name& name = list[static_cast<size_t>(j)];
            name.routeIndex = i;
            name.text = (*texts)[j];
            ok = NaviFastMath::ToInt32((*index)[2 * j], name.startIndex) &&
                 NaviFastMath::ToInt32((*index)[2 * j + 1], name.endIndex);
        }
        if (!ok) {
            CVLog::Log(kLogWarn, "CRouteIconLayer: route %d of the road names holds a value that is no int", i);
            continue;
        }
        c.shapes[static_cast<size_t>(i)].swap(points);
        c.names[static_cast<size_t>(i)].swap(list);
    }
    return 1;
}

int CRouteIconData::SetRouteNameData(CMapStatus& status, RouteNameCache& cache, const RouteNameArcs& previousArcs) {
    routeNameVersion = cache.version;
    SmoothMRouteShape(status, cache);
    CRouteIconLayer* layer = Owner();
    CoordinateTranslator translator(status, layer ? layer->GetRenderEngine() : nullptr);
    m_passTranslator = &translator;
    m_passStatus = &status;
    const int n = static_cast<int>(cache.shapes.size());
    if (emphasizedRouteIndex >= 0 && emphasizedRouteIndex < n)
        CalculateRouteName(status, emphasizedRouteIndex, 1, cache, previousArcs);
    for (int i = 0; i < n; ++i)
        if (i != emphasizedRouteIndex) CalculateRouteName(status, i, 0, cache, previousArcs);
    m_passTranslator = nullptr;
    m_passStatus = nullptr;
    return n;
}

CoordinateTranslator& CRouteIconData::Translator(CMapStatus& status,
                                                 const std::shared_ptr<_tavmo_vi::RenderEngine>& engine,
                                                 std::optional<CoordinateTranslator>& own) {
    if (m_passTranslator && m_passStatus == &status) return *m_passTranslator;
    own.emplace(status, engine);
    return *own;
}

void CRouteIconData::SmoothMRouteShape(const CMapStatus& status, RouteNameCache& cache) {
    const int level = NaviFastMath::LevelKey(status.level);
    if (level == cache.smoothLevel || cache.shapes.empty()) return;
    cache.smoothLevel = level;
    const size_t n = cache.shapes.size();
    cache.smoothedShapes.assign(n, {});
    cache.smoothedIndices.assign(n, {});
    const double u = std::pow(2.0, 18 - level);
    const float tolerance = static_cast<float>(u * 4.0), distance = static_cast<float>(u * 1600.0);
    for (size_t r = 0; r < n; ++r) {
        const std::vector<_VPoint3>& shape = cache.shapes[r];
        if (shape.empty()) continue;
        std::vector<int>& indices = cache.smoothedIndices[r];
        const int count = static_cast<int>(shape.size());
        SpatialUtils::SmoothDP::RecursSmooth(indices, 0, count, shape, tolerance);
        indices.push_back(count - 1);
        std::vector<_VPoint3>& smoothed = cache.smoothedShapes[r];
        smoothed.reserve(indices.size());
        for (int i : indices) smoothed.push_back(shape[static_cast<size_t>(i)]);
        SpatialUtils::SmoothBezier(smoothed, indices, distance);
        SpatialUtils::SmoothCardinal(smoothed, indices, distance);
    }
}

void CRouteIconData::CalculateRouteName(CMapStatus& status, int r, int emphasized, RouteNameCache& cache,
                                        const RouteNameArcs& previousArcs) {
    if (r < 0 || r >= static_cast<int>(cache.shapes.size()) || r >= static_cast<int>(cache.names.size())) return;
    const size_t ri = static_cast<size_t>(r);
    const std::vector<_VPoint3>& shape = cache.shapes[ri];
    if (shape.empty() || cache.names[ri].empty()) return;
    const int styleId = emphasized ? kEmphasizedStyle : kOtherStyle;
    const unsigned int priority = emphasized ? kEmphasizedPriority : kOtherPriority;
    const int level = RoundLevel(status.level);
    tagMapDisFontStyle* style = FontStyle(styleId, status.level);
    if (!style) return;
    CVRect area(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    for (const CVPoint& p : status.geoBound) {
        const long long x = static_cast<long long>(p.x) * 100, y = static_cast<long long>(p.y) * 100;
        const int cx = static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, x)));
        const int cy = static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, y)));
        area.left = std::min(area.left, cx);
        area.top = std::min(area.top, cy);
        area.right = std::max(area.right, cx);
        area.bottom = std::max(area.bottom, cy);
    }
    static const std::vector<_VPoint3> kNoPoints;
    static const std::vector<int> kNoIndices;
    const std::vector<_VPoint3>& smoothed = ri < cache.smoothedShapes.size() ? cache.smoothedShapes[ri] : kNoPoints;
    const std::vector<int>& indices = ri < cache.smoothedIndices.size() ? cache.smoothedIndices[ri] : kNoIndices;
    std::vector<std::pair<int, int>> covered;
    const int count = static_cast<int>(shape.size());
    const float scale = LevelScale(status.level);
    for (Name& name : cache.names[ri]) {
        if (!(name.startIndex >= 0 && name.startIndex < name.endIndex && name.endIndex < count)) continue;
        if (!RouteNameInScreen(shape, name, area) || TooShortAtScale(scale, shape, name, style)) continue;
        bool inside = false;
        for (const auto& c : covered) inside |= c.first <= name.startIndex && name.endIndex <= c.second;
        if (inside || (!emphasized && placedRouteNames.count(name.text))) continue;
        int placed = InheritNameArc(status, name, *style, priority, previousArcs, emphasized);
        if (!placed) {
            UpdateRouteNameShapeCache(name, level, style, shape, smoothed, indices);
            placed = CalculateRouteNameArc(status, name, styleId, priority, previousArcs, emphasized);
        }
        if (!placed) continue;
        if (!emphasized) placedRouteNames.insert(name.text);
        // Merge into the sorted ranges.
        std::pair<int, int> merged(name.startIndex, name.endIndex);
        auto it = std::find_if(covered.begin(), covered.end(),
                               [&](const std::pair<int, int>& c) { return c.second >= merged.first; });
        auto end = it;
        while (end != covered.end() && end->first <= merged.second) {
            merged.first = std::min(merged.first, end->first);
            merged.second = std::max(merged.second, end->second);
            ++end;
        }
        it = covered.erase(it, end);
        covered.insert(it, merged);
    }
}

int CRouteIconData::RouteNameInScreen(const std::vector<_VPoint3>& shape, Name& name, const CVRect& area) {
    if (!name.boundsKnown) {
        CVRect b(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
        for (int i = name.startIndex; i <= name.endIndex; ++i) {
            const _VPoint3& p = shape[static_cast<size_t>(i)];
            b.left = std::min(b.left, p.x);
            b.top = std::min(b.top, p.y);
            b.right = std::max(b.right, p.x);
            b.bottom = std::max(b.bottom, p.y);
        }
        name.bounds = b;
        name.boundsKnown = true;
    }
    // Closed overlap: the bounds of a straight east-west road have no height.
    const CVRect& b = name.bounds;
    return b.left <= area.right && area.left <= b.right && b.top <= area.bottom && area.top <= b.bottom ? 1 : 0;
}

int CRouteIconData::RouteNameTooShort(const CMapStatus& status, const std::vector<_VPoint3>& shape, Name& name,
                                      const tagMapDisFontStyle* style) {
    return TooShortAtScale(LevelScale(status.level), shape, name, style);
}

float CRouteIconData::LevelScale(float level) {
    return static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(level)));
}

int CRouteIconData::TooShortAtScale(float scale, const std::vector<_VPoint3>& shape, Name& name,
                                    const tagMapDisFontStyle* style) {
    if (!style) return 0;
    if (!(name.length > 0.0f)) {
        float sum = 0.0f;
        for (int i = name.startIndex + 1; i <= name.endIndex; ++i)
            sum += Length(shape[static_cast<size_t>(i)], shape[static_cast<size_t>(i - 1)]);
        name.length = sum;
    }
    const float need = scale * ((static_cast<float>(name.text.GetLength()) - 2.4f) * style->nSize) * 100.0f;
    return name.length < need ? 1 : 0;
}

RoutePosition CRouteIconData::StepForward(int s, float t, float d, const std::vector<_VPoint3>& p) {
    const int n = static_cast<int>(p.size());
    float L = SegmentLength(p, s);
    if (s + 1 < n && d > (1.0f - t) * L) {
        d -= (1.0f - t) * L;
        ++s;
        t = 0.0f;
        L = SegmentLength(p, s);
        while (s + 1 < n && d > L) {
            d -= L;
            ++s;
            L = SegmentLength(p, s);
        }
    }
    return RoutePosition(s, L > 0.0f ? std::min(1.0f, t + d / L) : 1.0f);
}

RoutePosition CRouteIconData::StepBackward(int s, float t, float d, const std::vector<_VPoint3>& p) {
    float L = SegmentLength(p, s);
    float c = t * L;
    while (s > 1 && d > c) {
        d -= c;
        --s;
        t = 1.0f;
        c = L = SegmentLength(p, s);
        if (d <= L) break;
    }
    return RoutePosition(s, L > 0.0f ? std::max(0.0f, t - d / L) : 0.0f);
}

RoutePosition CRouteIconData::ProjectPointToSmoothedRoute(const _VPoint3& point, int i,
                                                          const std::vector<_VPoint3>& smoothed,
                                                          const std::vector<int>& indices) {
    const int m = static_cast<int>(std::min(smoothed.size(), indices.size()));
    if (m < 2) return RoutePosition(1, 0.0f);
    const int last = m - 1;
    const auto begin = indices.begin(), end = indices.begin() + m;
    int lo = 0;
    auto eq = std::lower_bound(begin, end, i);
    if (eq != end && *eq == i) {
        lo = static_cast<int>(eq - begin);
    } else if (eq != begin) {
        // The first position of the run of the greatest value below i.
        lo = static_cast<int>(std::lower_bound(begin, end, *(eq - 1)) - begin);
    }
    auto above = std::upper_bound(begin, end, i);
    int hi = last;
    if (above != end) {
        const auto runEnd = std::upper_bound(begin, end, *above);
        hi = static_cast<int>(runEnd - begin) - 1;
    }
    lo = std::min(lo, last);
    hi = std::min(hi, last);
    if (lo >= hi) {
        if (lo == 0) return RoutePosition(1, 0.0f);
        return hi + 1 == m ? RoutePosition(hi, 1.0f) : RoutePosition(lo, 1.0f);
    }
    float best = Length(point, smoothed[static_cast<size_t>(lo)]);
    int f = -1;
    for (int k = lo + 1; k <= hi; ++k) {
        const float d = SegmentDistance(point, smoothed[static_cast<size_t>(k - 1)], smoothed[static_cast<size_t>(k)]);
        if (d < best) {
            best = d;
            f = k;
        }
    }
    if (f < 0) return RoutePosition(lo + 1, 0.0f);
    const _VPoint3& a = smoothed[static_cast<size_t>(f - 1)];
    const _VPoint3& b = smoothed[static_cast<size_t>(f)];
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    const double q = dx * dx + dy * dy;
    double t =
        q > 0.0 ? ((static_cast<double>(point.x) - a.x) * dx + (static_cast<double>(point.y) - a.y) * dy) / q : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    return RoutePosition(f, static_cast<float>(t));
}

void CRouteIconData::UpdateRouteNameShapeCache(Name& name, int level, const tagMapDisFontStyle* style,
                                               const std::vector<_VPoint3>& shape,
                                               const std::vector<_VPoint3>& smoothed, const std::vector<int>& indices) {
    const int count = static_cast<int>(shape.size());
    if (!(name.startIndex >= 0 && name.startIndex < name.endIndex && name.endIndex < count)) return;
    if (name.pathLevel == level || !style) return;
    name.pathLevel = level;
    name.path.clear();
    if (std::min(smoothed.size(), indices.size()) < 2) return;
    const RoutePosition A =
        ProjectPointToSmoothedRoute(shape[static_cast<size_t>(name.startIndex)], name.startIndex, smoothed, indices);
    const RoutePosition B =
        ProjectPointToSmoothedRoute(shape[static_cast<size_t>(name.endIndex)], name.endIndex, smoothed, indices);
    if (B.first < A.first || (B.first == A.first && !(B.second > A.second))) return;
    const float margin =
        static_cast<float>(static_cast<float>(style->nSize * 1.2f) * std::pow(2.0, 18 - level) * 100.0);
    const _VPoint3 a = At(smoothed, A), b = At(smoothed, B);
    const RoutePosition F = StepForward(A.first, A.second, margin, smoothed);
    const RoutePosition K = StepBackward(A.first, A.second, margin, smoothed);
    const RoutePosition start = Cosine(a, At(smoothed, F), At(smoothed, K), a) > 0.8f ? K : A;
    const RoutePosition G = StepBackward(B.first, B.second, margin, smoothed);
    const RoutePosition H = StepForward(B.first, B.second, margin, smoothed);
    const RoutePosition end = Cosine(b, At(smoothed, G), At(smoothed, H), b) > 0.8f ? H : B;
    std::vector<_VPoint3>& path = name.path;
    if (start.second < 1.0f && start.first > 0) path.push_back(At(smoothed, start));
    for (int k = start.first; k < end.first; ++k) path.push_back(smoothed[static_cast<size_t>(k)]);
    if (end.second > 0.0f && end.first > 0) path.push_back(At(smoothed, end));
    path.erase(std::unique(path.begin(), path.end(), Same), path.end());
    std::reverse(path.begin(), path.end());
}

std::vector<ScreenPolyline> CRouteIconData::ProjectRouteNameShape(CMapStatus& status,
                                                                  const std::vector<_VPoint3>& path) {
    std::vector<ScreenPolyline> out;
    CRouteIconLayer* layer = Owner();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer ? layer->GetRenderEngine() : nullptr;
    if (!engine) return out;
    std::optional<CoordinateTranslator> own;
    CoordinateTranslator& translator = Translator(status, engine, own);
    ScreenPolyline line;
    line.reserve(path.size());
    for (size_t k = 0; k < path.size(); ++k) {
        if (k > 0 && Same(path[k], path[k - 1])) continue;
        _VPointF2 s{0.0f, 0.0f};
        if (!translator.WorldX100ToScreen(s, path[k]) || !std::isfinite(s.x) || !std::isfinite(s.y)) continue;
        AppendMerged(line, s);
    }
    if (line.size() >= 2) out.push_back(std::move(line));
    return out;
}

std::vector<ScreenPolyline> CRouteIconData::ClipRouteNameShapeSeg(const ScreenPolyline& poly) const {
    std::vector<ScreenPolyline> out;
    const size_t n = poly.size();
    size_t a = 0;
    while (n >= 2 && a + 1 < n) {
        const _VPointF2& p = poly[a];
        const _VPointF2& q = poly[a + 1];
        const bool in = PixelIn(labelArea, p);
        bool visible = in;
        if (!visible) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (ToPixel(p.x, x0) && ToPixel(p.y, y0) && ToPixel(q.x, x1) && ToPixel(q.y, y1)) {
                const CVRect box(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
                const bool meets = box.left <= labelArea.right && labelArea.left <= box.right &&
                                   box.top <= labelArea.bottom && labelArea.top <= box.bottom;
                visible = meets && labelArea.LineInRect(_VPoint{x0, y0}, _VPoint{x1, y1});
            }
        }
        if (!visible) {
            ++a;
            continue;
        }
        ScreenPolyline run;
        run.push_back(in ? p : ClipLine(p, q, labelArea).first);
        size_t k = a + 1;
        for (; k < n; ++k) {
            if (PixelIn(labelArea, poly[k])) {
                AppendMerged(run, poly[k]);
                continue;
            }
            AppendMerged(run, ClipLine(poly[k - 1], poly[k], labelArea).second);
            break;
        }
        if (run.size() >= 2) out.push_back(std::move(run));
        // Resume with the segment from the point outside: it may come back in.
        a = k;
    }
    return out;
}

std::vector<ScreenPolyline> CRouteIconData::ClipRouteNameShapeSegs(const std::vector<ScreenPolyline>& lines) const {
    std::vector<ScreenPolyline> out;
    for (const ScreenPolyline& l : lines)
        for (ScreenPolyline& piece : ClipRouteNameShapeSeg(l)) out.push_back(std::move(piece));
    return out;
}
