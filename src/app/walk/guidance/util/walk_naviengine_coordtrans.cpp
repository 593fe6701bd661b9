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

// The six full names callers pass, as indexes 0..5: system (wgs84, gcj02,
// zq09) times two plus 1 for "mc".
constexpr int kFullNames = 6;

constexpr NameParts FullNameParts(int index) {
    NameParts p;
    p.system = index / 2 == 0 ? NameSystem::kWgs84 : index / 2 == 1 ? NameSystem::kGcj : NameSystem::kZq09;
    p.mc = index % 2 == 1;
    p.length = index / 2 == 2 ? 6 : 7;
    return p;
}

struct FullNameTable {
    Conversion of[kFullNames][kFullNames];
};

constexpr FullNameTable MakeFullNameTable() {
    FullNameTable t{};
    for (int f = 0; f < kFullNames; ++f) {
        for (int to = 0; to < kFullNames; ++to)
            t.of[f][to] = ConversionOf(FullNameParts(f), FullNameParts(to), f == to);
    }
    return t;
}
constexpr FullNameTable kFullNameTable = MakeFullNameTable();

// 0 for "ll" and 1 for "mc" ending at name[at]; -1 for anything else.
[[gnu::always_inline]] inline int FullNameEnd(const char* name, size_t at) {
    if (name[at] == 'l' && name[at + 1] == 'l' && name[at + 2] == '\0') return 0;
    if (name[at] == 'm' && name[at + 1] == 'c' && name[at + 2] == '\0') return 1;
    return -1;
}

// The index of a full name, read character by character; -1 for any other.
[[gnu::always_inline]] inline int FullNameIndex(const char* name) {
    int end;
    switch (name[0]) {
        case 'w':
            if (name[1] != 'g' || name[2] != 's' || name[3] != '8' || name[4] != '4') return -1;
            end = FullNameEnd(name, 5);
            return end < 0 ? -1 : end;
        case 'g':
            if (name[1] != 'c' || name[2] != 'j' || name[3] != '0' || name[4] != '2') return -1;
            end = FullNameEnd(name, 5);
            return end < 0 ? -1 : 2 + end;
        case 'z':
            if (name[1] != 'q' || name[2] != '0' || name[3] != '9') return -1;
            end = FullNameEnd(name, 4);
            return end < 0 ? -1 : 4 + end;
        default:
            return -1;
    }
}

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

// A name pair other than two full names: read by its parts.
[[gnu::noinline]] Conversion ConversionOfNames(const char* from, const char* to) {
    const NameParts f = Parse(from);
    const NameParts t = Parse(to);
    const bool same = f.length == t.length && std::memcmp(from, to, f.length) == 0;
    return ConversionOf(f, t, same);
}

// Runs a decided conversion: 1 with both outputs written, 0 with neither.
[[gnu::noinline]] int Convert(Conversion c, double x, double y, double& outX, double& outY) {
    using namespace _tavmo_vi;
    if (c == Conversion::kRefuse) return 0;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    const _VDPoint in{x, y};
    _VDPoint out{x, y};
    switch (c) {
        case Conversion::kCopy:
            break;
        case Conversion::kMcToGcj:
            // A failed offset leaves the map's own coordinates unusable as GCJ-02.
            if (zqll_to_gcjll(mc2ll(in), &out) != 0) return 0;
            break;
        case Conversion::kMcToZq:
            out = mc2ll(in);
            break;
        case Conversion::kGcjToMc: {
            _VDPoint zq{};
            gcjll_to_zqll(in, &zq);
            out = ll2mc(zq);
            break;
        }
        case Conversion::kWgsToGcj:
            // Outside the national box GCJ-02 is WGS-84.
            if (IsInNationalBox(x, y) && wgsll_to_gcjll(in, &out) != 0) return 0;
            break;
        case Conversion::kWgsToMc: {
            _VDPoint zq{};
            wgsll_to_zqll(in, &zq);
            out = ll2mc(zq);
            break;
        }
        case Conversion::kZqToGcj:
            if (zqll_to_gcjll(in, &out) != 0) return 0;
            break;
        case Conversion::kZqToMc:
            out = ll2mc(in);
            break;
        case Conversion::kRefuse:
            return 0;
    }
    outX = out.x;
    outY = out.y;
    return 1;
}

}  // namespace

// Names are read on every fix and shape point: the full names by a table,
// any other by its parts.
int coordtrans(const char* from, const char* to, double x, double y, double& outX, double& outY) {
    if (!from || !to) return 0;
    const int f = FullNameIndex(from);
    const int t = FullNameIndex(to);
    const Conversion c = f >= 0 && t >= 0 ? kFullNameTable.of[f][t] : ConversionOfNames(from, to);
    return Convert(c, x, y, outX, outY);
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
    return Convert(Conversion::kMcToGcj, static_cast<double>(mc.x), static_cast<double>(mc.y), out.x, out.y);
}

namespace {

// The Mercator point of pos times scale, truncated toward zero: false when
// the conversion fails or a coordinate does not fit an int.
bool ToMercatorInts(const _NE_Pos_t& pos, double scale, _NE_Pos_Ex_t& out) {
    double x = 0.0, y = 0.0;
    if (!Convert(Conversion::kGcjToMc, pos.x, pos.y, x, y)) return false;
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

int CoordSysChange_LL2MCEx(_NE_Pos_t& pos) { return Convert(Conversion::kGcjToMc, pos.x, pos.y, pos.x, pos.y); }

int CoordSysChange_LL2MC100Ex(_NE_Pos_t& pos) {
    int result = Convert(Conversion::kGcjToMc, pos.x, pos.y, pos.x, pos.y);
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
