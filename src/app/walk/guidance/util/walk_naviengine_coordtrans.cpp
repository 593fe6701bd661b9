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
enum class NameSystem : unsigned char { kOther, kGcj, kWgs84, kZq09 };

struct NameParts {
    NameSystem system = NameSystem::kOther;  // from the name's beginning
    bool mc = false;                         // ends in "mc"
    size_t length = 0;
};

// What coordtrans does for a pair of names.
enum class Conversion : unsigned char {
    kRefuse,
    kCopy,      // the same name
    kMcToGcj,   // Mercator to GCJ-02 through the map's degrees
    kMcToZq,    // Mercator to the map's degrees
    kGcjToMc,   // GCJ-02 to the map's degrees, then Mercator
    kWgsToGcj,  // GPS to GCJ-02 (unchanged outside the national box)
    kWgsToMc,   // GPS to the map's degrees, then Mercator
    kZqToGcj,   // the map's degrees to GCJ-02
    kZqToMc,    // the map's degrees to Mercator
};

// The one place the pairs are decided; same tells whether the names are equal.
constexpr Conversion ConversionOf(const NameParts& f, const NameParts& t, bool same) {
    if (f.length < 2 || t.length < 2) return Conversion::kRefuse;
    if (same) return Conversion::kCopy;
    if (f.mc) {
        if (t.system == NameSystem::kGcj) return Conversion::kMcToGcj;
        if (t.system == NameSystem::kZq09) return Conversion::kMcToZq;
        return Conversion::kRefuse;
    }
    // "gcj02ll" and "wgs84ll" to "zq09ll" are not offered.
    switch (f.system) {
        case NameSystem::kGcj:
            return t.mc ? Conversion::kGcjToMc : Conversion::kRefuse;
        case NameSystem::kWgs84:
            if (t.system == NameSystem::kGcj) return Conversion::kWgsToGcj;
            return t.mc ? Conversion::kWgsToMc : Conversion::kRefuse;
        case NameSystem::kZq09:
            if (t.system == NameSystem::kGcj) return Conversion::kZqToGcj;
            return t.mc ? Conversion::kZqToMc : Conversion::kRefuse;
        default:
            return Conversion::kRefuse;
    }
}

// Runs one conversion: 1 with both outputs written, 0 with neither.
using Converter = int (*)(double x, double y, double& outX, double& outY);

inline bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

inline int Put(const _VDPoint& p, double& outX, double& outY) {
    outX = p.x;
    outY = p.y;
    return 1;
}

int Refuse(double, double, double&, double&) { return 0; }

int Copy(double x, double y, double& outX, double& outY) {
    if (!Finite(x, y)) return 0;
    return Put(_VDPoint{x, y}, outX, outY);
}

int McToGcj(double x, double y, double& outX, double& outY) {
    if (!Finite(x, y)) return 0;
    _VDPoint gcj{};
    // A failed offset leaves the map's own coordinates unusable as GCJ-02.
    if (_tavmo_vi::zqll_to_gcjll(_tavmo_vi::mc2ll(_VDPoint{x, y}), &gcj) != 0) return 0;
    return Put(gcj, outX, outY);
}

int McToZq(double x, double y, double& outX, double& outY) {
    if (!Finite(x, y)) return 0;
    return Put(_tavmo_vi::mc2ll(_VDPoint{x, y}), outX, outY);
}

int GcjToMc(double x, double y, double& outX, double& outY) {
    _VDPoint zq;  // written by the call
    // Non-zero only for a non-finite point.
    if (_tavmo_vi::gcjll_to_zqll(_VDPoint{x, y}, &zq) != 0) return 0;
    return Put(_tavmo_vi::ll2mc(zq), outX, outY);
}

int WgsToGcj(double x, double y, double& outX, double& outY) {
    if (!Finite(x, y)) return 0;
    _VDPoint gcj{x, y};
    // Outside the national box GCJ-02 is WGS-84.
    if (_tavmo_vi::IsInNationalBox(x, y) && _tavmo_vi::wgsll_to_gcjll(_VDPoint{x, y}, &gcj) != 0) return 0;
    return Put(gcj, outX, outY);
}

int WgsToMc(double x, double y, double& outX, double& outY) {
    if (!Finite(x, y)) return 0;
    _VDPoint zq{};
    _tavmo_vi::wgsll_to_zqll(_VDPoint{x, y}, &zq);
    return Put(_tavmo_vi::ll2mc(zq), outX, outY);
}

int ZqToGcj(double x, double y, double& outX, double& outY) {
    if (!Finite(x, y)) return 0;
    _VDPoint gcj{};
    if (_tavmo_vi::zqll_to_gcjll(_VDPoint{x, y}, &gcj) != 0) return 0;
    return Put(gcj, outX, outY);
}

int ZqToMc(double x, double y, double& outX, double& outY) {
    if (!Finite(x, y)) return 0;
    return Put(_tavmo_vi::ll2mc(_VDPoint{x, y}), outX, outY);
}

// Indexed by Conversion.
constexpr Converter kConverters[] = {Refuse, Copy, McToGcj, McToZq, GcjToMc, WgsToGcj, WgsToMc, ZqToGcj, ZqToMc};
static_assert(sizeof kConverters / sizeof kConverters[0] == static_cast<size_t>(Conversion::kZqToMc) + 1,
              "one converter per conversion");

constexpr Converter ConverterOf(Conversion c) { return kConverters[static_cast<int>(c)]; }

NameParts Parse(const char* name) {
    NameParts p;
    if (BeginsWith(name, "gcj")) {
        p.system = NameSystem::kGcj;
    } else if (BeginsWith(name, "wgs84")) {
        p.system = NameSystem::kWgs84;
    } else if (BeginsWith(name, "zq09")) {
        p.system = NameSystem::kZq09;
    }
    p.length = std::strlen(name);
    p.mc = EndsWith(name, p.length, 'm', 'c');
    return p;
}

}  // namespace

// Names are read by their parts: the system by its prefix, Mercator by the
// ending "mc"; two equal names convert nothing.
int coordtrans(const char* from, const char* to, double x, double y, double& outX, double& outY) {
    if (!from || !to) return 0;
    const NameParts pf = Parse(from);
    const NameParts pt = Parse(to);
    const bool same = pf.length == pt.length && std::memcmp(from, to, pf.length) == 0;
    return ConverterOf(ConversionOf(pf, pt, same))(x, y, outX, outY);
}

int IsPointValid(const _NE_Pos_t& pos) {
    // NaN lies on neither side: not a position.
    if (pos.x <= -0.000001 || pos.x >= 0.000001) return 1;
    if (pos.y <= -0.000001 || pos.y >= 0.000001) return 1;
    return 0;
}

int IsZero(double x) { return x > -0.000001 && x < 0.000001 ? 1 : 0; }

int IsNotZero(double x) { return IsZero(x) ? 0 : 1; }

// The helpers below convert between fixed systems: no names to read.
int CoordSysChange_MC2LL(const _NE_Pos_Ex_t& mc, _NE_Pos_t& out) {
    return McToGcj(static_cast<double>(mc.x), static_cast<double>(mc.y), out.x, out.y);
}

namespace {

// The Mercator point of pos times scale, truncated toward zero: false when
// the conversion fails or a coordinate does not fit an int.
bool ToMercatorInts(const _NE_Pos_t& pos, double scale, _NE_Pos_Ex_t& out) {
    double x = 0.0, y = 0.0;
    if (!GcjToMc(pos.x, pos.y, x, y)) return false;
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

int CoordSysChange_LL2MCEx(_NE_Pos_t& pos) { return GcjToMc(pos.x, pos.y, pos.x, pos.y); }

int CoordSysChange_LL2MC100Ex(_NE_Pos_t& pos) {
    int result = GcjToMc(pos.x, pos.y, pos.x, pos.y);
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
