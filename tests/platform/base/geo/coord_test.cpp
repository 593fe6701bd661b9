#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vi/vos/VCoord.h"

namespace {

using namespace _tavmo_vi;

const double kR = 6378137.0;
const double kPi = 3.14159265358979323846;

TEST(VCoord, RoundTripThroughAllSystemsHoldsOverTheNationalBox) {
    int points = 0;
    for (double lon = 73.0; lon <= 135.0; lon += 1.75) {
        for (double lat = 3.0; lat <= 53.5; lat += 1.25) {
            const _VDPoint wgs{lon, lat};
            _VDPoint gcj, zq, zqBack, gcjBack;
            ASSERT_EQ(0, wgsll_to_gcjll(wgs, &gcj)) << lon << "," << lat;
            // The national offset is a few hundred metres at most.
            EXPECT_LT(std::hypot(gcj.x - lon, gcj.y - lat), 0.02);
            EXPECT_GT(std::hypot(gcj.x - lon, gcj.y - lat), 1e-5);
            ASSERT_EQ(0, gcjll_to_zqll(gcj, &zq));
            const _VDPoint mc = ll2mc(zq);
            zqBack = mc2ll(mc);
            ASSERT_EQ(0, zqll_to_gcjll(zqBack, &gcjBack));
            EXPECT_NEAR(zq.x, zqBack.x, 1e-6);
            EXPECT_NEAR(zq.y, zqBack.y, 1e-6);
            EXPECT_NEAR(gcj.x, gcjBack.x, 1e-6) << lon << "," << lat;
            EXPECT_NEAR(gcj.y, gcjBack.y, 1e-6) << lon << "," << lat;
            _VDPoint direct;
            ASSERT_EQ(0, wgsll_to_zqll(wgs, &direct));
            EXPECT_NEAR(zq.x, direct.x, 1e-12);
            EXPECT_NEAR(zq.y, direct.y, 1e-12);
            ++points;
        }
    }
    EXPECT_GT(points, 1000);
}

TEST(VCoord, PointsOutsideTheNationalBoxAreReportedNotConverted) {
    const _VDPoint outside[] = {{2.35, 48.85}, {-74.0, 40.7}, {140.0, 35.0}, {100.0, 60.0}, {100.0, 0.5}};
    for (const _VDPoint& p : outside) {
        _VDPoint out{0, 0};
        EXPECT_NE(0, wgsll_to_gcjll(p, &out)) << p.x << "," << p.y;
        EXPECT_EQ(p.x, out.x);
        EXPECT_EQ(p.y, out.y);
        EXPECT_FALSE(IsInNationalBox(p.x, p.y));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    _VDPoint out;
    EXPECT_NE(0, wgsll_to_gcjll(_VDPoint{nan, 30}, &out));
    EXPECT_NE(0, zqll_to_gcjll(_VDPoint{116, nan}, &out));
    EXPECT_NE(0, gcjll_to_zqll(_VDPoint{nan, nan}, &out));
    EXPECT_NE(0, wgsll_to_gcjll(_VDPoint{116, 40}, nullptr));
}

TEST(VCoord, MercatorIsTheClosedFormSphericalProjection) {
    const _VDPoint cases[] = {{116.404, 39.915}, {0, 0}, {180, 0}, {-73.5, -33.25}, {121.47, 31.23}};
    for (const _VDPoint& ll : cases) {
        const _VDPoint mc = ll2mc(ll);
        const double phi = ll.y * kPi / 180.0;
        EXPECT_NEAR(kR * ll.x * kPi / 180.0, mc.x, 1e-6);
        EXPECT_NEAR(kR * std::atanh(std::sin(phi)), mc.y, 1e-6);
    }
    EXPECT_NEAR(20037508.342789244, ll2mc(_VDPoint{180, 0}).x, 1e-6);
    // Latitude is clamped so the projection stays finite.
    EXPECT_TRUE(std::isfinite(ll2mc(_VDPoint{0, 90}).y));
    EXPECT_NEAR(ll2mc(_VDPoint{0, 89}).y, ll2mc(_VDPoint{0, 90}).y, 1e-6);
}

TEST(VCoord, MapOffsetIsSmallSmoothAndInvertible) {
    _VDPoint a, b;
    gcjll_to_zqll(_VDPoint{116.0, 40.0}, &a);
    gcjll_to_zqll(_VDPoint{116.001, 40.001}, &b);
    const double da = std::hypot(a.x - 116.0, a.y - 40.0);
    EXPECT_GT(da, 0.005);
    EXPECT_LT(da, 0.01);
    // Neighbouring points move almost alike.
    EXPECT_NEAR(a.x - 116.0, b.x - 116.001, 1e-7);
    EXPECT_NEAR(a.y - 40.0, b.y - 40.001, 1e-7);
    _VDPoint back;
    EXPECT_EQ(0, zqll_to_gcjll(a, &back));
    EXPECT_NEAR(116.0, back.x, 1e-12);
    EXPECT_NEAR(40.0, back.y, 1e-12);
}

}  // namespace
