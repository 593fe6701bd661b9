#include "app/map/basemap/vmap/MapStatus.h"

#include <algorithm>
#include <cmath>

CMapStatus::CMapStatus()
    : xOffset(0), yOffset(0), bfpp(0), level(0), rotation(0), overlooking(0), centerX(0), centerY(0), centerZ(0),
      controlModeFlag(0), siAngle(0), isBirdEye(0), ssExt(0), roadOffsetX(0), roadOffsetY(0),
      reservedWord(0x00100001), reservedFloat(0), noDeferredDraw(0), overlookBack(0), minOverlook(0), dpiScale(1.0f),
      screenOffsetX(0), screenOffsetY(0), bNaviNight(0) {
    for (CVPoint& p : geoBound) p.x = p.y = 0;
    screenRect.left = screenRect.top = screenRect.right = screenRect.bottom = 0;
    panoIdLock.Create(nullptr, 1);
}

CMapStatus::CMapStatus(const CMapStatus& o) : CMapStatus() {
    CopyFields(o);
    if (o.hasPanoId.load(std::memory_order_acquire)) SetPanoId(o.GetPanoId());
}

CMapStatus& CMapStatus::operator=(const CMapStatus& o) {
    if (this == &o) return *this;
    CopyFields(o);
    if (o.hasPanoId.load(std::memory_order_acquire) || hasPanoId.load(std::memory_order_acquire))
        SetPanoId(o.GetPanoId());
    return *this;
}

void CMapStatus::CopyFields(const CMapStatus& o) {
    xOffset = o.xOffset;
    yOffset = o.yOffset;
    bfpp = o.bfpp;
    level = o.level;
    rotation = o.rotation;
    overlooking = o.overlooking;
    centerX = o.centerX;
    centerY = o.centerY;
    centerZ = o.centerZ;
    for (int i = 0; i < 4; ++i) geoBound[i] = o.geoBound[i];
    screenRect = o.screenRect;
    controlModeFlag = o.controlModeFlag;
    siAngle = o.siAngle;
    isBirdEye = o.isBirdEye;
    ssExt = o.ssExt;
    roadOffsetX = o.roadOffsetX;
    roadOffsetY = o.roadOffsetY;
    reservedWord = o.reservedWord;
    reservedFloat = o.reservedFloat;
    noDeferredDraw = o.noDeferredDraw;
    overlookBack = o.overlookBack;
    minOverlook = o.minOverlook;
    dpiScale = o.dpiScale;
    screenOffsetX = o.screenOffsetX;
    screenOffsetY = o.screenOffsetY;
    naviStatus = o.naviStatus;
    bNaviNight = o.bNaviNight;
}

CVString CMapStatus::GetPanoId() const {
    if (!hasPanoId.load(std::memory_order_acquire)) return CVString();
    CVMutexLock lock(panoIdLock);
    return panoId;
}

void CMapStatus::SetPanoId(const CVString& id) {
    CVMutexLock lock(panoIdLock);
    panoId = id;
    hasPanoId.store(!panoId.IsEmpty(), std::memory_order_release);
}

namespace {
bool Near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }
bool SamePoint(const CVPoint& a, const CVPoint& b) { return a.x == b.x && a.y == b.y; }
}  // namespace

int CMapStatus::IsEqualMapBound(const CMapStatus& a, const CMapStatus& b) {
    if (&a == &b) return 1;
    if (!Near(a.centerX, b.centerX, 1e-7) || !Near(a.centerY, b.centerY, 1e-7)) return 0;
    if (!Near(a.level, b.level, 1e-6) || !Near(a.overlooking, b.overlooking, 1e-6) ||
        !Near(a.rotation, b.rotation, 1e-6))
        return 0;
    if (a.screenRect.left != b.screenRect.left || a.screenRect.top != b.screenRect.top ||
        a.screenRect.right != b.screenRect.right || a.screenRect.bottom != b.screenRect.bottom)
        return 0;
    if (a.bfpp != b.bfpp) return 0;
    for (int i = 0; i < 4; ++i)
        if (!SamePoint(a.geoBound[i], b.geoBound[i])) return 0;
    if (!Near(a.xOffset, b.xOffset, 1e-7) || !Near(a.yOffset, b.yOffset, 1e-7) ||
        !Near(a.screenOffsetX, b.screenOffsetX, 1e-7) || !Near(a.screenOffsetY, b.screenOffsetY, 1e-7))
        return 0;
    if ((a.hasPanoId.load(std::memory_order_acquire) || b.hasPanoId.load(std::memory_order_acquire)) &&
        a.GetPanoId().Compare(b.GetPanoId()) != 0)
        return 0;
    if (a.siAngle != b.siAngle) return 0;
    if (a.isBirdEye != b.isBirdEye || a.ssExt != b.ssExt) return 0;
    return 1;
}

float MapStatusLimits::GetMinOverlookAngleByLevel(float level) {
    float v = (level - 16.0f) * -7.2f - 45.0f;
    if (v < -81.0f) return -81.0f;
    return std::min(v, -45.0f);
}

void MapStatusLimits::CalcOverlookingAngle(CMapStatus& s, bool, MapTiltSpring& spring) const {
    if (minOverlook == kTiltRulesOff) return;
    const float m = GetMinOverlookAngleByLevel(s.level);
    s.minOverlook = m;
    const CNaviStatus& n = s.naviStatus;
    if (n.naviState() != 0 && n.freeView() == 0) {
        if (n.naviScene() == 5 && s.overlooking < 0) {
            float v = (s.level - 13.0f) * -4.375f - 40.0f;
            s.overlooking = std::min(-40.0f, std::max(-75.0f, v));
        } else {
            s.overlooking = std::min<float>(maxOverlook, std::max<float>(minOverlook, s.overlooking));
        }
    } else if (s.overlooking > 0) {
        s.overlookBack = 1;
        s.overlooking = std::min(4.0f, s.overlooking);
    } else if (s.overlooking < m && std::fabs(s.level - spring.lastLevel) < 0.01f) {
        const float floor = m - 4.0f;
        float v = s.overlooking;
        if (spring.lastSpringOverlooking != 0.0f &&
            static_cast<double>(spring.lastSpringOverlooking - s.overlooking) > 0.1) {
            float d = spring.lastSpringOverlooking - floor;
            float step = d < 1.0f ? 0.2f : d * 0.8f - 0.6f;
            v = spring.lastSpringOverlooking - step;
        }
        s.overlooking = std::max(floor, v);
        s.overlookBack = 1;
        spring.lastSpringOverlooking = s.overlooking;
    } else {
        if (std::fabs(s.overlooking - GetMinOverlookAngleByLevel(spring.lastLevel)) < 2.0f) {
            s.overlooking = m;
        } else if (s.overlooking < m) {
            s.overlooking = m;
        }
        s.overlookBack = 0;
    }
    spring.lastLevel = s.level;
    spring.lastOverlooking = s.overlooking;
}

namespace {
double WrapX(double x, int minX, int maxX) {
    if (x < minX) return maxX - (minX - x);
    if (x > maxX) return minX - (maxX - x);
    return x;
}
}  // namespace

void MapStatusLimits::LimitLevel(CMapStatus& s) const {
    const CNaviStatus& n = s.naviStatus;
    if (n.naviState() != 0 && n.naviState() != 5) {
        const float maxL = n.naviScene() == 7 ? 22.0f : 21.0f;
        if (s.level < 3.0f) s.level = 3.0f;
        if (s.level > maxL) s.level = maxL;
    } else {
        if (s.level < minLevel) s.level = static_cast<float>(minLevel);
        if (s.level > maxLevel) s.level = static_cast<float>(maxLevel);
    }
}

void MapStatusLimits::Limit(CMapStatus& s, int boundByView, bool landscape, MapTiltSpring& spring) const {
    LimitLevel(s);
    CalcOverlookingAngle(s, landscape, spring);
    if (s.rotation > 360.0f)
        s.rotation -= 360.0f;
    else if (s.rotation < 0.0f)
        s.rotation += 360.0f;

    if (boundByView) {
        const CVPoint& lb = s.geoBound[0];
        const CVPoint& lt = s.geoBound[1];
        const CVPoint& rt = s.geoBound[2];
        const CVPoint& rb = s.geoBound[3];
        long long halfW = ((static_cast<long long>(rt.x) - lt.x) + (static_cast<long long>(rb.x) - lb.x)) / 4;
        long long halfHi = ((static_cast<long long>(lt.y) - lb.y) + (static_cast<long long>(rt.y) - rb.y)) / 4;
        double halfH = static_cast<double>(halfHi);
        if (std::fabs(s.overlooking) > 1e-5) halfH *= 0.7071067811865475;
        const double rangeX = static_cast<double>(maxCoorx) - minCoorx;
        const double rangeY = static_cast<double>(maxCoory) - minCoory;
        if (2.0 * halfW > rangeX) {
            s.centerX = std::max(maxCoorx - static_cast<double>(halfW), std::min(minCoorx + static_cast<double>(halfW), s.centerX));
        } else {
            s.centerX = WrapX(s.centerX, minCoorx, maxCoorx);
        }
        if (2.0 * halfH > rangeY) {
            s.centerY = std::max(maxCoory - halfH, std::min(minCoory + halfH, s.centerY));
        } else {
            s.centerY = std::min(maxCoory - halfH, std::max(minCoory + halfH, s.centerY));
        }
    } else {
        s.centerX = WrapX(s.centerX, minCoorx, maxCoorx);
        s.centerY = std::min<double>(maxCoory, std::max<double>(minCoory, s.centerY));
    }
}

bool XCoordIsValid(double x) { return x >= -20037028.0 && x <= 20037320.0; }
bool YCoordIsValid(double y) { return y >= -15955043.0 && y <= 19454486.0; }
