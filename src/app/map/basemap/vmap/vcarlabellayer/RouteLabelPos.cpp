// The candidate positions of the route label context: densified per
// position version, thinned and sorted once per (route, level), handed out
// one by one by a cursor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"
#include "vi/vos/VLog.h"

using namespace _tavmo_vi;
namespace NaviFastMath = _tavmo_framework::NaviFastMath;

namespace {

int ClampInt(long long v) {
    return static_cast<int>(std::max<long long>(std::numeric_limits<int>::min(),
                                                std::min<long long>(std::numeric_limits<int>::max(), v)));
}

// Truncation of a finite float into int, clamped.
int TruncClamp(double v) {
    if (!std::isfinite(v)) return 0;
    return ClampInt(static_cast<long long>(std::max(-9.0e18, std::min(9.0e18, std::trunc(v)))));
}

}  // namespace

float RouteLabelContext::RouteLength(float dx, float dy) {
    const float d = dy * dy + dx * dx;
    uint32_t bits;
    std::memcpy(&bits, &d, sizeof(bits));
    bits = 0x5F3759DFu - (bits >> 1);
    float e;
    std::memcpy(&e, &bits, sizeof(e));
    const float g = e * (1.5f - ((0.5f * d) * e) * e);
    return 1.0f / g;
}

int RouteLabelContext::LevelGap(int level) const {
    auto it = m_levelGap.find(level);
    return it == m_levelGap.end() ? 0 : it->second;
}

int RouteLabelContext::LevelWeight(int level) const {
    auto it = m_levelWeight.find(level);
    return it == m_levelWeight.end() ? 0 : it->second;
}

bool RouteLabelContext::ReadRoute(const CVBundle& item, int r) {
    char key[32];
    std::snprintf(key, sizeof(key), "postions_%d", r);
    const CVArray<double>* points = item.GetDoubleArray(CVString(key));
    std::snprintf(key, sizeof(key), "segs_%d", r);
    const CVArray<double>* segs = item.GetDoubleArray(CVString(key));
    if (!points || !segs || points->GetSize() % 5 != 0 || segs->GetSize() % 2 != 0) return false;
    const int n = points->GetSize() / 5;
    LabelPosInfo& info = m_posInfo[r];
    info.resize(static_cast<size_t>(segs->GetSize() / 2));
    std::vector<_VPoint3>& shape = m_routeShapes[static_cast<size_t>(r)];
    size_t count = 0;
    int dropped = 0;
    int s = 0;
    for (size_t j = 0; j < info.size() && count < kMaxCandidates; ++j) {
        const double firstValue = (*segs)[static_cast<int>(2 * j)];
        const double last = (*segs)[static_cast<int>(2 * j + 1)];
        if (!std::isfinite(firstValue) || !std::isfinite(last) || firstValue < 0.0 || last < firstValue ||
            firstValue >= n)
            continue;
        const int first = static_cast<int>(firstValue);
        std::vector<LabelPos>& out = info[j].candidates;
        bool havePrevious = false;
        int px = 0, py = 0;
        float pw = 0.0f;
        int distance = 0;
        for (int k = first; k <= last && k < n && count < kMaxCandidates; ++k) {
            const double* v = &(*points)[5 * k];
            int x = 0, y = 0, h = 0, m = 0;
            if (!NaviFastMath::ToInt32(v[0], x) || !NaviFastMath::ToInt32(v[1], y) ||
                !NaviFastMath::ToInt32(v[2], h) || !NaviFastMath::ToInt32(v[4], m) || !std::isfinite(v[3]) ||
                std::fabs(v[3]) > std::numeric_limits<float>::max()) {
                ++dropped;
                continue;
            }
            const float w = static_cast<float>(v[3]);
            const uint8_t mask = static_cast<uint8_t>(m & 0xFF);
            if (havePrevious) {
                const float dx = static_cast<float>(x - static_cast<long long>(px));
                const float dy = static_cast<float>(y - static_cast<long long>(py));
                const float len = RouteLength(dx, dy);
                const float f = 1000.0f / len;
                const float c = len / 1000.0f;
                const double stepsValue = c == std::floor(c) ? c : c + 1.0f;
                const long long steps = static_cast<long long>(std::min(stepsValue, 1.0e12));
                const long long sx = TruncClamp(static_cast<double>((x - static_cast<long long>(px)) * f));
                const long long sy = TruncClamp(static_cast<double>((y - static_cast<long long>(py)) * f));
                const float sw = (w - pw) * f;
                for (long long i = 1; i < steps && count < kMaxCandidates; ++i) {
                    shape.push_back(_VPoint3{ClampInt(px + i * sx), ClampInt(py + i * sy), 0});
                    const float wi = pw + static_cast<float>(i) * sw;
                    out.push_back(LabelPos{s, static_cast<int>(j), h, std::isfinite(wi) ? wi : pw,
                                           ClampInt(distance + 1000LL * i), mask});
                    ++s;
                    ++count;
                }
                distance = TruncClamp(static_cast<double>(static_cast<float>(distance) + len));
            }
            if (count >= kMaxCandidates) break;
            shape.push_back(_VPoint3{x, y, 0});
            out.push_back(LabelPos{s, static_cast<int>(j), h, w, distance, mask});
            ++s;
            ++count;
            havePrevious = true;
            px = x;
            py = y;
            pw = w;
        }
    }
    if (dropped) CVLog::Log(kLogWarn, "carlabel: route %d: %d candidate points dropped (not finite)\n", r, dropped);
    if (count >= kMaxCandidates) CVLog::Log(kLogWarn, "carlabel: route %d cut at %zu candidates\n", r, count);
    return true;
}

void RouteLabelContext::UpdateLabelPos(const CVBundle& item) {
    const int version = carlabel::ReadInt(item, "pos_ver");
    if (version == PositionVersion()) return;
    int routes = carlabel::ReadInt(item, "route_cnt");
    if (routes < 0 || routes > kMaxRoutes) {
        CVLog::Log(kLogWarn, "carlabel: route_cnt %d refused (0 to %d)\n", routes, kMaxRoutes);
        routes = 0;
    }
    // An array too long to give only kMaxCandidates candidates is refused
    // whole: the held positions stay.
    for (int r = 0; r < routes; ++r) {
        char key[32];
        std::snprintf(key, sizeof(key), "postions_%d", r);
        const CVArray<double>* points = item.GetDoubleArray(CVString(key));
        std::snprintf(key, sizeof(key), "segs_%d", r);
        const CVArray<double>* segs = item.GetDoubleArray(CVString(key));
        if ((points && static_cast<size_t>(points->GetSize()) > 5 * kMaxCandidates) ||
            (segs && static_cast<size_t>(segs->GetSize()) > 2 * kMaxCandidates)) {
            CVLog::Log(kLogWarn, "carlabel: positions of route %d refused (%d points, %d stretch values)\n", r,
                       points ? points->GetSize() / 5 : 0, segs ? segs->GetSize() : 0);
            return;
        }
    }
    m_posInfo.clear();
    m_posCache.clear();
    m_routeShapes.assign(static_cast<size_t>(routes), std::vector<_VPoint3>());
    m_posVersion.store(version, std::memory_order_release);
    for (int r = 0; r < routes; ++r) {
        if (!ReadRoute(item, r)) {
            CVLog::Log(kLogWarn, "carlabel: positions of route %d malformed, later routes not read\n", r);
            return;
        }
    }
}

int RouteLabelContext::SmoothLabelPos(const LabelPosSeg& segment, int gap, LabelPosCache& cache) {
    const std::vector<LabelPos>& c = segment.candidates;
    if (c.empty()) return 0;
    cache.candidates.push_back(c.front());
    const LabelPos* kept = &c.front();
    for (size_t i = 1; i < c.size(); ++i) {
        if (static_cast<long long>(c[i].distance) - kept->distance >= gap) {
            cache.candidates.push_back(c[i]);
            kept = &c[i];
        }
    }
    if (c.back().shapeIndex != kept->shapeIndex) cache.candidates.push_back(c.back());
    return 1;
}

bool RouteLabelContext::CalculateLabelPos(int level, int route) {
    if (route < 0 || route >= kMaxRoutes) return false;
    std::map<int, LabelPosCache>& levels = m_posCache[route];
    if (levels.count(level)) return true;
    auto info = m_posInfo.find(route);
    if (info == m_posInfo.end()) return false;
    const int gap = LevelGap(level);
    LabelPosCache collection;
    for (const LabelPosSeg& seg : info->second) SmoothLabelPos(seg, gap, collection);
    std::stable_sort(collection.candidates.begin(), collection.candidates.end(),
                     [](const LabelPos& a, const LabelPos& b) {
                         if (a.routeMask != b.routeMask) return a.routeMask < b.routeMask;
                         return a.weight > b.weight;
                     });
    collection.cursor = 0;
    levels[level] = std::move(collection);
    return true;
}

namespace {

bool InPolygon(const std::vector<_VPoint3>& poly, int qx, int qy) {
    bool inside = false;
    const size_t n = poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const _VPoint3& vi = poly[i];
        const _VPoint3& vj = poly[j];
        if ((vi.y > qy) == (vj.y > qy)) continue;
        const long long cross = static_cast<long long>(vi.x) +
                                (static_cast<long long>(qy) - vi.y) * (static_cast<long long>(vj.x) - vi.x) /
                                    (static_cast<long long>(vj.y) - vi.y);
        if (qx < cross) inside = !inside;
    }
    return inside;
}

}  // namespace

int RouteLabelContext::GetLabelPos(const CMapStatus& status, const std::vector<_VPoint3>& polygon, int level,
                                   int route, int minHostIndex, _VPoint3& out) {
    if (!CalculateLabelPos(level, route)) return 0;
    LabelPosCache& cache = m_posCache[route][level];
    if (cache.cursor < 0 || static_cast<size_t>(cache.cursor) >= cache.candidates.size()) return 0;
    const CVRect view = carlabel::ViewBound(status);
    const std::vector<_VPoint3>* shape =
        route < static_cast<int>(m_routeShapes.size()) ? &m_routeShapes[static_cast<size_t>(route)] : nullptr;
    const int highlight = m_highlight;
    const int levelWeight = LevelWeight(level);
    for (; static_cast<size_t>(cache.cursor) < cache.candidates.size(); ++cache.cursor) {
        const LabelPos& c = cache.candidates[static_cast<size_t>(cache.cursor)];
        if (c.hostIndex < minHostIndex || highlight < 0) continue;
        if (highlight <= 7 && (c.routeMask >> highlight) & 1u) continue;
        if (static_cast<int8_t>(c.routeMask) > 0 && route != m_fastRoute && route != highlight) continue;
        if (c.weight > 0.0f && c.weight < static_cast<float>(levelWeight)) continue;
        if (!shape || c.shapeIndex < 0 || static_cast<size_t>(c.shapeIndex) >= shape->size()) continue;
        const _VPoint3& p = (*shape)[static_cast<size_t>(c.shapeIndex)];
        const int qx = p.x / 100, qy = p.y / 100;
        if (!view.PtInRect(qx, qy)) continue;
        if (polygon.empty() || !InPolygon(polygon, qx, qy)) continue;
        out = _VPoint3{qx * 100, qy * 100, p.z};
        ++cache.cursor;
        return 1;
    }
    cache.cursor = 0;
    return 0;
}

int RouteLabelContext::ResetLabelPos(const CMapStatus&, int full) {
    if (full) {
        m_posCache.clear();
        return 1;
    }
    for (auto& route : m_posCache)
        for (auto& level : route.second) level.second.cursor = 0;
    return 1;
}

bool RouteLabelContext::IsLabelPosUpdate(int route) const { return m_posCache.find(route) == m_posCache.end(); }
