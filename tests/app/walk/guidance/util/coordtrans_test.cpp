#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VCoord.h"

using namespace walk_navi;
namespace vi = _tavmo_vi;

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A point of Beijing in each system, from the converters themselves.
struct Chain {
    _VDPoint wgs{116.397, 39.909};
    _VDPoint gcj{}, zq{}, mc{}, wgsZq{};
    Chain() {
        vi::wgsll_to_gcjll(wgs, &gcj);
        vi::gcjll_to_zqll(gcj, &zq);
        mc = vi::ll2mc(zq);
        vi::wgsll_to_zqll(wgs, &wgsZq);
    }
};

}  // namespace

TEST(CoordTrans, EqualsTheConverterChainBitForBit) {
    Chain c;
    struct {
        const char* from;
        const char* to;
        _VDPoint in;
        _VDPoint want;
    } cases[] = {
        {"gcj02ll", "gcj02ll", c.gcj, c.gcj},
        {"wgs84ll", "gcj02ll", c.wgs, c.gcj},
        {"gcj02ll", "zq09mc", c.gcj, c.mc},
        {"zq09ll", "zq09mc", c.zq, vi::ll2mc(c.zq)},
        {"zq09mc", "zq09ll", c.mc, vi::mc2ll(c.mc)},
        {"wgs84ll", "zq09mc", c.wgs, vi::ll2mc(c.wgsZq)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.from) + " -> " + k.to);
        double x = 0, y = 0;
        ASSERT_EQ(coordtrans(k.from, k.to, k.in.x, k.in.y, x, y), 1);
        EXPECT_TRUE(SameBits(x, k.want.x)) << x << " " << k.want.x;
        EXPECT_TRUE(SameBits(y, k.want.y)) << y << " " << k.want.y;
    }
    _VDPoint zqGcj{}, mcGcj{};
    vi::zqll_to_gcjll(c.zq, &zqGcj);
    vi::zqll_to_gcjll(vi::mc2ll(c.mc), &mcGcj);
    double x, y;
    ASSERT_EQ(coordtrans("zq09ll", "gcj02ll", c.zq.x, c.zq.y, x, y), 1);
    EXPECT_TRUE(SameBits(x, zqGcj.x) && SameBits(y, zqGcj.y));
    ASSERT_EQ(coordtrans("zq09mc", "gcj02ll", c.mc.x, c.mc.y, x, y), 1);
    EXPECT_TRUE(SameBits(x, mcGcj.x) && SameBits(y, mcGcj.y));

    // In place, as callers convert.
    x = c.gcj.x;
    y = c.gcj.y;
    ASSERT_EQ(coordtrans("gcj02ll", "zq09mc", x, y, x, y), 1);
    EXPECT_TRUE(SameBits(x, c.mc.x) && SameBits(y, c.mc.y));
}

TEST(CoordTrans, RefusedPairsLeaveTheOutputsUntouched) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        const char* from;
        const char* to;
        double x, y;
    } cases[] = {
        {"gcj02ll", "zq09ll", 116.4, 39.9}, {"zq09ll", "wgs84ll", 116.4, 39.9}, {"gcj02ll", "wgs84ll", 116.4, 39.9},
        {"zq09mc", "wgs84ll", 1.2e7, 4.8e6}, {"wgs84ll", "zq09ll", 116.4, 39.9}, {"bd09ll", "gcj02ll", 116.4, 39.9},
        {"wgs84ll", "gcj02ll", nan, 39.9},  {"gcj02ll", "zq09mc", 116.4, nan},   {"x", "gcj02ll", 1, 1},
        {"gcj02ll", "", 1, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.from) + " -> " + k.to);
        double x = -7, y = -8;
        EXPECT_EQ(coordtrans(k.from, k.to, k.x, k.y, x, y), 0);
        EXPECT_EQ(x, -7);
        EXPECT_EQ(y, -8);
    }
    double x = -7, y = -8;
    EXPECT_EQ(coordtrans(nullptr, "gcj02ll", 1, 1, x, y), 0);
    EXPECT_EQ(x, -7);
}

TEST(CoordTrans, FullNamesAnswerAsNamesReadByTheirParts) {
    // The six full names are looked up in a table; any other name is read by
    // its beginning and its last two characters. Each full name has a
    // spelling with the same parts that is not a full name: every pair must
    // answer the same both ways (only a name paired with itself copies).
    const char* full[] = {"wgs84ll", "wgs84mc", "gcj02ll", "gcj02mc", "zq09ll", "zq09mc"};
    const char* parts[] = {"wgs84_ll", "wgs84_mc", "gcj_ll", "gcj_mc", "zq09_ll", "zq09_mc"};
    const _VDPoint at[] = {{116.397, 39.909},    {1.2957e7, 4.8245e6}, {116.397, 39.909},
                           {1.2957e7, 4.8245e6}, {116.397, 39.909},    {1.2957e7, 4.8245e6}};
    // The full names also in the caller's own buffers (literals may be
    // recognised by their address, buffers only by their text), alone and
    // paired with a literal.
    char copies[6][8];
    for (int i = 0; i < 6; ++i) std::strcpy(copies[i], full[i]);
    for (int f = 0; f < 6; ++f) {
        for (int t = 0; t < 6; ++t) {
            SCOPED_TRACE(std::string(full[f]) + " -> " + full[t]);
            double x1 = -7, y1 = -8, x2 = -7, y2 = -8;
            int a = coordtrans(full[f], full[t], at[f].x, at[f].y, x1, y1);
            const char* mixed[][2] = {{copies[f], copies[t]}, {copies[f], full[t]}, {full[f], copies[t]}};
            for (const auto& names : mixed) {
                double x3 = -7, y3 = -8;
                EXPECT_EQ(coordtrans(names[0], names[1], at[f].x, at[f].y, x3, y3), a);
                EXPECT_TRUE(SameBits(x1, x3) && SameBits(y1, y3)) << x1 << " " << x3;
            }
            int b = coordtrans(parts[f], parts[t], at[f].x, at[f].y, x2, y2);
            if (f == t) {
                EXPECT_EQ(a, 1);
                EXPECT_TRUE(SameBits(x1, at[f].x) && SameBits(y1, at[f].y));
                EXPECT_EQ(b, 1) << "equal names copy";
                continue;
            }
            EXPECT_EQ(a, b);
            EXPECT_TRUE(SameBits(x1, x2) && SameBits(y1, y2)) << x1 << " " << x2;
        }
    }
    // Near misses of the full names are read by their parts.
    struct {
        const char* from;
        const char* to;
        int want;
    } near[] = {
        {"gcj02ll", "zq09mcx", 0}, {"gcj02ll", "zq09m", 0}, {"gcj02l", "zq09mc", 1}, {"gcj02llx", "zq09mc", 1},
        {"gcj0", "zq09mc", 1},     {"wgs8", "gcj02ll", 0},  {"zq09", "zq09mc", 1},   {"zq09mcmc", "zq09ll", 1},
        {"gcj02ll", "abmc", 1},    {"bd09ll", "bd09ll", 1}, {"g", "g", 0},           {"", "", 0},
    };
    for (const auto& k : near) {
        SCOPED_TRACE(std::string(k.from) + " -> " + k.to);
        double x = -7, y = -8;
        EXPECT_EQ(coordtrans(k.from, k.to, 116.397, 39.909, x, y), k.want);
        if (!k.want) {
            EXPECT_TRUE(x == -7 && y == -8);
        }
    }
    // A long name (past the short scan) is read whole.
    std::string longMc = "zq09" + std::string(40, '_') + "mc";
    double x = 0, y = 0, wx = 0, wy = 0;
    ASSERT_EQ(coordtrans("gcj02ll", longMc.c_str(), 116.397, 39.909, x, y), 1);
    ASSERT_EQ(coordtrans("gcj02ll", "zq09mc", 116.397, 39.909, wx, wy), 1);
    EXPECT_TRUE(SameBits(x, wx) && SameBits(y, wy));
}

TEST(CoordTrans, OutsideTheNationalBoxGcjIsWgs) {
    // Monaco.
    double x = 0, y = 0;
    ASSERT_EQ(coordtrans("wgs84ll", "gcj02ll", 7.4246, 43.7384, x, y), 1);
    EXPECT_EQ(x, 7.4246);
    EXPECT_EQ(y, 43.7384);
}

TEST(CoordTrans, NameCheck) {
    EXPECT_EQ(valid("gcj02ll"), 1);
    EXPECT_EQ(valid("zq09mc"), 1);
    EXPECT_EQ(valid("wgs84ll"), 1);
    EXPECT_EQ(valid("bd09ll"), 0);
    EXPECT_EQ(valid("gcj02xy"), 0);
    EXPECT_EQ(valid("l"), 0);
    EXPECT_EQ(valid(nullptr), 0);
}

TEST(PositionHelpers, ValidityAndMercatorForms) {
    struct {
        double x, y;
        int valid;
    } cases[] = {{0, 0, 0},           {1e-6, 0, 1},     {-1e-6, 0, 1},  {0, 1e-6, 1},
                 {9e-7, -9e-7, 0},    {0, -1e-6, 1},    {116.4, 39.9, 1}, {std::nan(""), 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(IsPointValid(_NE_Pos_t{c.x, c.y}), c.valid) << c.x << "," << c.y;

    _NE_Pos_t mc{116.4, 39.9}, mc100{116.4, 39.9};
    ASSERT_EQ(CoordSysChange_LL2MCEx(mc), 1);
    ASSERT_EQ(CoordSysChange_LL2MC100Ex(mc100), 1);
    EXPECT_EQ(mc100.x, mc.x * 100.0);
    EXPECT_EQ(mc100.y, mc.y * 100.0);
    double x, y;
    coordtrans("gcj02ll", "zq09mc", 116.4, 39.9, x, y);
    EXPECT_EQ(mc.x, x);
    _NE_Pos_Ex_t mcInts{12957000, 4824500};
    _NE_Pos_t back{}, want{};
    ASSERT_EQ(CoordSysChange_MC2LL(mcInts, back), 1);
    ASSERT_EQ(coordtrans("zq09mc", "gcj02ll", 12957000.0, 4824500.0, want.x, want.y), 1);
    EXPECT_TRUE(SameBits(back.x, want.x) && SameBits(back.y, want.y));
    _NE_Pos_Ex_t ints{};
    CoordSysChange_LL2MC(_NE_Pos_t{116.4, 39.9}, ints);
    EXPECT_EQ(ints.x, static_cast<int>(x));
    _NE_Pos_t bad{std::nan(""), 1.0};
    EXPECT_EQ(CoordSysChange_LL2MC100Ex(bad), 0);
    EXPECT_EQ(bad.y, 1.0);
}

TEST(SharedRecords, PlainValueInitialisedAndWideTextsCutWhole) {
    _NE_RouteNode_t node{};
    EXPECT_EQ(node.pos.x, 0.0);
    EXPECT_EQ(node.name[0], 0);
    static_assert(std::is_trivially_copyable<_Match_Result_t>::value, "copied whole");
    static_assert(sizeof(_NE_RouteData_ModeData_t::data) == sizeof(void*), "pointer-wide data");
    static_assert(sizeof(_NE_Net_StatisticsTable_t) == 4 + 32 * 160, "count and 32 entries");

    // A surrogate pair that would straddle the end is dropped whole.
    const unsigned short text[] = {'a', 'b', 0xD83D, 0xDE00, 'c', 0};
    unsigned short out[4];
    NE_CopyWideText(out, 4, text);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 'b');
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    unsigned short five[5];
    NE_CopyWideText(five, 5, text);
    EXPECT_EQ(five[2], 0xD83D);
    EXPECT_EQ(five[3], 0xDE00);
    EXPECT_EQ(five[4], 0);
    unsigned short road[64];
    NE_CopyWideText(road, 64, nullptr);
    EXPECT_EQ(road[0], 0);
}

TEST(SharedRecords, CopyAndClearReachEveryByte) {
    // Sizes below, at and past the 16-byte block, with and without a tail.
    struct Odd {
        unsigned char b[16 * 25 + 7];
    };
    struct Exact {
        unsigned char b[16 * 3];
    };
    struct Small {
        unsigned char b[5];
    };
    auto check = [](auto from) {
        using T = decltype(from);
        for (size_t i = 0; i < sizeof from.b; ++i) from.b[i] = static_cast<unsigned char>(i * 7 + 1);
        T to;
        std::memset(&to, 0xEE, sizeof to);
        NE_CopyRecord(to, from);
        EXPECT_EQ(std::memcmp(&to, &from, sizeof to), 0) << sizeof(T);
        NE_ClearRecord(to);
        const T zero{};
        EXPECT_EQ(std::memcmp(&to, &zero, sizeof to), 0) << sizeof(T);
    };
    check(Odd{});
    check(Exact{});
    check(Small{});

    // A whole match result, as the guidance keeps it.
    _Match_Result_t m{};
    m.status = 4;
    m.pos.routeDistance = 1234;
    m.pos.roadName[63] = 'z';
    m.yawByHmm = 9;
    _Match_Result_t kept;
    NE_CopyRecord(kept, m);
    EXPECT_EQ(std::memcmp(&kept, &m, sizeof m), 0);
}

TEST(CoordTrans, ZeroTestsAndIntegerMercatorForms) {
    const struct {
        double x;
        int zero;
    } zeros[] = {{0.0, 1}, {9e-7, 1}, {-9e-7, 1}, {1e-6, 0}, {-1e-6, 0}, {std::nan(""), 0}};
    for (const auto& z : zeros) {
        EXPECT_EQ(IsZero(z.x), z.zero) << z.x;
        EXPECT_EQ(IsNotZero(z.x), 1 - z.zero) << z.x;
    }
    EXPECT_EQ(IsPointValid(_NE_Pos_t{0.0, 5e-7}), 0);

    // Truncated toward zero, also for the times-100 form.
    const _NE_Pos_t gcj{116.4, 39.9};
    double x, y;
    ASSERT_EQ(coordtrans("gcj02ll", "zq09mc", gcj.x, gcj.y, x, y), 1);
    _NE_Pos_Ex_t mc{}, mc100{};
    CoordSysChange_LL2MC(gcj, mc);
    CoordSysChange_LL2MC100(gcj, mc100);
    EXPECT_EQ(mc.x, static_cast<int>(x));
    EXPECT_EQ(mc.y, static_cast<int>(y));
    EXPECT_EQ(mc100.x, static_cast<int>(x * 100.0));
    EXPECT_EQ(mc100.y, static_cast<int>(y * 100.0));
    const _NE_Pos_t west{-0.3, -0.3};
    _NE_Pos_Ex_t neg{};
    ASSERT_EQ(coordtrans("gcj02ll", "zq09mc", west.x, west.y, x, y), 1);
    CoordSysChange_LL2MC(west, neg);
    EXPECT_EQ(neg.x, static_cast<int>(x));
    EXPECT_LT(neg.x, 0);

    // Back to degrees from the integers.
    _NE_Pos_t back{};
    ASSERT_EQ(CoordSysChange_MC2LL(mc, back), 1);
    double bx, by;
    ASSERT_EQ(coordtrans("zq09mc", "gcj02ll", mc.x, mc.y, bx, by), 1);
    EXPECT_TRUE(SameBits(back.x, bx) && SameBits(back.y, by));
    EXPECT_NEAR(back.x, gcj.x, 1e-4);

    // A failed conversion, or one too large for an int, leaves the output.
    _NE_Pos_Ex_t kept{7, 8};
    CoordSysChange_LL2MC(_NE_Pos_t{std::nan(""), 1.0}, kept);
    CoordSysChange_LL2MC100(_NE_Pos_t{1e10, 0.0}, kept);
    EXPECT_EQ(kept.x, 7);
    EXPECT_EQ(kept.y, 8);
}
