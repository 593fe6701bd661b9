#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "vi/vos/VTime.h"
#include "support/walkengine/engine_fixture.h"

namespace walk_navi {
namespace {

using _tavmo_vi::CVTestClock;

constexpr double kUnit = 0.00001;  // one planar unit in degrees

_NE_GPS_Pos_t FixAt(double x, double y = 39.9) {
    _NE_GPS_Pos_t f{};
    f.pos = {x, y};
    f.speed = 1.2f;
    f.course = 90.0f;
    f.accuracy = 5.0f;
    return f;
}

class GeoLocationTest : public EngineTest {
protected:
    void SetUp() override {
        CVTestClock::Freeze();
        EngineTest::SetUp();
        // The thread takes the mode's wake-up before a test feeds a fix (a
        // wake-up taken later would fetch that fix twice).
        unsigned before = Geo().WakeCount();
        Geo().SetLocateMode(NE_LocateMode_RealGPS);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Geo().WakeCount() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(Geo().WakeCount(), before) << "the mode did not wake the thread";
    }
    void TearDown() override {
        EngineTest::TearDown();
        CVTestClock::Reset();
    }
    CGeoLocationControl& Geo() { return m_peer->Engine()->GeoLocation(); }

    // Runs step, waits until the thread has fetched once more (and posted
    // what it posts), then until the engine has taken it.
    template <class F>
    void Step(F step) {
        unsigned before = Geo().FetchCount();
        step();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Geo().FetchCount() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(Geo().FetchCount(), before) << "no fetch";
        Drain();
    }
    void Feed(const _NE_GPS_Pos_t& fix) {
        Step([&] { ASSERT_EQ(Geo().TriggerGPSPosChange(fix), 1); });
    }
    void Tick(long long ms) {
        Step([&] { CVTestClock::Advance(ms); });
    }
    // Commands the geo-location thread posted (markers left out).
    std::vector<_Navi_Message_t> Posted() {
        std::vector<_Navi_Message_t> out;
        for (const _Navi_Message_t& m : m_peer->Taken())
            if (m.kind == NC_Kind_LocationResult || m.kind == NC_Kind_GPSStateChange) out.push_back(m);
        return out;
    }
    std::vector<_Navi_Message_t> PostedSince(size_t from) {
        std::vector<_Navi_Message_t> all = Posted();
        return std::vector<_Navi_Message_t>(all.begin() + static_cast<long>(from), all.end());
    }
};

TEST_F(GeoLocationTest, FirstFixThenLossThenRegain) {
    Feed(FixAt(116.4));
    std::vector<_Navi_Message_t> posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, 9);
    EXPECT_EQ(posted[0].payload.gpsState.gpsState, 1);
    EXPECT_EQ(posted[0].payload.gpsState.dataReceived, 1);
    EXPECT_EQ(posted[1].kind, 7);
    EXPECT_DOUBLE_EQ(posted[1].payload.location.fix.pos.x, 116.4);
    EXPECT_EQ(posted[1].payload.location.fixState, 1);
    EXPECT_EQ(posted[1].payload.location.changeFlags & 5u, 5u);
    EXPECT_EQ(Geo().GetGPSState(), 1);

    // Ten seconds without a fix.
    Tick(10000);
    posted = PostedSince(2);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].kind, 9);
    EXPECT_EQ(posted[0].payload.gpsState.gpsState, 3);
    EXPECT_EQ(posted[1].kind, 7);
    EXPECT_EQ(posted[1].payload.location.fixState, 0);
    EXPECT_EQ(posted[1].payload.location.changeFlags & 1u, 1u);
    EXPECT_DOUBLE_EQ(posted[1].payload.location.fix.pos.x, 116.4) << "the last good position";

    Feed(FixAt(116.401));
    posted = PostedSince(4);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].payload.gpsState.gpsState, 2);
    EXPECT_DOUBLE_EQ(posted[1].payload.location.fix.pos.x, 116.401);
}

TEST_F(GeoLocationTest, StandingStillIsPostedAtTheOldPlaceThenNotAtAll) {
    Feed(FixAt(116.4));
    // 0.3 units 500 ms later: not moved, posted with the previous position.
    CVTestClock::Advance(500);
    Feed(FixAt(116.4 + 0.3 * kUnit));
    // The thread may fetch once more between the two fixes (a repeat of the
    // first, no change flags); it counts towards the repeat limit.
    std::vector<_Navi_Message_t> posted;
    int earlyRepeats = 0;
    for (const _Navi_Message_t& m : PostedSince(2)) {
        if (m.kind == NC_Kind_LocationResult && m.payload.location.changeFlags == 0) {
            ++earlyRepeats;
            EXPECT_DOUBLE_EQ(m.payload.location.fix.pos.x, 116.4);
        } else {
            posted.push_back(m);
        }
    }
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_DOUBLE_EQ(posted[0].payload.location.fix.pos.x, 116.4);

    // Interval fetches of the same fix go on until the repeat counter passes 7.
    size_t seen = Posted().size();
    int posts = 0;
    for (int i = 0; i < 8; ++i) {
        Tick(1000);
        size_t now = Posted().size();
        posts += static_cast<int>(now - seen);
        seen = now;
    }
    EXPECT_EQ(posts + earlyRepeats, 6) << "repeats 2 to 7 posted, 8 and 9 not";

    // 0.4 units but 1.6 s after the stored result: the position is replaced.
    CVTestClock::Advance(600);
    Feed(FixAt(116.4 + 0.4 * kUnit));
    posted = Posted();
    ASSERT_GT(posted.size(), seen);
    EXPECT_DOUBLE_EQ(posted.back().payload.location.fix.pos.x, 116.4 + 0.4 * kUnit);
}

TEST_F(GeoLocationTest, ASmallStepCountsAsMovedOnlyAfterOneAndAHalfSeconds) {
    const struct {
        long long after;
        double step;  // units
        bool replaces;
    } cases[] = {{1000, 0.4, false}, {1600, 0.4, true}, {200, 0.6, true}};
    double x = 116.4;
    Feed(FixAt(x));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        // A full interval brings its own fetch first; let it finish.
        if (c.after >= 1000)
            Tick(c.after);
        else
            CVTestClock::Advance(c.after);
        Feed(FixAt(x + c.step * kUnit));
        const double posted = Posted().back().payload.location.fix.pos.x;
        if (c.replaces) {
            x += c.step * kUnit;
            EXPECT_DOUBLE_EQ(posted, x);
        } else {
            EXPECT_DOUBLE_EQ(posted, x) << "still the stored position";
        }
    }
}

TEST_F(GeoLocationTest, BadFixesPostNothingAndKeepTheLastResult) {
    Feed(FixAt(116.4));
    size_t seen = Posted().size();
    Feed(FixAt(0.0, 0.0));
    Feed(FixAt(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(Posted().size(), seen);
    _NE_GPS_Pos_t pos{};
    Geo().GetVehiclePos(pos);
    EXPECT_DOUBLE_EQ(pos.pos.x, 116.4);
}

TEST_F(GeoLocationTest, LocateModeOtherThanRealGPSFetchesNothing) {
    Geo().SetLocateMode(static_cast<_NE_Locate_Mode_Enum>(2));
    Step([&] {
        Geo().TriggerGPSPosChange(FixAt(116.4));
        Geo().StartGeoLocation();
    });
    EXPECT_TRUE(Posted().empty());
    _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
    Geo().GetLocateMode(mode);
    EXPECT_EQ(mode, 2);
}

TEST_F(GeoLocationTest, VehiclePositionIsSetOnlyWhileLost) {
    EXPECT_EQ(Geo().IsCanSetVehiclePos(), 1);
    EXPECT_EQ(Geo().SetVehiclePos({116.3, 39.8}), 1);
    Drain();
    std::vector<_Navi_Message_t> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_DOUBLE_EQ(posted[0].payload.location.fix.pos.x, 116.3);

    Feed(FixAt(116.4));
    size_t seen = Posted().size();
    EXPECT_EQ(Geo().IsCanSetVehiclePos(), 0);
    EXPECT_EQ(Geo().SetVehiclePos({116.3, 39.8}), 1);
    Drain();
    EXPECT_EQ(Posted().size(), seen);
}

TEST_F(GeoLocationTest, TwoFeedingThreadsWhileTheThreadPosts) {
    auto feed = [&](double base) {
        for (int i = 0; i < 200; ++i) {
            Geo().TriggerGPSPosChange(FixAt(base + i * kUnit));
            Geo().TriggerGPSStarChange(_NE_GPS_Star_t{});
            if (i % 50 == 0) Geo().SetGPSStateInit();
        }
    };
    // The thread's fetch may come after both feeders have ended: wait for it.
    Step([&] {
        std::thread a(feed, 116.0);
        std::thread b(feed, 117.0);
        a.join();
        b.join();
    });
    EXPECT_FALSE(Posted().empty());
}

TEST(GeoLocationDisabled, FixesAreRefusedBeforeGeoLocationIsEnabled) {
    CGLConfig config;
    CGeoLocationControl geo;
    ASSERT_EQ(geo.Init(nullptr, &config, 0), 1);
    EXPECT_EQ(geo.TriggerGPSPosChange(FixAt(116.4)), 2);
    EXPECT_EQ(geo.TriggerGPSStarChange(_NE_GPS_Star_t{}), 2);
    _NE_GPS_Pos_t pos{};
    geo.GetVehiclePos(pos);
    EXPECT_EQ(pos.pos.x, 0.0) << "nothing stored";
}

TEST(GeoLocationSource, LossAndChangeFlagsOfFetchedResults) {
    CVTestClock::Freeze();
    CGLConfig config;
    CGeoLocation geo;
    geo.Init(&config);
    _NE_GPS_Result_t r{};
    EXPECT_EQ(geo.FetchLocationResult(r), 2) << "no position yet";
    _NE_GPS_Pos_t fix = FixAt(116.4);
    fix.speed = -3.0f;
    geo.TriggerGPSPosChange(fix);
    ASSERT_EQ(geo.FetchLocationResult(r), 1);
    EXPECT_EQ(r.fixState, 1);
    EXPECT_EQ(r.changeFlags, 5u);
    EXPECT_EQ(r.fix.speed, 0.0f);
    ASSERT_EQ(geo.FetchLocationResult(r), 1);
    EXPECT_EQ(r.changeFlags, 0u) << "the same fix again";
    CVTestClock::Advance(9999);
    ASSERT_EQ(geo.FetchLocationResult(r), 1);
    EXPECT_EQ(r.fixState, 1);
    CVTestClock::Advance(1);
    ASSERT_EQ(geo.FetchLocationResult(r), 1);
    EXPECT_EQ(r.fixState, 0);
    EXPECT_EQ(r.changeFlags, 1u);
    geo.SetLocateMode(NE_LocateMode_Off);
    EXPECT_EQ(geo.FetchLocationResult(r), 2);
    geo.SetLocateMode(static_cast<_NE_Locate_Mode_Enum>(2));
    EXPECT_EQ(geo.FetchLocationResult(r), 0);
    _NE_GPS_Pos_t out{};
    EXPECT_EQ(geo.GetVehiclePos(out), 0) << "the last result was cleared";
    CVTestClock::Reset();
}

}  // namespace
}  // namespace walk_navi
