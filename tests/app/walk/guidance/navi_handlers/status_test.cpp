// Located fixes and the guide status machine, driven through the handlers
// while the engine thread is idle.
#include <cmath>
#include <limits>

#include "handler_fixture.h"

namespace walk_navi {
namespace {

class EngineFixStatus : public HandlerTest {
protected:
    // Plans the synthetic route and waits for its result.
    void Plan() {
        PlanNodes({{7.4200, 43.7300}, {7.4225, 43.7310}});
        ASSERT_NE(m_peer->Route(), nullptr);
    }
    static _NE_GPS_Result_t Fix(double x, double y, unsigned tick, float accuracy = 20.0f) {
        _NE_GPS_Result_t f{};
        f.changeFlags = 4;
        f.fixState = 1;
        f.dataReceived = 1;
        f.fix.pos = {x, y};
        f.fix.tick = tick;
        f.fix.accuracy = accuracy;
        return f;
    }
    static _Match_Result_t Match(int status, int arrival, unsigned routeDist = 0) {
        _Match_Result_t r{};
        r.status = status;
        r.arrival = arrival;
        r.pos.routeDistance = routeDist;
        r.pos.fixPos = {7.4201, 43.7301};
        r.pos.matchedPos = {7.4201, 43.7301};
        return r;
    }
    bool HasState(size_t from, int s, int u) {
        for (const RecordingSink::Call& c : CallsSince(from))
            if (IsState(c, s, u)) return true;
        return false;
    }
    std::vector<int> TypesSince(size_t from) {
        std::vector<int> out;
        for (const RecordingSink::Call& c : CallsSince(from)) out.push_back(c.type);
        return out;
    }
};

TEST_F(EngineFixStatus, CheckGPSDataDropsImplausibleFixes) {
    const double u = 0.00001;  // one planar unit
    struct Case {
        const char* what;
        int naviType;
        float accuracy;
        unsigned elapsedMs;
        double units;
        unsigned lastRouteDist;
        int kept;
    } cases[] = {
        {"walking, weak, 4 units/s", 0, 60.0f, 2000, 8, 500, 0},
        {"walking, weak, 3.5 units/s", 0, 60.0f, 2000, 7, 500, 1},
        {"cycling, good, 8.5 units/s", 1, 20.0f, 2000, 17, 500, 0},
        {"cycling, good, 8 units/s", 1, 20.0f, 2000, 16, 500, 1},
        {"walking, good, 4.5 units/s near the start", 0, 20.0f, 2000, 9, 100, 0},
        {"walking, good, 4.5 units/s far along", 0, 20.0f, 2000, 9, 200, 1},
        {"walking, good, 6 units/s", 0, 20.0f, 2000, 12, 500, 0},
        {"walking, good, elapsed 0", 0, 20.0f, 500, 50, 100, 1},
        {"walking, weak, elapsed 0", 0, 60.0f, 500, 0, 100, 0},
        {"walking, good, 4 s later", 0, 20.0f, 4000, 40, 500, 1},
    };
    for (const Case& c : cases) {
        m_peer->SetNaviType(static_cast<_NE_NaviType_Enum>(c.naviType));
        _NE_GPS_Result_t last = Fix(7.42, 43.73, 100000);
        _NE_GPS_Result_t fix = Fix(7.42 + c.units * u, 43.73, 100000 + c.elapsedMs, c.accuracy);
        EXPECT_EQ(m_peer->CheckGPSData(last, Match(4, 0, c.lastRouteDist), fix), c.kept) << c.what;
    }
    // A first fix has nothing to compare with.
    EXPECT_EQ(m_peer->CheckGPSData(_NE_GPS_Result_t{}, Match(4, 0), Fix(7.5, 43.8, 5000, 90.0f)), 1);
}

TEST_F(EngineFixStatus, IndoorSceneDropsFiveFixesWithoutBuildingAndFloor) {
    m_peer->SetNaviScene(1);
    for (int i = 1; i <= 6; ++i) {
        _NE_GPS_Result_t f = Fix(7.42 + i * 1e-6, 43.73, static_cast<unsigned>(i) * 5000u);
        m_peer->HandleLocation(f);
        const _NE_GPS_Result_t last = m_peer->LastFix();
        const bool handled = std::memcmp(&last, &f, sizeof(f)) == 0;
        EXPECT_EQ(handled, i == 6) << i;
    }
    // A fix with both resets the count.
    _NE_GPS_Result_t inside = Fix(7.4201, 43.73, 40000);
    std::strcpy(inside.fix.building, "B1");
    std::strcpy(inside.fix.floor, "F1");
    m_peer->HandleLocation(inside);
    EXPECT_EQ(m_peer->IndoorSkip(), 0);
}

TEST_F(EngineFixStatus, BadOrRepeatedFixesPostNothing) {
    Plan();
    m_peer->SetGuideStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
    _NE_GPS_Result_t good = Fix(7.4201, 43.7301, 1000);
    m_peer->HandleLocation(good);
    const size_t from = Mark();
    m_peer->HandleLocation(good);  // repeated
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m_peer->HandleLocation(Fix(nan, 43.73, 2000));
    m_peer->HandleLocation(Fix(7.42, nan, 3000));
    m_peer->HandleLocation(Fix(0.0, 0.0, 9000));
    EXPECT_TRUE(TypesSince(from).empty());
}

TEST_F(EngineFixStatus, MatchResultsMoveTheSubStatus) {
    Plan();
    struct Case {
        const char* what;
        _Match_Result_t last;
        _Match_Result_t next;
        int sub;      // sub-status afterwards
        int message;  // navi state messages posted
    } cases[] = {
        {"identical result", Match(4, 0, 30), Match(4, 0, 30), 1, 0},
        {"first status 2, never matched", Match(1, 0), Match(2, 0), 2, 0},
        {"arrival state 2", Match(4, 0), Match(4, 2), 6, 1},
        {"arrival state 3", Match(4, 0), Match(4, 3), 7, 1},
        {"off the route", Match(4, 0), Match(3, 0), 3, 1},
    };
    for (const Case& c : cases) {
        m_peer->SetGuideStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
        m_peer->SetOnceMatched(0);
        m_peer->SetLocation(Fix(7.4201, 43.7301, 1000), c.last);
        const size_t from = Mark();
        m_peer->HandleMatchResult(c.next);
        _NE_Guide_Status_Enum s;
        _NE_Guide_SubStatus_Enum u;
        m_peer->GuideStatus(s, u);
        EXPECT_EQ(s, NE_GuideStatus_Real) << c.what;
        EXPECT_EQ(static_cast<int>(u), c.sub) << c.what;
        int states = 0;
        for (const RecordingSink::Call& call : CallsSince(from)) states += call.type == NE_OutMessage_NaviStateChange;
        EXPECT_EQ(states, c.message) << c.what;
    }
    // Reaching the route posts the on route message.
    m_peer->SetLocation(Fix(7.4201, 43.7301, 1000), Match(2, 0));
    const size_t from = Mark();
    m_peer->HandleMatchResult(Match(4, 0));
    EXPECT_EQ(TypesSince(from), (std::vector<int>{NE_OutMessage_OnRoute}));
}

TEST_F(EngineFixStatus, TheThirtyFirstOffRouteJudgementAsksNoReRoute) {
    Plan();
    m_peer->SetLocation(Fix(7.4201, 43.7301, 1000), Match(4, 0));
    // Off the route at the destination is no off-route.
    size_t from = Mark();
    m_peer->HandleYaw(Match(3, 3));
    EXPECT_TRUE(TypesSince(from).empty());

    m_peer->SetReRouteCount(29);
    size_t asked = FakeSearchEngine::Urls().size();
    from = Mark();
    m_peer->HandleYaw(Match(3, 0));
    EXPECT_TRUE(HasState(from, 1, 3));
    // The 30th re-route is planned and its route taken.
    ASSERT_TRUE(WaitCall(from, [](const RecordingSink::Call& c) { return IsSync(c, 2); }));
    Drain();
    EXPECT_EQ(FakeSearchEngine::Urls().size(), asked + 1);
    EXPECT_EQ(m_peer->ReRouteCount(), 30);
    ASSERT_NE(m_peer->Route(), nullptr);

    asked = FakeSearchEngine::Urls().size();
    from = Mark();
    m_peer->HandleYaw(Match(3, 0));
    EXPECT_TRUE(HasState(from, 1, 3));
    Drain();
    EXPECT_EQ(FakeSearchEngine::Urls().size(), asked);

    // Starting guidance again allows 30 more.
    ASSERT_EQ(m_engine->StartRouteGuide(), 1);
    Drain();
    EXPECT_EQ(m_peer->ReRouteCount(), 0);
    m_peer->HandleYaw(Match(3, 0));
    EXPECT_TRUE(vitest::WaitFor([&] { return FakeSearchEngine::Urls().size() == asked + 1; }));
}

TEST_F(EngineFixStatus, MatchRouteInfoOnlyForTheFirstFiftyMetres) {
    for (unsigned dist : {0u, 49u, 50u, 400u}) {
        const size_t from = Mark();
        CNaviEngineControl::GenerateMatchRouteInfoMessage(Engine(), Match(4, 0, dist));
        std::vector<RecordingSink::Call> calls = CallsSince(from);
        ASSERT_EQ(calls.size(), dist < 50 ? 1u : 0u) << dist;
        if (dist < 50) {
            EXPECT_EQ(calls[0].copy.content.matchRouteInfo.routeDist, dist);
        }
    }
}

TEST_F(EngineFixStatus, GPSLossSpeaksTheWeakVoiceAtMostEveryThirtySeconds) {
    m_peer->SetGuideStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
    struct Step {
        long long advance;
        int voices;
    } steps[] = {{0, 1}, {30000, 0}, {1, 1}};
    for (const Step& s : steps) {
        _tavmo_vi::CVTestClock::Advance(s.advance);
        const size_t from = Mark();
        m_peer->HandleGPSStateChange(3);
        int gps = 0;
        int voices = 0;
        for (const RecordingSink::Call& c : CallsSince(from)) {
            if (c.type == NE_OutMessage_GPSStateChange) {
                ++gps;
                EXPECT_EQ(c.copy.content.words[0], 1);
                EXPECT_EQ(c.copy.content.words[2], 0);
            }
            voices += c.type == NE_OutMessage_PlaySound;
        }
        EXPECT_EQ(gps, 1) << s.advance;
        EXPECT_EQ(voices, s.voices) << s.advance;
    }
}

TEST_F(EngineFixStatus, BrowseStatusOffRefreshesTheVehicleOnce) {
    Plan();
    m_peer->SetLocation(Fix(7.4201, 43.7301, 1000), Match(4, 0));
    ASSERT_EQ(m_engine->SetBrowseStatus(1), 1);
    size_t from = Mark();
    ASSERT_EQ(m_engine->SetBrowseStatus(1), 1);
    EXPECT_TRUE(TypesSince(from).empty());
    from = Mark();
    ASSERT_EQ(m_engine->SetBrowseStatus(0), 1);
    std::vector<RecordingSink::Call> calls = CallsSince(from);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(IsRefresh(calls[0], 4));
}

TEST_F(EngineFixStatus, StoppingASimulatedTrackShowsTheWalkerAtTheOrigin) {
    Plan();
    ASSERT_EQ(m_engine->SetLocateMode(NE_LocateMode_Simulated), 1);
    m_peer->SetGuideStatus(NE_GuideStatus_Simulated, NE_GuideSubStatus_Start);
    m_peer->SetLocation(Fix(7.4220, 43.7309, 1000), Match(4, 0));
    const size_t from = Mark();
    ASSERT_EQ(m_engine->StopRouteGuide(), 1);
    Drain();
    _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
    m_engine->GetLocateMode(mode);
    EXPECT_EQ(mode, NE_LocateMode_RealGPS);
    std::vector<RecordingSink::Call> calls = CallsSince(from);
    const RecordingSink::Call* refresh = nullptr;
    const RecordingSink::Call* voice = nullptr;
    for (const RecordingSink::Call& c : calls) {
        if (IsRefresh(c, 4) && !refresh) refresh = &c;
        if (c.type == NE_OutMessage_PlaySound && !voice) voice = &c;
    }
    ASSERT_NE(refresh, nullptr);
    _NE_RouteNode_t orig{};
    m_engine->GetOrigNode(orig);
    EXPECT_DOUBLE_EQ(refresh->copy.content.mapRefresh.vehiclePos.x, orig.pos.x);
    EXPECT_DOUBLE_EQ(refresh->copy.content.mapRefresh.vehiclePos.y, orig.pos.y);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->text, u"模拟引导结束.");
    EXPECT_TRUE(IsSync(calls.back(), 5));
}

}  // namespace
}  // namespace walk_navi
