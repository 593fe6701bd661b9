#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vi/vos/VCoord.h"

namespace walk_navi {
namespace {

// Names are tested on every fix and shape point: plain character tests, no
// library calls.
bool BeginsWith(const char* name, const char* prefix) {
    for (; *prefix; ++name, ++prefix) {
        if (*name != *prefix) return false;
    }
    return true;
}

// n is the length of name.
bool EndsWith(const char* name, size_t n, char a, char b) { return n >= 2 && name[n - 2] == a && name[n - 1] == b; }

void Write(const _VDPoint& p, double& outX, double& outY) {
    outX = p.x;
    outY = p.y;
}

}  // namespace

int valid(const char* name) {
    if (!name || std::strlen(name) < 2) return 0;
    bool system = BeginsWith(name, "wgs84") || BeginsWith(name, "gcj02") || BeginsWith(name, "zq09");
    size_t n = std::strlen(name);
    bool kind = EndsWith(name, n, 'l', 'l') || EndsWith(name, n, 'm', 'c');
    return system && kind ? 1 : 0;
}

namespace {

// What coordtrans reads of a name: its beginning and its last two characters.
struct NameParts {
    bool gcj = false;    // begins with "gcj"
    bool wgs84 = false;  // begins with "wgs84"
    bool zq09 = false;   // begins with "zq09"
    bool mc = false;     // ends in "mc"
    size_t length = 0;
};

NameParts Parse(const char* name) {
    NameParts p;
    switch (name[0]) {
    case 'g': p.gcj = name[1] == 'c' && name[2] == 'j'; break;
    case 'w': p.wgs84 = name[1] == 'g' && name[2] == 's' && name[3] == '8' && name[4] == '4'; break;
    case 'z': p.zq09 = name[1] == 'q' && name[2] == '0' && name[3] == '9'; break;
    default: break;
    }
    p.length = std::strlen(name);
    p.mc = EndsWith(name, p.length, 'm', 'c');
    return p;
}

}  // namespace

int coordtrans(const char* from, const char* to, double x, double y, double& outX, double& outY) {
    using namespace _tavmo_vi;
    if (!from || !to) return 0;
    const NameParts f = Parse(from);
    const NameParts t = Parse(to);
    if (f.length < 2 || t.length < 2) return 0;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    const _VDPoint in{x, y};
    if (f.length == t.length && std::memcmp(from, to, f.length) == 0) {
        outX = x;
        outY = y;
        return 1;
    }
    if (f.mc) {
        if (t.gcj) {
            _VDPoint gcj{};
            // A failed offset leaves the map's own coordinates unusable as GCJ-02.
            if (zqll_to_gcjll(mc2ll(in), &gcj) != 0) return 0;
            Write(gcj, outX, outY);
            return 1;
        }
        if (t.zq09) {
            Write(mc2ll(in), outX, outY);
            return 1;
        }
        return 0;
    }
    if (f.gcj) {
        if (!t.mc) return 0;  // "gcj02ll" to "zq09ll" is not offered
        _VDPoint zq{};
        gcjll_to_zqll(in, &zq);
        Write(ll2mc(zq), outX, outY);
        return 1;
    }
    if (f.wgs84) {
        if (t.gcj) {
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
        if (!t.mc) return 0;  // "wgs84ll" to "zq09ll" is not offered
        _VDPoint zq{};
        wgsll_to_zqll(in, &zq);
        Write(ll2mc(zq), outX, outY);
        return 1;
    }
    if (f.zq09) {
        if (t.gcj) {
            _VDPoint gcj{};
            if (zqll_to_gcjll(in, &gcj) != 0) return 0;
            Write(gcj, outX, outY);
            return 1;
        }
        if (!t.mc) return 0;
        Write(ll2mc(in), outX, outY);
        return 1;
    }
    return 0;
}

int IsPointValid(const _NE_Pos_t& pos) {
    // NaN lies on neither side: not a position.
    if (pos.x <= -0.000001 || pos.x >= 0.000001) return 1;
    if (pos.y <= -0.000001 || pos.y >= 0.000001) return 1;
    return 0;
}

int IsZero(double x) { return x > -0.000001 && x < 0.000001 ? 1 : 0; }

int IsNotZero(double x) { return IsZero(x) ? 0 : 1; }

int CoordSysChange_MC2LL(const _NE_Pos_Ex_t& mc, _NE_Pos_t& out) {
    return coordtrans("zq09mc", "gcj02ll", static_cast<double>(mc.x), static_cast<double>(mc.y), out.x, out.y);
}

namespace {

// The Mercator point of pos times scale, truncated toward zero: false when
// the conversion fails or a coordinate does not fit an int.
bool ToMercatorInts(const _NE_Pos_t& pos, double scale, _NE_Pos_Ex_t& out) {
    double x = 0.0, y = 0.0;
    if (!coordtrans("gcj02ll", "zq09mc", pos.x, pos.y, x, y)) return false;
    x *= scale;
    y *= scale;
    const double lo = -2147483648.0, hi = 2147483647.0;
    if (!(x >= lo && x <= hi && y >= lo && y <= hi)) return false;
    out.x = static_cast<int>(x);
    out.y = static_cast<int>(y);
    return true;
}

}  // namespace

void CoordSysChange_LL2MC(const _NE_Pos_t& pos, _NE_Pos_Ex_t& out) { ToMercatorInts(pos, 1.0, out); }

void CoordSysChange_LL2MC100(const _NE_Pos_t& pos, _NE_Pos_Ex_t& out) { ToMercatorInts(pos, 100.0, out); }

int CoordSysChange_LL2MCEx(_NE_Pos_t& pos) { return coordtrans("gcj02ll", "zq09mc", pos.x, pos.y, pos.x, pos.y); }

int CoordSysChange_LL2MC100Ex(_NE_Pos_t& pos) {
    int result = coordtrans("gcj02ll", "zq09mc", pos.x, pos.y, pos.x, pos.y);
    if (result) {
        pos.x *= 100.0;
        pos.y *= 100.0;
    }
    return result;
}

namespace {

// The trip-record scrambler's table. Changing it makes every stored record
// unreadable: it is fixed by the file format.
constexpr unsigned char ENCYBYTE[16] = {0x7, 0xC, 0x2, 0xF, 0x9, 0x0, 0xB, 0x4,
                                        0xE, 0x1, 0x6, 0xA, 0x3, 0xD, 0x5, 0x8};

constexpr bool IsNibblePermutation(const unsigned char (&t)[16]) {
    unsigned seen = 0;
    for (unsigned char v : t) {
        if (v > 15 || (seen & (1u << v)) != 0) return false;
        seen |= 1u << v;
    }
    return seen == 0xFFFFu;
}
static_assert(IsNibblePermutation(ENCYBYTE), "the scrambler table must be a permutation of 0..15");

struct ByteTables {
    unsigned char encry[256];
    unsigned char decry[256];
};

// Whole-byte forms of both directions, so a double costs eight look-ups.
constexpr ByteTables MakeByteTables() {
    unsigned char inverse[16] = {};
    for (unsigned char i = 0; i < 16; ++i) inverse[ENCYBYTE[i]] = i;
    ByteTables t{};
    for (unsigned b = 0; b < 256; ++b) {
        t.encry[b] = static_cast<unsigned char>((ENCYBYTE[b >> 4] << 4) | ENCYBYTE[b & 0xF]);
        t.decry[b] = static_cast<unsigned char>((inverse[b >> 4] << 4) | inverse[b & 0xF]);
    }
    return t;
}
constexpr ByteTables kByteTables = MakeByteTables();

double MapBytes(double value, const unsigned char (&table)[256]) {
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &value, sizeof bytes);
    for (unsigned char& b : bytes) b = table[b];
    double out;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}

}  // namespace

unsigned char GetEncryByte(unsigned char nibble) { return ENCYBYTE[nibble & 0xF]; }

unsigned char GetDecryByte(unsigned char value) {
    for (unsigned char i = 0; i < 16; ++i) {
        if (ENCYBYTE[i] == value) return i;
    }
    return 0;
}

double EncryDouble(double value) { return MapBytes(value, kByteTables.encry); }

double DecryDouble(double value) { return MapBytes(value, kByteTables.decry); }

}  // namespace walk_navi
