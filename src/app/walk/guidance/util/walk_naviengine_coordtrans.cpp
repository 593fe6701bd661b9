#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"

#include <cmath>
#include <cstring>

#include "vi/vos/VCoord.h"

namespace walk_navi {
namespace {

bool BeginsWith(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

bool EndsWith(const char* name, const char* suffix) {
    size_t n = std::strlen(name);
    return n >= 2 && std::strcmp(name + n - 2, suffix) == 0;
}

void Write(const _VDPoint& p, double& outX, double& outY) {
    outX = p.x;
    outY = p.y;
}

}  // namespace

int valid(const char* name) {
    if (!name || std::strlen(name) < 2) return 0;
    bool system = BeginsWith(name, "wgs84") || BeginsWith(name, "gcj02") || BeginsWith(name, "zq09");
    bool kind = EndsWith(name, "ll") || EndsWith(name, "mc");
    return system && kind ? 1 : 0;
}

int coordtrans(const char* from, const char* to, double x, double y, double& outX, double& outY) {
    using namespace _tavmo_vi;
    if (!from || !to || std::strlen(from) < 2 || std::strlen(to) < 2) return 0;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    const _VDPoint in{x, y};
    if (std::strcmp(from, to) == 0) {
        outX = x;
        outY = y;
        return 1;
    }
    if (EndsWith(from, "mc")) {
        if (BeginsWith(to, "gcj")) {
            _VDPoint gcj{};
            // A failed offset leaves the map's own coordinates unusable as GCJ-02.
            if (zqll_to_gcjll(mc2ll(in), &gcj) != 0) return 0;
            Write(gcj, outX, outY);
            return 1;
        }
        if (BeginsWith(to, "zq09")) {
            Write(mc2ll(in), outX, outY);
            return 1;
        }
        return 0;
    }
    if (BeginsWith(from, "gcj")) {
        if (EndsWith(to, "mc")) {
            _VDPoint zq{};
            gcjll_to_zqll(in, &zq);
            Write(ll2mc(zq), outX, outY);
            return 1;
        }
        return 0;
    }
    if (BeginsWith(from, "wgs84")) {
        if (BeginsWith(to, "gcj")) {
            if (!IsInNationalBox(x, y)) {
                // Outside the national box GCJ-02 is WGS-84.
                outX = x;
                outY = y;
                return 1;
            }
            _VDPoint gcj{};
            if (wgsll_to_gcjll(in, &gcj) != 0) return 0;
            Write(gcj, outX, outY);
            return 1;
        }
        if (EndsWith(to, "mc")) {
            _VDPoint zq{};
            wgsll_to_zqll(in, &zq);
            Write(ll2mc(zq), outX, outY);
            return 1;
        }
        return 0;
    }
    if (BeginsWith(from, "zq09")) {
        if (BeginsWith(to, "gcj")) {
            _VDPoint gcj{};
            if (zqll_to_gcjll(in, &gcj) != 0) return 0;
            Write(gcj, outX, outY);
            return 1;
        }
        if (EndsWith(to, "mc")) {
            Write(ll2mc(in), outX, outY);
            return 1;
        }
        return 0;
    }
    return 0;
}

int IsPointValid(const _NE_Pos_t& pos) {
    // NaN lies on neither side: not a position.
    if (pos.x <= -0.000001 || pos.x >= 0.000001) return 1;
    if (pos.y <= -0.000001 || pos.y >= 0.000001) return 1;
    return 0;
}

int CoordSysChange_LL2MCEx(_NE_Pos_t& pos) { return coordtrans("gcj02ll", "zq09mc", pos.x, pos.y, pos.x, pos.y); }

int CoordSysChange_LL2MC100Ex(_NE_Pos_t& pos) {
    int result = coordtrans("gcj02ll", "zq09mc", pos.x, pos.y, pos.x, pos.y);
    if (result) {
        pos.x *= 100.0;
        pos.y *= 100.0;
    }
    return result;
}

}  // namespace walk_navi
