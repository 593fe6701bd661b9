// Planning, starting and stopping guidance on a plan served by the local
// planning service: the plan's bytes are handed to the control as route
// data, so the real engine plans, and the control refreshes and shows the
// walking layers and removes or keeps the route as the locate mode asks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "logic_fixture.h"
#include "support/vitest/wait.h"
#include "support/walkroute/walk_service.h"

using namespace walk_navi;
using namespace walklogictest;
using Calls = std::vector<std::string>;

namespace {

// Whether want appears in calls in its order (other calls between).
bool CallsInOrder(const Calls& calls, const Calls& want) {
    size_t at = 0;
    for (const std::string& c : calls)
        if (at < want.size() && c == want[at]) ++at;
    return at == want.size();
}

class WalkGuidanceControlServedPlan : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        if (HasFatalFailure()) return;
        service.reset(new walkroute::WalkService(
            {"--plan", std::string(GUIDANCE_CONTROL_PLANS) + "/mercator.bin", "--protoc", PROTOC_PATH},
            "/tmp/guidance_control_plan_" + std::to_string(getpid()) + ".log"));
        ASSERT_GT(service->Port(), 0);
        plan = service->Get("/route?a=A&b=B");
        ASSERT_FALSE(plan.empty()) << "the service served no plan";
    }
    void TearDown() override {
        LogicTest::TearDown();
        service.reset();
    }
    bool Seen(unsigned id, unsigned w) {
        for (const BusRecorder::Msg& m : bus.Settled())
            if (m.id == id && m.w == w) return true;
        return false;
    }
    // Hands the served plan to the control; true once the engine planned it
    // (4099 (0)) and the control holds its shape.
    void Plan() {
        _NE_RouteData_ModeData_t md{};
        md.dataMode = 2;
        md.calcMode = 1;
        md.data = reinterpret_cast<intptr_t>(plan.data());
        md.length = static_cast<unsigned>(plan.size());
        ASSERT_EQ(NL_Guidance_CalcRoute(guidance, md), 0);
        ASSERT_TRUE(vitest::WaitFor([&] { return Seen(4099, 0); }, 20000)) << "plan result 4099 (0)";
        CNaviGuidanceControlPeer peer(guidance);
        ASSERT_TRUE(vitest::WaitFor([&] { return peer.RoutePointCount() > 0; }, 20000)) << "route shape kept";
    }
    bool EngineHasRoute() {
        CVArray<_NE_Pos_t> shape;
        return Engine()->GetRouteDataOfGCJ(shape) == 1 && shape.GetSize() >= 2;
    }
    // Speaks text through the control's voice.
    static void Say(walk_voice::CVoiceIF* voice, const char* text) {
        unsigned short buf[32] = {};
        unsigned n = 0;
        for (; text[n]; ++n) buf[n] = static_cast<unsigned short>(text[n]);
        ASSERT_EQ(voice->Speak(0, 0, buf, n + 1, 0, NE_PlaySound_None, NE_Maneuver_None), 0);
    }
    std::unique_ptr<walkroute::WalkService> service;
    std::string plan;
};

}  // namespace

TEST_F(WalkGuidanceControlServedPlan, CalcRouteRefreshesTheRouteLayersOfBothMaps) {
    ASSERT_NO_FATAL_FAILURE(Plan());
    EXPECT_TRUE(EngineHasRoute());
    Calls want;
    for (int t : {1, 2, 4, 3, 7}) want.push_back("UpdataLayers:" + Tag(mainMap, t));
    for (int t : {1, 7}) want.push_back("UpdataLayers:" + Tag(smallMap, t));
    const Calls updates = Only(map->Take(), {"UpdataLayers"});
    EXPECT_TRUE(CallsInOrder(updates, Calls(want.begin(), want.begin() + 5)));
    EXPECT_TRUE(CallsInOrder(updates, Calls(want.begin() + 5, want.end())));
}

TEST_F(WalkGuidanceControlServedPlan, StartShowsTheWalkingLayersInOrderAndLeavesBrowsing) {
    ASSERT_NO_FATAL_FAILURE(Plan());
    ASSERT_EQ(NL_Guidance_PrepareRouteGuide(guidance), 0);
    EXPECT_EQ(NL_Guidance_IsBrowseStatus(guidance), 1);
    map->Take();
    ASSERT_EQ(NL_Guidance_StartRouteGuide(guidance), 0);
    const Calls shown = Only(map->Take(), {"ShowLayers"});
    Calls want;
    for (int t : {1, 0, 2, 4, 3, 7}) want.push_back("ShowLayers:" + Tag(mainMap, t) + ":1");
    ASSERT_GE(shown.size(), want.size());
    EXPECT_EQ(Calls(shown.begin(), shown.begin() + want.size()), want);
    EXPECT_EQ(NL_Guidance_IsBrowseStatus(guidance), 0);
    EXPECT_TRUE(vitest::WaitFor([&] { return Seen(4098, 1); }, 20000)) << "guidance started";
}

// Locate mode 1 (real fixes) removes the route with the stop and lets the
// layers refresh (7001 (2)) and the map follow the walker (7001 (3));
// locate mode 2 keeps the route. Prompts still queued are never spoken.
TEST_F(WalkGuidanceControlServedPlan, StopRemovesTheRouteOnlyInLocateModeOne) {
    struct Case {
        int locateMode;
        bool removed;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        const std::string mode = std::to_string(c.locateMode);
        SCOPED_TRACE("locate mode " + mode);
        bus.Take();
        ASSERT_EQ(NL_Guidance_SetLocateMode(guidance, static_cast<_NE_Locate_Mode_Enum>(c.locateMode)), 0);
        ASSERT_NO_FATAL_FAILURE(Plan());
        ASSERT_EQ(NL_Guidance_PrepareRouteGuide(guidance), 0);
        ASSERT_EQ(NL_Guidance_StartRouteGuide(guidance), 0);
        ASSERT_TRUE(vitest::WaitFor([&] { return Seen(4098, 1); }, 20000)) << "guidance started";
        CNaviGuidanceControlPeer peer(guidance);
        ASSERT_NE(peer.Voice(), nullptr);

        // One prompt is being spoken (the start's or ours), ours waits.
        speech.HoldSpeech();
        Say(peer.Voice(), ("held" + mode).c_str());
        const size_t before = speech.WaitFor(1).size();
        ASSERT_GT(before, 0u);
        Say(peer.Voice(), ("queued" + mode).c_str());
        bus.Take();

        CNaviEngineControlPeer enginePeer(Engine());
        const int removesBefore = TakenCount(enginePeer, NC_Kind_RemoveRoute);
        ASSERT_EQ(NL_Guidance_StopRouteGuide(guidance), 0);
        speech.ReleaseSpeech();
        Say(peer.Voice(), ("after" + mode).c_str());
        bool queuedSpoken = false, afterSpoken = false;
        ASSERT_TRUE(vitest::WaitFor([&] {
            for (const walktest::Heard& h : speech.WaitFor(before + 1)) {
                queuedSpoken |= h.text == "queued" + mode;
                afterSpoken |= h.text == "after" + mode;
            }
            return afterSpoken;
        }));
        EXPECT_FALSE(queuedSpoken) << "a prompt queued before the stop";

        DrainEngine(enginePeer, 0x5160u + static_cast<unsigned>(c.locateMode));
        std::vector<unsigned> self;
        for (const BusRecorder::Msg& m : bus.Of(kMsgWalkSelf)) self.push_back(m.w);
        size_t at = 0;
        const unsigned refresh[] = {2, 3};
        for (unsigned w : self)
            if (at < 2 && w == refresh[at]) ++at;
        EXPECT_EQ(at == 2, c.removed) << "7001 (2) then (3)";
        if (!c.removed) {
            for (unsigned w : self) EXPECT_NE(w, 2u);
        }
        EXPECT_EQ(TakenCount(enginePeer, NC_Kind_RemoveRoute) > removesBefore, c.removed) << "the engine removes it";
        EXPECT_EQ(peer.RoutePointCount() > 0, !c.removed);
        if (!c.removed) {
            EXPECT_TRUE(EngineHasRoute());
        }
    }
}
