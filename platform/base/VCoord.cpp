#include "vi/vos/VCoord.h"

#include <cmath>

namespace _tavmo_vi {

namespace {

const double kPi = 3.14159265358979323846;
const double kEarthRadius = 6378137.0;
const double kMaxLat = 85.05112878;
const double kKrasovskyA = 6378245.0;
const double kKrasovskyEE = 0.00669342162296594323;

bool Finite(const _VDPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double TransformLat(double x, double y) {
    double r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
    r += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
    return r;
}

double TransformLon(double x, double y) {
    double r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
    r += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    return r;
}

_VDPoint NationalOffset(const _VDPoint& wgs) {
    const double x = wgs.x - 105.0, y = wgs.y - 35.0;
    double dLat = TransformLat(x, y);
    double dLon = TransformLon(x, y);
    const double radLat = wgs.y / 180.0 * kPi;
    double magic = std::sin(radLat);
    magic = 1 - kKrasovskyEE * magic * magic;
    const double sqrtMagic = std::sqrt(magic);
    dLat = (dLat * 180.0) / ((kKrasovskyA * (1 - kKrasovskyEE)) / (magic * sqrtMagic) * kPi);
    dLon = (dLon * 180.0) / (kKrasovskyA / sqrtMagic * std::cos(radLat) * kPi);
    return _VDPoint{wgs.x + dLon, wgs.y + dLat};
}

_VDPoint ZqOffset(const _VDPoint& g) {
    return _VDPoint{0.0065 + 0.00003 * std::sin(kPi * g.y / 30.0), 0.0060 + 0.00003 * std::cos(kPi * g.x / 30.0)};
}

_VDPoint GcjToZq(const _VDPoint& g) {
    _VDPoint d = ZqOffset(g);
    return _VDPoint{g.x + d.x, g.y + d.y};
}

}  // namespace

bool IsInNationalBox(double lon, double lat) { return lon >= 72.0 && lon <= 137.9 && lat >= 0.8 && lat <= 55.9; }

_VDPoint ll2mc(const _VDPoint& ll) {
    double lat = ll.y;
    if (lat > kMaxLat) lat = kMaxLat;
    if (lat < -kMaxLat) lat = -kMaxLat;
    const double rad = kPi / 180.0;
    return _VDPoint{kEarthRadius * ll.x * rad, kEarthRadius * std::log(std::tan(kPi / 4.0 + lat * rad / 2.0))};
}

_VDPoint mc2ll(const _VDPoint& mc) {
    const double deg = 180.0 / kPi;
    return _VDPoint{mc.x / kEarthRadius * deg, (2.0 * std::atan(std::exp(mc.y / kEarthRadius)) - kPi / 2.0) * deg};
}

int gcjll_to_zqll(const _VDPoint& gcj, _VDPoint* zq) {
    if (!zq) return 1;
    if (!Finite(gcj)) {
        *zq = gcj;
        return 1;
    }
    *zq = GcjToZq(gcj);
    return 0;
}

int zqll_to_gcjll(const _VDPoint& zq, _VDPoint* gcj) {
    if (!gcj) return 1;
    if (!Finite(zq)) {
        *gcj = zq;
        return 1;
    }
    // g = zq - offset(g); the offset changes by < 4e-6 per degree, so each
    // step shrinks the error by that factor.
    _VDPoint g{zq.x - 0.0065, zq.y - 0.0060};
    for (int i = 0; i < 8; ++i) {
        _VDPoint d = ZqOffset(g);
        _VDPoint next{zq.x - d.x, zq.y - d.y};
        const bool done = std::fabs(next.x - g.x) < 1e-15 && std::fabs(next.y - g.y) < 1e-15;
        g = next;
        if (done) break;
    }
    *gcj = g;
    return 0;
}

int wgsll_to_gcjll(const _VDPoint& wgs, _VDPoint* gcj) {
    if (!gcj) return 1;
    if (!Finite(wgs) || !IsInNationalBox(wgs.x, wgs.y)) {
        *gcj = wgs;
        return 1;
    }
    *gcj = NationalOffset(wgs);
    return 0;
}

int wgsll_to_zqll(const _VDPoint& wgs, _VDPoint* zq) {
    if (!zq) return 1;
    _VDPoint gcj;
    int rc = wgsll_to_gcjll(wgs, &gcj);
    if (!Finite(gcj)) {
        *zq = wgs;
        return 1;
    }
    *zq = GcjToZq(gcj);
    return rc;
}

}  // namespace _tavmo_vi
