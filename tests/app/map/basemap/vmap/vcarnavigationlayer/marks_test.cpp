// The marks around the car on the 512 x 512 view at level 18 (one world
// unit per pixel, centre pixel (256, 256)): the ambulance gliding along the
// current route (test clock frozen), the forecast car standing in for the
// car, and the precision halo.
#include <string>

#include "car_fixture.h"

using namespace carnavitest;
using namespace _tavmo_framework;
using _tavmo_vi::CVTestClock;

namespace {

constexpr Rgba kAmbulanceRed{230, 20, 20, 255}, kForecastBlue{20, 20, 230, 255}, kHaloWhite{240, 240, 240, 255};
constexpr Rgba kCarGreen{0, 200, 0, 255};
constexpr int kAmbulanceStyle = 905;

class CarMarks : public CarFrame {
protected:
    void SetUp() override {
        CarFrame::SetUp();
        if (HasFatalFailure()) return;
        CVTestClock::Reset();
        CVTestClock::Freeze();
        layer->SetRenderers(C()->GetTextRenderer(), C()->GetTextureRenderer());
        styles.Add(393, 40, 40, kCarGreen);
        styles.Add(kAmbulanceStyle, 20, 10, kAmbulanceRed);
        styles.Add(401, 40, 20, kForecastBlue);
        styles.Add(1036, 8, 8, kHaloWhite);
    }
    void TearDown() override {
        CVTestClock::Reset();
        CarFrame::TearDown();
    }
    // Route version 2 along +x through the centre, x = 999800 ... 1000200,
    // with extra keys (the ambulance or the forecast car).
    int LoadMarks(const std::string& extra) {
        return Load("{\"version\":2,\"count\":1,\"current_route_index\":0,"
                    "\"shape_0\":[99980000,50000000,0,100000000,50000000,0,100020000,50000000,0],"
                    "\"index_0\":[0,1,2],\"style_0\":[0,2,5],\"node_0\":[1,2,3,4]" +
                    extra + "}");
    }
    // An ambulance at x (world units) on the route, reported age ms ago.
    std::string AmbulanceAt(int x, long long age, int s = 0, int e = 2, double speed = 10.0) {
        const long long ms = V_GetTimeMilliSecsLL() - age;
        return ",\"ambulance\":{\"ms\":" + std::to_string(ms) + ",\"style\":" + std::to_string(kAmbulanceStyle) +
               ",\"x\":" + std::to_string(100LL * x) + ",\"y\":50000000,\"z\":0,\"s\":" + std::to_string(s) +
               ",\"e\":" + std::to_string(e) + ",\"speed\":" + std::to_string(speed) + "}";
    }
    static bool Is(const Pixels& p, int x, int y, Rgba c) { return Pixels::Near(p.At(x, y), c, 30); }
};

TEST_F(CarMarks, TheAmbulanceMovesOnByItsSpeedSinceTheReport) {
    // Projected at 100 units along the route; 10 units a second for 2 s.
    ASSERT_EQ(1, LoadMarks(AmbulanceAt(999900, 2000)));
    EXPECT_NEAR(100.0, layer->Ambulance().distance, 0.5);
    const Pixels p = Frame(Status(1));
    // At x = 999920 (pixel 176), turned by -90: 10 wide across x, 20 along y.
    EXPECT_TRUE(Is(p, 176, 256, kAmbulanceRed));
    EXPECT_TRUE(Is(p, 176, 256 - 8, kAmbulanceRed));
    EXPECT_TRUE(Is(p, 176, 256 + 8, kAmbulanceRed));
    EXPECT_FALSE(Is(p, 176 - 8, 256, kAmbulanceRed));
    EXPECT_FALSE(Is(p, 176 + 8, 256, kAmbulanceRed));
    EXPECT_FALSE(Is(p, 156, 256, kAmbulanceRed));  // the projected point itself
    // Two seconds on it stands 20 units further.
    CVTestClock::Advance(2000);
    const Pixels later = Frame(Status(1));
    EXPECT_TRUE(Is(later, 196, 256, kAmbulanceRed));
    EXPECT_FALSE(Is(later, 176, 256, kAmbulanceRed));
    // Past the last vertex (400 units) it is gone.
    CVTestClock::Advance(30000);
    CMapStatus s = Status(1);
    EXPECT_EQ(0, layer->DrawAmbulance(s));
}

TEST_F(CarMarks, AnAmbulanceWithoutTimeRangeOrBundleIsNotDrawn) {
    struct Case {
        const char* name;
        std::string keys;
        int parsed;
    } const cases[] = {
        {"ms 0", ",\"ambulance\":{\"ms\":0,\"style\":905,\"x\":99990000,\"y\":50000000,\"s\":0,\"e\":2,\"speed\":1}", 1},
        {"s above e", AmbulanceAt(999900, 0, 2, 1), 1},
        {"no ambulance", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A placed ambulance first: each reply replaces it.
        ASSERT_EQ(1, LoadMarks(AmbulanceAt(999900, 0)));
        ASSERT_GE(layer->Ambulance().distance, 0.0);
        ASSERT_EQ(1, LoadMarks(c.keys));
        EXPECT_LT(layer->Ambulance().distance, 0.0);
        CVBundle reply;
        ASSERT_TRUE(reply.InitWithString(CVString(("{\"v\":1" + c.keys + "}").c_str())));
        CMapStatus s = Status(1);
        EXPECT_EQ(c.parsed, layer->ParseAmbulanceData(s, reply));
        EXPECT_EQ(0, layer->DrawAmbulance(s));
        const Pixels p = Frame(Status(1));
        EXPECT_EQ(0, p.RowCount(256, kAmbulanceRed));
    }
}

TEST_F(CarMarks, HeadingsFollowTheSegmentDirection) {
    struct Case {
        float dx, dy, heading;
    } const cases[] = {{1, 0, 0}, {0, 1, 90}, {0, -1, -90}, {0, 0, 0}, {-1, 0, 180}, {1, 1, 45}, {-1, -1, -135}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        EXPECT_NEAR(c.heading, CZCarNavigationLayer::AmbulanceHeading(c.dx, c.dy), 0.5f);
    }
}

TEST_F(CarMarks, TheForecastCarStandsInForTheCar) {
    ASSERT_EQ(1, LoadMarks(""));
    const Pixels car = Frame(Status(1));
    ASSERT_TRUE(Is(car, 256, 256, kCarGreen));
    // At (1000100, 500000), 40 x 20 turned by -90: 20 across x, 40 along y.
    ASSERT_EQ(1, LoadMarks(",\"fore_car\":{\"x\":100010000,\"y\":50000000,\"z\":0,\"dir\":90}"));
    EXPECT_EQ(1, layer->ForecastCarValid());
    const Pixels p = Frame(Status(1));
    EXPECT_FALSE(Is(p, 256, 256, kCarGreen));
    EXPECT_EQ(0, p.RowCount(256, kCarGreen));
    EXPECT_TRUE(Is(p, 356, 256, kForecastBlue));
    EXPECT_TRUE(Is(p, 356, 256 + 16, kForecastBlue));
    EXPECT_FALSE(Is(p, 356 + 16, 256, kForecastBlue));
    // The next reply without it brings the car back.
    ASSERT_EQ(1, LoadMarks(""));
    EXPECT_EQ(0, layer->ForecastCarValid());
    EXPECT_TRUE(Is(Frame(Status(1)), 256, 256, kCarGreen));
}

TEST_F(CarMarks, TheHaloRadiusIsBoundedByTheScreenAndTheLowerLimit) {
    ASSERT_EQ(1, LoadMarks(""));
    struct Case {
        double precision;
        int lowerPx;
        float radius;  // 0: no halo
    } const cases[] = {{0.0, 12, 0.0f}, {100000.0, 12, 0.3f * 512}, {1.0, 30, 30.0f}, {60.0, 12, 60.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.precision);
        CVBundle b;
        b.SetDouble(CVString("car_prec"), c.precision);
        b.SetInt(CVString("car_prec_lb"), c.lowerPx);
        CMapStatus at = C()->GetMapStatus(0);
        layer->SetNaviCarPos(at, 0, 0, b);
        CMapStatus s = Status(1);
        if (c.radius == 0.0f) {
            EXPECT_EQ(0, layer->DrawPrecisionHalo(s));
            const Pixels p = Frame(Status(1));
            EXPECT_EQ(0, p.RowCount(256, kHaloWhite));
            continue;
        }
        const Pixels p = Frame(Status(1));
        EXPECT_NEAR(c.radius, layer->LastHaloRadius(), 0.01f);
        const int r = static_cast<int>(c.radius);
        EXPECT_TRUE(Is(p, 256 + r - 3, 256, kHaloWhite));
        EXPECT_FALSE(Is(p, 256 + r + 3, 256, kHaloWhite));
        EXPECT_TRUE(Is(p, 256, 256 - r + 3, kHaloWhite));
    }
}

TEST_F(CarMarks, TheTimeOverlayWritesTheLocalTimeToTheMillisecond) {
    const CVString text = CZCarNavigationLayer::GetTimeString();
    std::string t;
    for (int i = 0; i < text.GetLength(); ++i) t += static_cast<char>(text.GetAt(i));
    ASSERT_EQ(23u, t.size()) << t;
    for (size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : i == 19 ? '.' : '0';
        if (want == '0')
            EXPECT_TRUE(t[i] >= '0' && t[i] <= '9') << t;
        else
            EXPECT_EQ(want, t[i]) << t;
    }
    // Each line's texture is added to the image group and given back.
    CMapStatus s = Status(1);
    layer->DrawTime(s);
    EXPECT_EQ(nullptr, layer->GetImageFromGroup(CVString("REQ: ")));
}

}  // namespace
