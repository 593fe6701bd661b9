#include <cstring>
#include <thread>
#include <vector>

#include "support/walkengine/engine_fixture.h"
#include "vi/vos/VMem.h"

namespace walk_navi {
namespace {

using QueueEngine = EngineTest;

struct QueueCase {
    const char* name;
    std::vector<_Navi_Message_t> before;
    std::vector<int> kinds;      // after posting one more kind-7 result
    std::vector<unsigned> bits;  // change flags of each kind-7 left, in order
};

TEST_F(QueueEngine, PostedLocationResultDropsStaleOnesAtTheFront) {
    const QueueCase cases[] = {
        {"two stale results before another command", {Location(false), Location(false), Command(3)}, {3, 7}, {0}},
        {"a result with the state bit stops the dropping", {Location(true), Location(false)}, {7, 7, 7}, {1, 0, 0}},
        {"another command in front protects the result behind it", {Command(5), Location(false)}, {5, 7, 7}, {0, 0}},
        {"empty queue", {}, {7}, {0}},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer->HoldThread();
        for (const _Navi_Message_t& m : c.before) ASSERT_EQ(m_peer->Engine()->PostMessage(m), 1);
        ASSERT_EQ(m_peer->Engine()->PostMessage(Location(false, 117.0)), 1);
        std::vector<_Navi_Message_t> queued = m_peer->Queued();
        std::vector<int> kinds;
        std::vector<unsigned> bits;
        for (const _Navi_Message_t& m : queued) {
            kinds.push_back(m.kind);
            if (m.kind == 7) bits.push_back(m.payload.location.changeFlags);
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(bits, c.bits);
        EXPECT_DOUBLE_EQ(queued.back().payload.location.fix.pos.x, 117.0);
        m_peer->ReleaseThread();
        Drain();
    }
}

TEST_F(QueueEngine, TakesCommandsInOrderAndIgnoresKindZero) {
    m_peer->HoldThread();
    m_peer->Engine()->PostMessage(Command(0));
    EXPECT_EQ(m_engine->RemoveRoute(), 1);
    EXPECT_EQ(m_engine->StartRouteGuide(), 1);
    EXPECT_EQ(m_engine->SetCalcMode(static_cast<_NE_RoutePlan_Mode_Enum>(2)), 1);
    m_peer->ReleaseThread();
    Drain();
    std::vector<_Navi_Message_t> taken = m_peer->Taken();
    std::vector<int> kinds;
    for (const _Navi_Message_t& m : taken) kinds.push_back(m.kind);
    EXPECT_EQ(kinds, (std::vector<int>{3, 3, 5, 1, 6}));
    EXPECT_EQ(taken[3].payload.setCalcMode.calcMode, 2);
    EXPECT_TRUE(m_peer->Queued().empty());
}

TEST_F(QueueEngine, StopHandsOutQueuedCommandsThenRefusesPosting) {
    m_peer->HoldThread();
    EXPECT_EQ(m_engine->RemoveRoute(), 1);
    EXPECT_EQ(m_engine->StartRouteGuide(), 1);
    std::thread stopper([&] { m_engine->Stop(); });
    while (!m_peer->Engine()->IsStopped()) std::this_thread::yield();
    m_peer->ReleaseThread();
    stopper.join();
    EXPECT_EQ(m_peer->TakenKinds(), (std::vector<int>{3, 3, 5}));

    _NE_RouteData_ModeData_t md{};
    CVArray<_NE_RouteData_ModeData_t> many;
    many.Add(md);
    EXPECT_EQ(m_engine->SetCalcMode(NE_RoutePlan_Mode_None), 2);
    EXPECT_EQ(m_engine->CalcRoute(md), 2);
    EXPECT_EQ(m_engine->CalcRoute(many), 2);
    EXPECT_EQ(m_engine->RemoveRoute(), 2);
    EXPECT_EQ(m_engine->PrepareRouteGuide(), 2);
    EXPECT_EQ(m_engine->StartRouteGuide(), 2);
    EXPECT_EQ(m_engine->StopRouteGuide(), 2);
    EXPECT_EQ(m_engine->TriggerNetStatusChange(static_cast<_NE_NetStatus_Enum>(1)), 2);
    EXPECT_TRUE(m_peer->Queued().empty());
    EXPECT_EQ(m_engine->Start(), 2) << "the engine thread ended for good";
}

TEST_F(QueueEngine, AQueueThatCannotGrowRefusesTheCommand) {
    m_peer->HoldThread();
    // Fill the ring's first block, then fail its growth.
    size_t queued = 0;
    while (m_peer->Queued().size() < 64) {
        ASSERT_EQ(m_peer->Engine()->PostMessage(Command(5)), 1);
        ASSERT_GT(m_peer->Queued().size(), queued);
        queued = m_peer->Queued().size();
    }
    _tavmo_vi::CVMem::SetFailAfter(1);
    EXPECT_EQ(m_engine->RemoveRoute(), 2);
    _tavmo_vi::CVMem::SetFailAfter(0);
    EXPECT_EQ(m_peer->Queued().size(), 64u);
    EXPECT_EQ(m_engine->RemoveRoute(), 1);
    m_peer->ReleaseThread();
    Drain();
    EXPECT_TRUE(m_peer->Queued().empty());
}

TEST_F(QueueEngine, CalcRouteCopiesCallerDataBeforeReturning) {
    std::vector<char> buffer = {'r', 'o', 'u', 't', 'e'};
    _NE_RouteData_ModeData_t md{};
    md.businessId = 9;
    md.routeIndex = 4;
    md.dataMode = 1;
    md.calcMode = 3;
    md.data = reinterpret_cast<intptr_t>(buffer.data());
    md.length = static_cast<unsigned>(buffer.size());
    ASSERT_EQ(m_engine->CalcRoute(md), 1);
    buffer.assign(buffer.size(), 'x');
    _NE_RouteOuterData_t held = m_peer->OuterData();
    ASSERT_EQ(held.length, 5u);
    EXPECT_EQ(std::memcmp(held.data, "route", 5), 0);

    std::vector<char> second = {'a', 'b'};
    md.data = reinterpret_cast<intptr_t>(second.data());
    md.length = 2;
    ASSERT_EQ(m_engine->CalcRoute(md), 1);
    held = m_peer->OuterData();
    ASSERT_EQ(held.length, 2u);
    EXPECT_EQ(std::memcmp(held.data, "ab", 2), 0);

    Drain();
    std::vector<_Navi_Message_t> taken = m_peer->Taken();
    ASSERT_GE(taken.size(), 2u);
    const _NC_CalcRoute_Message_t& c = taken[0].payload.calcRoute;
    EXPECT_EQ(taken[0].kind, 2);
    EXPECT_EQ(c.businessId, 9);
    EXPECT_EQ(c.routeIndex, 4u);
    EXPECT_EQ(c.dataMode, 1);
    EXPECT_EQ(c.calcMode, 3);
    EXPECT_EQ(c.data, 0) << "the data stays in the engine";
    EXPECT_EQ(c.length, 0u);
    EXPECT_EQ(c.entryCount, 1);
    EXPECT_EQ(c.form, 1);
}

TEST_F(QueueEngine, CalcRouteOfManyCopiesEachBufferAndRefusesAnEmptyArray) {
    char a[] = "first";
    char b[] = "second";
    CVArray<_NE_RouteData_ModeData_t> entries;
    _NE_RouteData_ModeData_t md{};
    md.businessId = 5;
    md.dataMode = 2;
    md.calcMode = 1;
    md.data = reinterpret_cast<intptr_t>(a);
    md.length = 5;
    entries.Add(md);
    md.data = 0;  // no data: no entry
    entries.Add(md);
    md.data = reinterpret_cast<intptr_t>(b);
    md.length = 6;
    entries.Add(md);
    ASSERT_EQ(m_engine->CalcRoute(entries), 1);
    EXPECT_EQ(m_peer->OuterDataCount(), 2);

    CVArray<_NE_RouteData_ModeData_t> empty;
    EXPECT_EQ(m_engine->CalcRoute(empty), 2);
    EXPECT_EQ(m_peer->OuterDataCount(), 2) << "stored buffers untouched";

    Drain();
    const std::vector<_Navi_Message_t> taken = m_peer->Taken();
    const _NC_CalcRoute_Message_t& c = taken[0].payload.calcRoute;
    EXPECT_EQ(c.entryCount, 3);
    EXPECT_EQ(c.form, 2);
    EXPECT_EQ(c.routeIndex, 0u);
    EXPECT_EQ(c.businessId, 5);
}

TEST_F(QueueEngine, OnlineCalcRouteCarriesTheRerouteWordsInTheCommand) {
    _NE_RouteData_ModeData_t md{};
    md.dataMode = 0;
    md.data = 1;
    md.length = 250;
    ASSERT_EQ(m_engine->CalcRoute(md), 1);
    Drain();
    const std::vector<_Navi_Message_t> taken = m_peer->Taken();
    const _NC_CalcRoute_Message_t& c = taken[0].payload.calcRoute;
    EXPECT_EQ(c.data, 1);
    EXPECT_EQ(c.length, 250u);
    EXPECT_EQ(m_peer->OuterData().length, 0u);
}

_NE_GPS_Pos_t Fix(double x, float accuracy) {
    _NE_GPS_Pos_t f{};
    f.pos = {x, 39.9};
    f.accuracy = accuracy;
    return f;
}

TEST_F(QueueEngine, InitialFixesPostTheLastFiveUsableOnes) {
    CVArray<_NE_GPS_Pos_t> fixes;
    for (int i = 1; i <= 8; ++i) fixes.Add(Fix(116.0 + i, 10.0f));
    fixes.Add(Fix(200.0, 35.0f));  // not usable
    m_engine->SetInitalGPS(fixes, static_cast<_NE_CoordsType_Enum>(7));  // positions as given
    Drain();
    std::vector<_Navi_Message_t> taken = m_peer->Taken();
    ASSERT_EQ(taken[0].kind, 11);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(taken[0].payload.initialGPS.results[i].fix.pos.x, 116.0 + 4 + i);
        EXPECT_EQ(taken[0].payload.initialGPS.results[i].dataReceived, 1);
    }

    CVArray<_NE_GPS_Pos_t> poor;
    poor.Add(Fix(116.0, 35.0f));
    poor.Add(Fix(116.0, 80.0f));
    size_t before = m_peer->Taken().size();
    m_engine->SetInitalGPS(poor, NE_Coords_WGS84);
    Drain();
    EXPECT_EQ(m_peer->Taken().size(), before + 1) << "only the marker";
}

TEST_F(QueueEngine, InitialFixesAreConvertedToTheEngineSystem) {
    CVArray<_NE_GPS_Pos_t> fixes;
    fixes.Add(Fix(116.4, 5.0f));
    m_engine->SetInitalGPS(fixes, NE_Coords_WGS84);
    Drain();
    double x = 0;
    double y = 0;
    ASSERT_EQ(coordtrans("wgs84ll", "gcj02ll", 116.4, 39.9, x, y), 1);
    const std::vector<_Navi_Message_t> taken = m_peer->Taken();
    const _NE_GPS_Result_t& r = taken[0].payload.initialGPS.results[0];
    EXPECT_DOUBLE_EQ(r.fix.pos.x, x);
    EXPECT_DOUBLE_EQ(r.fix.pos.y, y);
    EXPECT_EQ(taken[0].payload.initialGPS.results[1].fix.pos.x, 0.0);
}

TEST_F(QueueEngine, NetworkBackPostsOnlyWhenLeavingDisconnected) {
    struct Step {
        int status;
        bool posts;
    };
    const Step steps[] = {{3, false}, {1, false}, {2, true}, {3, false}, {0, false}, {3, true}, {2, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.status);
        size_t before = m_peer->Taken().size();
        EXPECT_EQ(m_engine->TriggerNetStatusChange(static_cast<_NE_NetStatus_Enum>(s.status)), 1);
        Drain();
        std::vector<int> kinds = m_peer->TakenKinds();
        EXPECT_EQ(kinds.size() - before, s.posts ? 2u : 1u);
        if (s.posts) {
            EXPECT_EQ(kinds[before], 12);
        }
        EXPECT_EQ(m_peer->NetStatus(), s.status);
    }
}

}  // namespace
}  // namespace walk_navi

namespace walk_navi {
namespace {

// Growth while the ring has wrapped keeps the records in order.
TEST(CommandRing, GrowsAndWrapsInOrder) {
    CNaviCommandRing ring;
    int next = 1;
    int expect = 1;
    _Navi_Message_t m{};
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 50; ++i) {
            m.param = static_cast<unsigned>(next++);
            ASSERT_EQ(ring.PushBack(m), 1);
        }
        for (int i = 0; i < 30; ++i) {
            ASSERT_EQ(ring.PopFront(m), 1);
            ASSERT_EQ(m.param, static_cast<unsigned>(expect++));
        }
    }
    EXPECT_EQ(ring.Count(), 60);
    EXPECT_EQ(ring.At(0).param, static_cast<unsigned>(expect));
    while (ring.PopFront(m)) ASSERT_EQ(m.param, static_cast<unsigned>(expect++));
    EXPECT_EQ(expect, next);
    EXPECT_EQ(ring.PopFront(m), 0);
}

}  // namespace
}  // namespace walk_navi
