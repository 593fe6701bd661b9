// Taps on the car navigation layer: the car icon, the routes and the jams of
// the selected route, and the jam index the host sends with the routes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "vi/vos/VLog.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

using NaviFastMath::ToInt32;

constexpr double kTolerancePx = 45.0;
constexpr double kStepPx = 20.0;

int ClampInt(long long v) {
    return static_cast<int>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
}

// The visible bound, the tolerance rectangle around the tap and the
// sampling step, all in world units; false for a screen under 45 px.
struct ClickGeometry {
    CVRect bound;
    CVRect tolerance;
    int step = 0;
};

bool MakeClickGeometry(const CMapStatus& s, const CVPoint& world, ClickGeometry& g) {
    const int sw = s.screenRect.Width(), sh = s.screenRect.Height();
    if (sw < kTolerancePx || sh < kTolerancePx) return false;
    long long minX = s.geoBound[0].x, maxX = minX, minY = s.geoBound[0].y, maxY = minY;
    for (const CVPoint& p : s.geoBound) {
        minX = std::min<long long>(minX, p.x), maxX = std::max<long long>(maxX, p.x);
        minY = std::min<long long>(minY, p.y), maxY = std::max<long long>(maxY, p.y);
    }
    g.bound = CVRect(ClampInt(minX), ClampInt(maxY), ClampInt(maxX), ClampInt(minY));
    const double bw = static_cast<double>(maxX - minX), bh = static_cast<double>(maxY - minY);
    const long long hw = static_cast<long long>(bw / (sw / kTolerancePx));
    const long long hh = static_cast<long long>(bh / (sh / kTolerancePx));
    g.tolerance = CVRect(ClampInt(world.x - hw), ClampInt(world.y + hh), ClampInt(world.x + hw), ClampInt(world.y - hh));
    g.step = static_cast<int>(std::min(bh / (sh / kStepPx), bw / (sw / kStepPx)));
    return true;
}

int Ty(const CMapStatus& s) { return s.naviStatus.naviState() == 2 ? 13 : 10; }

}  // namespace

// Samples of segment a -> b every step (b left to the next segment); a short
// segment or a step of 0 tests b alone. A segment whose box misses the
// rectangle has no sample in it and is passed over unsampled.
static bool SegmentHits(CZCarNavigationLayer& layer, const CVRect& r, const _VPoint& a, const _VPoint& b, int step) {
    const long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
    if (std::max(a.x, b.x) < r.left || std::min(a.x, b.x) > r.right || std::max(a.y, b.y) < r.bottom ||
        std::min(a.y, b.y) > r.top)
        return false;
    if (step <= 0 || (std::llabs(dx) <= step && std::llabs(dy) <= step)) return layer.PointInRect(r, b) != 0;
    const long long m = std::max(std::llabs(dx), std::llabs(dy)) / step + 1;
    const long long ox = dx / m, oy = dy / m;
    for (long long i = 0; i < m; ++i) {
        const _VPoint p{static_cast<int>(a.x + i * ox), static_cast<int>(a.y + i * oy)};
        if (layer.PointInRect(r, p)) return true;
    }
    return false;
}

static bool Overlaps(const CVRect& a, const CVRect& b) {
    return !(a.right < b.left || a.left > b.right || a.top < b.bottom || a.bottom > b.top);
}

// Segments first ... last of shape (segment k: point k - 1 to k): passed over
// while their end point lies outside bound, then each sampled. The rest of
// a block of segments whose box misses bound (before the first visible end
// point) or the rectangle (after it) is passed over: none of its points or
// samples could answer.
static bool WalkSegments(CZCarNavigationLayer& layer, const CVArray<_VPoint, _VPoint&>& shape,
                         const std::vector<CVRect>& boxes, int first, int last, const CVRect& bound,
                         const CVRect& r, int step) {
    constexpr int kBlock = CZCarNavigationLayer::kClickBlock;
    bool visible = false;
    int entered = -1;
    for (int k = std::max(first, 1); k <= last; ++k) {
        // On entering a block (anywhere in it): the segments from k to its
        // end lie in its box.
        const int b = (k - 1) / kBlock;
        if (b != entered && b < static_cast<int>(boxes.size())) {
            entered = b;
            if (!Overlaps(boxes[static_cast<size_t>(b)], visible ? r : bound)) {
                k = std::min((b + 1) * kBlock, last);
                continue;
            }
        }
        if (!visible) {
            if (!layer.PointInRect(bound, shape[k])) continue;
            visible = true;
        }
        if (SegmentHits(layer, r, shape[k - 1], shape[k], step)) return true;
    }
    return false;
}

void CZCarNavigationLayer::BuildClickBlocks(int r) {
    std::vector<CVRect>& boxes = m_routeBlockBoxes[r];
    boxes.clear();
    const CVArray<_VPoint, _VPoint&>& shape = m_routeStartPoints[r];
    const int n = shape.GetSize();
    try {
        boxes.reserve(static_cast<size_t>(n / kClickBlock + 1));
        for (int first = 0; first + 1 < n; first += kClickBlock) {
            const int last = std::min(first + kClickBlock, n - 1);
            CVRect box(shape[first].x, shape[first].y, shape[first].x, shape[first].y);
            for (int k = first + 1; k <= last; ++k) {
                box.left = std::min(box.left, shape[k].x), box.right = std::max(box.right, shape[k].x);
                box.bottom = std::min(box.bottom, shape[k].y), box.top = std::max(box.top, shape[k].y);
            }
            boxes.push_back(box);
        }
    } catch (const std::bad_alloc&) {
        boxes.clear();  // taps walk every segment
    }
}

ClickRoutes CZCarNavigationLayer::ShownClickRoutes() {
    ClickRoutes out;
    CVMutexLock lock(m_dataControl.Mutex());
    auto* shown = static_cast<CZCarNavigationData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    if (!shown) {
        out.current = -2;  // no buffer
        return out;
    }
    out.current = shown->currentRouteIndex;
    out.highlight = shown->highlightRouteIndex;
    out.fast = shown->fastRouteIndex;
    return out;
}

int CZCarNavigationLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    if (!IsClickable() || !IsShown()) return 0;
    CMapControlLink::Pin map = PinMapControl();
    if (!map) return 0;
    CVPoint screen;
    if (!map->GeoPointToScrpt(point, screen)) return 0;
    const CMapStatus status = map->GetMapStatus(0);
    CVBundle answer;
    if (!GetClickEvent(status, screen, point, answer)) return 0;
    answer.SetBool(CVString("navi"), true);
    result = answer;
    return 1;
}

int CZCarNavigationLayer::GetClickEvent(const CMapStatus& status, const CVPoint& screenPoint,
                                        const CVPoint& worldPoint, CVBundle& result) {
    if (m_car && status.naviStatus.words[3] == 0) {
        CVRect car = m_car->GetCarRect();
        std::swap(car.top, car.bottom);
        if (car.PtInRect(screenPoint)) {
            CVBundle hit;
            hit.SetInt(CVString("eClickType"), 2);
            hit.SetInt(CVString("ty"), Ty(status));
            result = hit;
            return 1;
        }
    }
    const ClickRoutes routes = ShownClickRoutes();
    if (routes.current == -2) return 0;
    const int selected = routes.Selected();
    // Selected, fastest, then 0, 1, 2 (each once).
    int order[5] = {selected, routes.fast, 0, 1, 2};
    for (int i = 0; i < 5; ++i) {
        const int r = order[i];
        if (r < 0) continue;
        if (i >= 1 && r == selected) continue;
        if (i >= 2 && r == routes.fast) continue;
        if (CheckEachRoadClickEvent(routes, status, worldPoint, static_cast<unsigned int>(r), result)) return 1;
    }
    return 0;
}

int CZCarNavigationLayer::CheckEachRoadClickEvent(const ClickRoutes& routes, const CMapStatus& status,
                                                  const CVPoint& worldPoint, unsigned int routeIndex,
                                                  CVBundle& result) {
    if (routeIndex > 2) return 0;
    ClickGeometry g;
    if (!MakeClickGeometry(status, worldPoint, g)) return 0;
    const int r = static_cast<int>(routeIndex);
    if (r == routes.Selected()) return CheckJamClickEvent(routes, status, r, g.tolerance, g.step, result);
    bool hit = false;
    {
        CVMutexLock origin(m_originMutex);
        const CVArray<_VPoint, _VPoint&>& shape = m_routeStartPoints[r];
        const int n = shape.GetSize();
        if (n == 0) return 0;
        hit = PointInRect(g.tolerance, shape[0]) != 0 ||
              WalkSegments(*this, shape, m_routeBlockBoxes[r], 1, n - 1, g.bound, g.tolerance, g.step);
    }
    if (!hit) return 0;
    CVBundle b;
    b.SetInt(CVString("in"), r);
    b.SetInt(CVString("ty"), Ty(status));
    b.SetInt(CVString("nCurRouteIdx"), routes.current);
    b.SetInt(CVString("eClickType"), 1);
    b.SetInt(CVString("routeClickType"), 1);
    result = b;
    return 1;
}

int CZCarNavigationLayer::CheckJamClickEvent(const ClickRoutes& routes, const CMapStatus& status, int routeIndex,
                                             CVRect& tolerance, int step, CVBundle& result) {
    if (routes.current == -2) return 0;
    int carIndex = 0;
    {
        CVMutexLock indices(m_shapeIndicesMutex);
        const int c = routes.current;
        if (c >= 0 && c < static_cast<int>(m_currentShapeIndices.size()) &&
            !m_currentShapeIndices[static_cast<size_t>(c)].empty())
            carIndex = m_currentShapeIndices[static_cast<size_t>(c)].back();
    }
    // The visible bound again (the signature carries only the rectangle).
    ClickGeometry g;
    if (!MakeClickGeometry(status, CVPoint(0, 0), g)) return 0;
    CVBundle b;
    CVString eventId;
    bool withEvent = false;
    {
        CVMutexLock origin(m_originMutex);
        if (status.naviStatus.naviState() == 1 && status.naviStatus.words[3] != 0) return 0;
        if (routeIndex != routes.Selected() || routeIndex < 0 || routeIndex > 2) return 0;
        if (routeIndex >= static_cast<int>(m_routeJamList.size())) return 0;
        const CVArray<_VPoint, _VPoint&>& shape = m_routeStartPoints[routeIndex];
        const int n = shape.GetSize();
        const std::vector<RouteJamInfo>& jams = m_routeJamList[static_cast<size_t>(routeIndex)];
        if (n == 0 || jams.empty()) return 0;
        const RouteJamInfo* found = nullptr;
        for (const RouteJamInfo& jam : jams) {
            if (jam.startShapeIndex > jam.endShapeIndex || jam.endShapeIndex >= n || jam.startShapeIndex < 0) return 0;
            const bool hit = (carIndex < jam.startShapeIndex && PointInRect(tolerance, shape[jam.startShapeIndex])) ||
                             WalkSegments(*this, shape, m_routeBlockBoxes[routeIndex],
                                          std::max(jam.startShapeIndex + 1, carIndex), jam.endShapeIndex, g.bound,
                                          tolerance, step);
            if (hit) {
                found = &jam;
                break;
            }
        }
        if (!found) return 0;
        int vt = found->vt, low = found->eventIdLow, high = found->eventIdHigh;
        for (const JamUgcEvent& e : found->ugcEvents)
            if (e.validToShapeIndex >= carIndex) {
                vt = e.vt;
                low = static_cast<int>(e.eventIdLow);
                high = static_cast<int>(e.eventIdHigh);
                break;
            }
        b.SetInt(CVString("in"), routeIndex);
        b.SetInt(CVString("ty"), Ty(status));
        b.SetInt(CVString("nCurRouteIdx"), routes.current);
        b.SetInt(CVString("ridx"), routeIndex);
        b.SetInt(CVString("eClickType"), 1);
        b.SetInt(CVString("vt"), vt);
        b.SetInt(CVString("jamIndex"), found->jamIndex);
        b.SetInt(CVString("routeClickType"), 2);
        b.SetInt(CVString("jamVersion"), m_jamVersion);
        b.SetString(CVString("routeMD5"), routeIndex < static_cast<int>(m_routeMD5List.size())
                                              ? m_routeMD5List[static_cast<size_t>(routeIndex)]
                                              : CVString());
        if (high >= 0) {
            char text[32] = {0};
            const UidEncoder encode = m_uidEncoder.load(std::memory_order_acquire);
            if (!encode || encode(text, 31, static_cast<unsigned int>(high), static_cast<unsigned int>(low)) < 0)
                return 0;
            eventId = CVString(text);
            withEvent = true;
        }
    }
    if (withEvent) b.SetString(CVString("eventId"), eventId);
    result = b;
    return 1;
}

// ---- the jam index

namespace {

bool ReadInt(const CVArray<double>& a, int i, int& out) { return ToInt32(a[i], out); }

// Route i's jams with their events; false (route without jams) for a
// missing or malformed array or a value that does not convert.
bool ReadJams(const CVBundle& b, int i, std::vector<RouteJamInfo>& out) {
    CVString jk, uk;
    jk.Format("jam_%d", i);
    uk.Format("ugc_%d", i);
    const CVArray<double>* jam = b.GetDoubleArray(jk);
    const CVArray<double>* ugc = b.GetDoubleArray(uk);
    if (!jam || !ugc || jam->GetSize() % 4 != 0 || ugc->GetSize() % 4 != 0) return false;
    const int nu = ugc->GetSize();
    int cursor = 0;
    for (int k = 0; k < jam->GetSize(); k += 4) {
        RouteJamInfo info;
        if (!ReadInt(*jam, k, info.startShapeIndex) || !ReadInt(*jam, k + 1, info.endShapeIndex) ||
            !ReadInt(*jam, k + 2, info.jamIndex) || !ReadInt(*jam, k + 3, info.vt))
            return false;
        while (cursor < nu && (*ugc)[cursor] == static_cast<double>(info.jamIndex)) {
            JamUgcEvent e;
            if (!ReadInt(*ugc, cursor + 1, e.vt) || !ReadInt(*ugc, cursor + 2, e.validToShapeIndex)) return false;
            const uint64_t id = NaviFastMath::ToUid((*ugc)[cursor + 3]);
            e.eventIdLow = static_cast<uint32_t>(id & 0xffffffffu);
            e.eventIdHigh = static_cast<uint32_t>(id >> 32);
            info.ugcEvents.push_back(e);
            cursor += 4;
        }
        out.push_back(std::move(info));
    }
    return true;
}

}  // namespace

int CZCarNavigationLayer::ParseMJamIndexData(CMapStatus&, CVBundle& bundle) {
    const int version = bundle.GetInt(CVString("jamVersion"));
    if (version == m_jamVersion && m_routeMD5List.size() == m_originShapes.size()) return 0;
    const int count = bundle.GetInt(CVString("count"));
    if (count < 0 || count > kMaxJamRoutes) {
        CVLog::Log(kLogWarn, "carnavi: jam index refused, %d routes (at most %d)\n", count, kMaxJamRoutes);
        return 0;
    }
    // Built outside the lock, taken over whole.
    std::vector<CVString> md5(static_cast<size_t>(count));
    std::vector<std::vector<RouteJamInfo>> jams(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        CVString key;
        key.Format("routeMD5_%d", i);
        if (const CVString* text = bundle.GetString(key)) md5[static_cast<size_t>(i)] = *text;
        std::vector<RouteJamInfo> list;
        if (ReadJams(bundle, i, list)) jams[static_cast<size_t>(i)].swap(list);
    }
    CVMutexLock origin(m_originMutex);
    m_jamVersion = version;
    m_routeMD5List.swap(md5);
    m_routeJamList.swap(jams);
    return 1;
}

int CZCarNavigationLayer::JamVersion() {
    CVMutexLock origin(m_originMutex);
    return m_jamVersion;
}

std::vector<CVString> CZCarNavigationLayer::RouteMD5s() {
    CVMutexLock origin(m_originMutex);
    return m_routeMD5List;
}

std::vector<RouteJamInfo> CZCarNavigationLayer::Jams(int route) {
    CVMutexLock origin(m_originMutex);
    if (route < 0 || route >= static_cast<int>(m_routeJamList.size())) return {};
    return m_routeJamList[static_cast<size_t>(route)];
}
