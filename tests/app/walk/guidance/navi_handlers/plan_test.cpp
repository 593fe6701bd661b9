// Planning through the engine's handlers: node updates, route refresh, plan
// results, failures, retries and the commands around a route.
#include <cmath>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "handler_fixture.h"

namespace walk_navi {
namespace {

class EnginePlanning : public HandlerTest {
protected:
    // Origin, one via node and destination near Monaco; waits for the sync
    // call of the plan result. Returns the index of the first call after the
    // nodes were set.
    size_t PlanThroughVia() {
        CVArray<_NE_RouteNode_t> nodes;
        nodes.Add(Node(7.4200, 43.7300));
        nodes.Add(Node(7.4210, 43.7305));
        nodes.Add(Node(7.4225, 43.7310));
        EXPECT_EQ(m_engine->SetNaviNodes(nodes), 1);
        const size_t from = Mark();
        m_service->Switch("delay=300");
        EXPECT_EQ(CalcOnline(), 1);
        Drain();
        _tavmo_vi::CVTestClock::Advance(250);
        EXPECT_TRUE(WaitCall(from, [](const RecordingSink::Call& c) { return IsSync(c, 2); }));
        m_service->Switch("reset=1");
        return from;
    }
};

TEST_F(EnginePlanning, NodesAndPlanGiveUpdatesRefreshResultAndSyncInOrder) {
    const size_t from = PlanThroughVia();
    std::vector<RecordingSink::Call> calls = CallsSince(from);
    // Start and destination updates of the command, the route refresh with
    // the served shape, the plan result, the sync call.
    std::vector<int> order;
    const RecordingSink::Call* refresh = nullptr;
    const RecordingSink::Call* result = nullptr;
    for (const RecordingSink::Call& c : calls) {
        if (IsRefresh(c, 2) && order.empty()) order.push_back(2);
        if (IsRefresh(c, 3) && order.size() == 1) order.push_back(3);
        if (IsRefresh(c, 1) && order.size() == 2) {
            order.push_back(1);
            refresh = &c;
        }
        if (c.type == NE_OutMessage_RoutePlanResult && order.size() == 3) {
            order.push_back(6);
            result = &c;
        }
        if (IsSync(c, 2) && order.size() == 4) order.push_back(-2);
    }
    ASSERT_EQ(order, (std::vector<int>{2, 3, 1, 6, -2}));
    // The synthetic plan's one step has three shape points.
    EXPECT_EQ(refresh->copy.content.mapRefresh.pointCount, 3u);
    EXPECT_FLOAT_EQ(refresh->copy.content.mapRefresh.direction, -1.0f);
    EXPECT_EQ(result->copy.content.words[2], 0);
    EXPECT_EQ(result->copy.content.words[3], 0);
    EXPECT_EQ(result->copy.content.words[6], 250);
    // Every message of the plan was fetched and is gone from the store.
    for (const RecordingSink::Call& c : calls) EXPECT_EQ(c.fetched, 1);
    // The service was asked once, from the planning host.
    ASSERT_EQ(FakeSearchEngine::Urls().size(), 1u);
    EXPECT_NE(FakeSearchEngine::Urls()[0].find("qt=walkplan"), std::string::npos);
}

TEST_F(EnginePlanning, ChangedFloorInfoIsCopiedOutAndClearedByEveryPlanResult) {
    _NE_FloorInfo_t floor{};
    for (int i = 0; i < 10; ++i) floor.words[i] = 100 + i;
    m_peer->SetChangedFloor(floor);
    _NE_FloorInfo_t got;
    std::memset(&got, 0x5A, sizeof(got));
    ASSERT_EQ(m_engine->GetChangedFloorInfo(got), 1);
    EXPECT_EQ(std::memcmp(&got, &floor, sizeof(got)), 0);

    PlanThroughVia();
    std::memset(&got, 0x5A, sizeof(got));
    ASSERT_EQ(m_engine->GetChangedFloorInfo(got), 1);
    const _NE_FloorInfo_t zero{};
    EXPECT_EQ(std::memcmp(&got, &zero, sizeof(got)), 0);
}

TEST_F(EnginePlanning, ViaNodesComeBackDividedByAHundredWithoutConversionBack) {
    CVArray<_NE_RouteNode_t> nodes;
    nodes.Add(Node(7.4200, 43.7300));
    nodes.Add(Node(7.4210, 43.7305));
    nodes.Add(Node(7.4225, 43.7310));
    ASSERT_EQ(m_engine->SetNaviNodes(nodes), 1);
    CVArray<_NE_RouteNode_t> back;
    EXPECT_EQ(m_engine->GetNaviNodes(back), 1);
    ASSERT_EQ(back.GetSize(), 3);
    double mx = 0.0;
    double my = 0.0;
    coordtrans("gcj02ll", "zq09mc", 7.4210, 43.7305, mx, my);
    EXPECT_NEAR(back[1].pos.x, mx, 1e-6);
    EXPECT_NEAR(back[1].pos.y, my, 1e-6);
    double ox = 0.0;
    double oy = 0.0;
    coordtrans("gcj02ll", "zq09mc", 7.4200, 43.7300, ox, oy);
    EXPECT_NEAR(back[0].pos.x, ox, 1e-6);
}

TEST_F(EnginePlanning, OneNodeOrAStoppedEngineIsRefusedAndPostsNothing) {
    CVArray<_NE_RouteNode_t> one;
    one.Add(Node(7.42, 43.73));
    const size_t from = Mark();
    EXPECT_EQ(m_engine->SetNaviNodes(one), 2);
    ASSERT_EQ(m_engine->Stop(), 1);
    EXPECT_EQ(m_engine->SetOrigNode(Node(7.42, 43.73)), 2);
    EXPECT_EQ(m_engine->SetDestNode(Node(7.43, 43.74)), 2);
    EXPECT_EQ(m_engine->RemoveRoute(), 2);
    EXPECT_EQ(CalcOnline(), 2);
    _NE_GPS_Pos_t fix{};
    fix.pos = {7.42, 43.73};
    EXPECT_EQ(m_engine->TriggerGPSPosChange(fix), 2);
    EXPECT_TRUE(CallsSince(from).empty());
}

TEST_F(EnginePlanning, ServiceErrorWhileGuidingGivesItsCodeOffRouteStateAndANewRequest) {
    PlanThroughVia();
    m_peer->SetGuideStarted(1);
    const size_t from = Mark();
    m_service->Switch("status=500");
    ASSERT_EQ(CalcOnline(), 1);
    const bool coded = WaitCall(from, [](const RecordingSink::Call& c) {
        return c.type == NE_OutMessage_RoutePlanResult && c.copy.content.words[2] == 113000005;
    });
    ASSERT_TRUE(coded);
    std::vector<RecordingSink::Call> calls = CallsSince(from);
    bool offRoute = false;
    for (const RecordingSink::Call& c : calls) offRoute |= IsState(c, 1, 3);
    EXPECT_TRUE(offRoute);
    // The failed plan asked again at once (the retry time is now set).
    EXPECT_TRUE(vitest::WaitFor([] { return FakeSearchEngine::Urls().size() >= 3u; }));
    Drain();
    EXPECT_NE(m_peer->RetryTick(), 0u);
}

TEST_F(EnginePlanning, EraseCodeThroughTheCallbackPostsARouteEraseAndNoResult) {
    const size_t from = Mark();
    _NE_RoutePlan_Result_t r{};
    r.calcMode = 1;
    r.result = 0x50000000;
    CNaviEngineControl::CalcRouteCallBack(Engine(), r);
    Drain();
    std::vector<RecordingSink::Call> calls = CallsSince(from);
    int erase = 0;
    int results = 0;
    for (const RecordingSink::Call& c : calls) {
        erase += IsRefresh(c, 7);
        results += c.type == NE_OutMessage_RoutePlanResult;
    }
    EXPECT_EQ(erase, 1);
    EXPECT_EQ(results, 0);
}

TEST_F(EnginePlanning, AFailedReRouteIsRetriedByAFixAfterAMinuteOrANetworkReturn) {
    PlanThroughVia();
    m_peer->SetGuideStarted(1);
    const unsigned failedAt = V_GetTickCountEx();
    m_peer->SetRetryTick(failedAt);
    _NE_RoutePlan_Result_t r{};
    r.calcMode = 1;
    r.result = 7;
    // A second failure while the retry time is set asks nothing.
    size_t asked = FakeSearchEngine::Urls().size();
    CNaviEngineControl::CalcRouteCallBack(Engine(), r);
    Drain();
    EXPECT_EQ(FakeSearchEngine::Urls().size(), asked);

    struct Case {
        unsigned after;
        bool retried;
    } cases[] = {{60000, false}, {60001, true}};
    size_t retriedFrom = 0;
    for (const Case& c : cases) {
        m_peer->SetRetryTick(failedAt);
        m_peer->SetPlanPending(0);
        _tavmo_vi::CVTestClock::Advance(static_cast<long long>(failedAt + c.after - V_GetTickCountEx()));
        asked = FakeSearchEngine::Urls().size();
        _Navi_Message_t fix{};
        fix.kind = NC_Kind_LocationResult;
        fix.payload.location.changeFlags = 4;
        fix.payload.location.fixState = 1;
        fix.payload.location.fix.pos = {7.4201, 43.7301 + c.after * 1e-9};
        if (c.retried) retriedFrom = Mark();
        Engine()->PostMessage(fix);
        Drain();
        if (c.retried) {
            EXPECT_TRUE(vitest::WaitFor([&] { return FakeSearchEngine::Urls().size() > asked; })) << c.after;
        } else {
            EXPECT_EQ(FakeSearchEngine::Urls().size(), asked) << c.after;
        }
    }
    // The retried plan succeeds and clears the retry time; the network
    // coming back after another failure retries at once.
    ASSERT_TRUE(WaitCall(retriedFrom, [](const RecordingSink::Call& c) { return IsSync(c, 2); }));
    Drain();
    EXPECT_EQ(m_peer->RetryTick(), 0u);
    m_peer->SetRetryTick(V_GetTickCountEx());
    m_peer->SetPlanPending(0);
    asked = FakeSearchEngine::Urls().size();
    ASSERT_EQ(m_engine->TriggerNetStatusChange(static_cast<_NE_NetStatus_Enum>(0)), 1);
    ASSERT_EQ(m_engine->TriggerNetStatusChange(static_cast<_NE_NetStatus_Enum>(3)), 1);
    Drain();
    EXPECT_TRUE(vitest::WaitFor([&] { return FakeSearchEngine::Urls().size() > asked; }));
}

TEST_F(EnginePlanning, RemoveRoutePostsEraseThenSyncAndSetCalcModeItsSync) {
    PlanThroughVia();
    size_t from = Mark();
    ASSERT_EQ(m_engine->RemoveRoute(), 1);
    Drain();
    std::vector<RecordingSink::Call> calls = CallsSince(from);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(IsRefresh(calls[0], 7));
    EXPECT_TRUE(IsSync(calls[1], 3));
    EXPECT_EQ(m_peer->Route(), nullptr);

    from = Mark();
    ASSERT_EQ(m_engine->SetCalcMode(static_cast<_NE_RoutePlan_Mode_Enum>(1)), 1);
    Drain();
    calls = CallsSince(from);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(IsSync(calls[0], 1));
}

// Setting the calculation mode makes the planner free the route it holds:
// the engine lets go of it first, so queries find no route instead of freed
// memory.
TEST_F(EnginePlanning, SetCalcModeLetsGoOfTheRouteThePlannerFrees) {
    PlanThroughVia();
    ASSERT_NE(m_peer->Route(), nullptr);
    ASSERT_EQ(m_engine->SetCalcMode(static_cast<_NE_RoutePlan_Mode_Enum>(1)), 1);
    Drain();
    EXPECT_EQ(m_peer->Route(), nullptr);
    unsigned count = 0;
    EXPECT_EQ(m_engine->GetPOIPanoramaPosInfoTable(count, nullptr), 2);
    const CVArray<_NE_RouteNode_t>* ways = nullptr;
    EXPECT_EQ(m_engine->GetWayPoints(&ways), 2);
    CVArray<_NE_Pos_t> shape;
    EXPECT_EQ(m_engine->GetRouteDataOfGCJ(shape), 0);
    _NE_PanoramaRequestData_t request{};
    EXPECT_EQ(m_engine->GetRouteInfoItemPano(0, request), 2);
}

TEST_F(EnginePlanning, PanoramaGuidePointDataUpdatesGuidanceAndPostsNothing) {
    const size_t from = Mark();
    _NE_RoutePanoData_Result_t r{};
    r.status = 2;
    r.type = 3;
    r.key = 40;
    m_peer->HandlePanoResult(r);
    EXPECT_TRUE(CallsSince(from).empty());
    // Route data (type 1) is reported with its sync call.
    r.status = 0;
    r.type = 1;
    m_peer->HandlePanoResult(r);
    std::vector<RecordingSink::Call> calls = CallsSince(from);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].type, NE_OutMessage_PanoDataResult);
    EXPECT_TRUE(IsSync(calls[1], 6));
}

TEST_F(EnginePlanning, ASilentServiceLeavesTheEngineResponsive) {
    m_service->Switch("delay=4000");
    CVArray<_NE_RouteNode_t> nodes;
    nodes.Add(Node(7.4200, 43.7300));
    nodes.Add(Node(7.4225, 43.7310));
    ASSERT_EQ(m_engine->SetNaviNodes(nodes), 1);
    ASSERT_EQ(CalcOnline(), 1);
    Drain();
    // Commands are still handled while the plan waits.
    const size_t from = Mark();
    ASSERT_EQ(m_engine->SetCalcMode(static_cast<_NE_RoutePlan_Mode_Enum>(1)), 1);
    Drain();
    EXPECT_TRUE(IsSync(CallsSince(from).at(0), 1));
    vitest::FinishOrExit("engine Stop with a silent service", 2000, [this] { m_engine->Stop(); });
}

}  // namespace
}  // namespace walk_navi
