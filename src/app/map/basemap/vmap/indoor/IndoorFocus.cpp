// The indoor layer's focused building: the choice after a request, its
// floor, the bus message, the map limits, the floor switch and the point
// tests.
#include <cmath>
#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vmap/indoor/IndoorLayer.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMsg.h"

namespace _tavmo_framework {

namespace {

constexpr int kInnerBox = 25;
constexpr int kOuterBox = 75;
constexpr double kBorderReach = 50.0;
constexpr int kIndoorControlMode = 5;
constexpr int kNormalControlMode = 1;
constexpr int kLimitsLevel = 21;
constexpr int kThrowLevel = 18;

bool IsRealBuilding(const CVString& bid) {
    return !bid.IsEmpty() && bid != CVString(CGridIndoorLayer::kPlaceholderBid);
}

}  // namespace

int CGridIndoorLayer::IsExistEffictiveID(CGridIndoorData* data) {
    return data && data->buildings.GetSize() > 0 ? 1 : 0;
}

void CGridIndoorLayer::ClearFocus() {
    CVMutexLock lock(m_focusLock);
    focusBid = CVString();
}

void CGridIndoorLayer::PostFocus(unsigned arg) {
    CMapControlLink::Pin pin = m_mapControl.Get();
    _tavmo_vi::vi_map::CVMsg::PostMessage(kFocusMessage, arg, 0, pin.get());
}

void CGridIndoorLayer::NoFocusNews() {
    if (m_posted == 0) return;
    m_posted = 0;
    m_postedBid = CVString();
    m_postedFloor = CVString();
    PostFocus(0);
}

void CGridIndoorLayer::FocusNews(const CVString& bid, const CVString& floor) {
    if (m_posted == 1 && m_postedBid == bid && m_postedFloor == floor) return;
    m_posted = 1;
    m_postedBid = bid;
    m_postedFloor = floor;
    PostFocus(1);
}

void CGridIndoorLayer::AcquireFocusBaseIndoorMapID(CVArray<CZVDBIndoorBuilding*, CZVDBIndoorBuilding*&>& buildings,
                                                   CMapStatus& status) {
    if (RoundLevel(status.level) <= 17) {
        NoFocusNews();
        return;
    }
    CZVDBIndoorDes des;
    _VDPoint3 centre{status.centerX, status.centerY, 0.0};
    if (AcquireFocusBaseIndoorMapID(buildings, des, centre)) {
        UpdateFocusIndoorMap(des, status);
        return;
    }
    ClearFocus();
    NoFocusNews();
}

void CGridIndoorLayer::RingToPoints(const CVArray<_VPointF2, _VPointF2&>& ring, std::vector<CVPoint>& points) {
    const int n = ring.GetSize();
    points.resize(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        points[static_cast<size_t>(i)] = CVPoint{static_cast<int>(ring[i].x), static_cast<int>(ring[i].y)};
}

int CGridIndoorLayer::AcquireFocusBaseIndoorMapID(CVArray<CZVDBIndoorBuilding*, CZVDBIndoorBuilding*&>& buildings,
                                                  CZVDBIndoorDes& out, _VDPoint3& centre) {
    const int x = static_cast<int>(centre.x), y = static_cast<int>(centre.y);
    CVRect inner(x - kInnerBox, y + kInnerBox, x + kInnerBox, y - kInnerBox);
    CVRect outer(x - kOuterBox, y + kOuterBox, x + kOuterBox, y - kOuterBox);
    int nearBox = 0;
    std::vector<CVPoint> points;
    for (int b = 0; b < buildings.GetSize(); ++b) {
        const CZVDBIndoorBuilding* building = buildings[b];
        if (!building) continue;
        const CZVDBIndoorDes& des = building->GetDes();
        for (int o = 0; o < des.m_arrOutlines.GetSize(); ++o) {
            const CVArray<_VPointF2, _VPointF2&>& ring = des.m_arrOutlines[o].m_arrPoints;
            const int n = ring.GetSize();
            if (n < 1) continue;
            RingToPoints(ring, points);
            if (!CZVMTClipper::IsBoundIntersect(&outer, points.data(), n)) continue;
            if (CZVMTClipper::IsBoundIntersect(&inner, points.data(), n)) {
                maskEnabled.store(1, std::memory_order_release);
                out = des;
                return 1;
            }
            nearBox = 1;
        }
        maskEnabled.store(nearBox, std::memory_order_release);
    }
    return 0;
}

void CGridIndoorLayer::UpdateFocusIndoorMap(CZVDBIndoorDes& des, CMapStatus& status) {
    IVMapDataengineInterface* engine = Engine();
    const CVString bid = des.m_strBuildingId;
    bool changed;
    {
        CVMutexLock lock(m_focusLock);
        changed = bid != focusBid;
        if (changed) {
            focusBid = bid;
            focusDes = des;
        } else if (focusBid.IsEmpty()) {
            return;
        }
    }
    // The remembered floor, asked with no lock of the layer held.
    CVString remembered = bid;
    const bool answered =
        engine && engine->OnCommand(static_cast<EZVDBAction>(kCmdGetFloor), &remembered, nullptr) != -1;
    if (!answered && !m_floorFailed) CVLog::Log(kLogWarn, "CGridIndoorLayer: no remembered floor (no map data)");
    m_floorFailed = !answered;
    CVString floor;
    {
        CVMutexLock lock(m_focusLock);
        if (focusBid != bid) return;  // a host cleared or moved the focus meanwhile
        if (answered) currentFloor = remembered;
        if (!bid.IsEmpty() && currentFloor.IsEmpty()) currentFloor = des.m_strDefaultFloor;
        floor = currentFloor;
    }
    if (changed) {
        if (!IsRealBuilding(bid)) {
            NoFocusNews();
            m_posted = -1;
            FocusNews(bid, floor);
        } else {
            if (engine) engine->OnCommand(static_cast<EZVDBAction>(kCmdIndoorGuide), &des, nullptr);
            FocusNews(bid, floor);
        }
        if (RoundLevel(status.level) > 18) stencilAlphaStart.store(0, std::memory_order_release);
        return;
    }
    FocusNews(bid, floor);
}

void CGridIndoorLayer::UpdateMapControlLimit(CGridIndoorData* data, CMapStatus& status) {
    if (!data) return;
    bool empty;
    {
        CVMutexLock lock(m_focusLock);
        empty = focusBid.IsEmpty();
    }
    CMapControlLink::Pin pin = m_mapControl.Get();
    if (IsExistEffictiveID(data) && !empty) {
        if (limitsApplied.load() == 1 || !pin) return;
        pin->SetPreSatelliteMode(static_cast<EMAPCONTROLMODE>(kIndoorControlMode));
        MapStatusLimits limits = IndoorLimits();
        pin->SetMapStatusLimits(limits);
        limitsApplied.store(1);
        return;
    }
    if (limitsApplied.load() != 1 || RoundLevel(status.level) > kLimitsLevel || !pin) return;
    pin->SetPreSatelliteMode(static_cast<EMAPCONTROLMODE>(kNormalControlMode));
    MapStatusLimits limits = MapStatusLimits::Defaults();
    pin->SetMapStatusLimits(limits);
    limitsApplied.store(0);
}

int CGridIndoorLayer::SwitchBaseIndoorMapFloor(CVString& floor, CVString bid) {
    IVMapDataengineInterface* engine = Engine();
    CZVDBIndoorDes des;
    des.m_strBuildingId = bid;
    des.m_strFloor = floor;
    if (bid.IsEmpty()) {
        CVMutexLock lock(m_focusLock);
        if (focusBid.IsEmpty()) return 0;
        des.m_strBuildingId = focusBid;
        stencilAlphaStart.store(0, std::memory_order_release);
    }
    if (!engine || engine->OnCommand(static_cast<EZVDBAction>(kCmdSetFloor), &des, nullptr) == -1) return 0;
    CMapControlLink::Pin pin = m_mapControl.Get();
    if (pin && RoundLevel(pin->GetMapStatus(1).level) <= kThrowLevel) animThrowRequest.store(1, std::memory_order_release);
    return 1;
}

int CGridIndoorLayer::IsPointInFocusIDRBorder(_VDPoint& point) {
    CVMutexLock lock(m_focusLock);
    for (int i = 0; i < focusDes.m_arrOutlines.GetSize(); ++i) {
        CVArray<_VPointF2, _VPointF2&>& ring = focusDes.m_arrOutlines[i].m_arrPoints;
        const unsigned n = static_cast<unsigned>(ring.GetSize());
        if (PtInFifty(point, ring, n) || PtInPolygon(point, ring, n)) return 1;
    }
    return 0;
}

int CGridIndoorLayer::IsPointInFocusIDRUpOutlines(_VDPoint& point) {
    CVMutexLock lock(m_focusLock);
    for (int i = 0; i < focusDes.m_arrExtOutlines.GetSize(); ++i) {
        CVArray<_VPointF2, _VPointF2&>& ring = focusDes.m_arrExtOutlines[i].m_arrPoints;
        if (PtInPolygon(point, ring, static_cast<unsigned>(ring.GetSize()))) return 1;
    }
    return 0;
}

double CGridIndoorLayer::IndoorDistance(_VDPoint& a, _VDPoint& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

int CGridIndoorLayer::PtInFifty(_VDPoint& p, CVArray<_VPointF2, _VPointF2&>& points, unsigned n) {
    const unsigned count = std::min(n, static_cast<unsigned>(points.GetSize()));
    for (unsigned i = 0; i < count; ++i) {
        _VDPoint v{points[static_cast<int>(i)].x, points[static_cast<int>(i)].y};
        if (IndoorDistance(p, v) < kBorderReach) return 1;
    }
    return 0;
}

int CGridIndoorLayer::PtInPolygon(_VDPoint& p, CVArray<_VPointF2, _VPointF2&>& points, unsigned n) {
    const unsigned count = std::min(n, static_cast<unsigned>(points.GetSize()));
    int crossings = 0;
    for (unsigned i = 0; i < count; ++i) {
        const _VPointF2& a = points[static_cast<int>(i)];
        const _VPointF2& b = points[static_cast<int>((i + 1) % count)];
        const double ya = a.y, yb = b.y;
        if (std::fabs(ya - yb) < 1e-7) continue;
        if (p.y < std::min(ya, yb) || p.y >= std::max(ya, yb)) continue;
        const double x = a.x + (static_cast<double>(b.x) - a.x) * (p.y - ya) / (yb - ya);
        if (p.x < x) ++crossings;
    }
    return crossings & 1;
}

}  // namespace _tavmo_framework
