// The car-navigation number helpers: the fast arctangent against atan2, the
// checked conversions of reply numbers at and beyond their ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "app/map/basemap/navi/NaviFastMath.h"

using namespace _tavmo_framework;

TEST(NaviFastMath, FastAtan2StaysWithinFiveThousandthsOfARadianAllRound) {
    for (int deg = -179; deg <= 180; ++deg) {
        const double a = deg * M_PI / 180.0;
        for (double r : {0.001, 1.0, 3e6}) {
            const float y = static_cast<float>(r * std::sin(a)), x = static_cast<float>(r * std::cos(a));
            EXPECT_NEAR(std::atan2(y, x), NaviFastMath::FastAtan2(y, x), 0.005) << deg << " " << r;
        }
    }
    EXPECT_EQ(0.0f, NaviFastMath::FastAtan2(0.0f, 0.0f));
    EXPECT_EQ(0.0f, NaviFastMath::FastAtan2(std::numeric_limits<float>::quiet_NaN(), 1.0f));
}

TEST(NaviFastMath, ConversionsRefuseWhatDoesNotFit) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double v;
        bool ok;
        int out;
    } ints[] = {{12345.9, true, 12345},        {-12345.9, true, -12345},   {2147483647.9, true, 2147483647},
                {-2147483648.9, true, INT32_MIN}, {2147483648.0, false, 7}, {-2147483649.0, false, 7},
                {1e300, false, 7},             {inf, false, 7},            {nan, false, 7}};
    for (const auto& r : ints) {
        int out = 7;
        EXPECT_EQ(r.ok, NaviFastMath::ToInt32(r.v, out)) << r.v;
        EXPECT_EQ(r.out, out) << r.v;
    }
    const struct {
        double v;
        uint64_t uid;
    } uids[] = {{0.0, 0},
                {42.7, 42},
                {9223372036854775808.0, uint64_t{1} << 63},
                {18446744073709549568.0, 18446744073709549568ull},
                {18446744073709551616.0, 0},
                {-1.0, 0},
                {nan, 0},
                {inf, 0}};
    for (const auto& r : uids) EXPECT_EQ(r.uid, NaviFastMath::ToUid(r.v)) << r.v;
    const struct {
        double v, rounded;
    } rounds[] = {{2.5, 3.0}, {-2.5, -3.0}, {2.49, 2.0}, {-0.5, -1.0}, {0.0, 0.0}};
    for (const auto& r : rounds) EXPECT_EQ(r.rounded, NaviFastMath::RoundHalfAway(r.v)) << r.v;
}
