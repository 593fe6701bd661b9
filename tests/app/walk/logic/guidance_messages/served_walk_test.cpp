// A whole walk through the flat API on a plan served by the local planning
// service: plan result, guidance start with its prompt, fixes on the test
// clock along the route, arrival.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/walk/guidance/util/walk_service_hosts.h"
#include "app/walk/logic/guidance_control/logic_fixture.h"
#include "support/vitest/wait.h"
#include "support/walkengine/fake_search.h"
#include "support/walkroute/walk_service.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;
using namespace walklogictest;
using _tavmo_vi::CVTestClock;

namespace {

// The first factory of a class id stays: the fake planning component is
// registered before any test of the program could plan with the real one.
class FakeSearchFirst : public ::testing::Environment {
public:
    void SetUp() override {
        CVComServer::InitComServer();
        FakeSearchEngine::Register();
    }
};
::testing::Environment* const kFakeSearchFirst = ::testing::AddGlobalTestEnvironment(new FakeSearchFirst);

class WalkGuidanceServedWalk : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        CVTestClock::Freeze();
        FakeSearchEngine::ClearUrls();
        service.reset(new walkroute::WalkService(
            {"--plan", std::string(GUIDANCE_MESSAGES_DIR) + "/mercator.bin", "--protoc", PROTOC_PATH},
            "/tmp/guidance_messages_walk_" + std::to_string(getpid()) + ".log"));
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, service->Base().c_str());
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, service->Base().c_str());
    }
    void TearDown() override {
        LogicTest::TearDown();
        service.reset();
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "");
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, "");
        CVTestClock::Reset();
    }
    bool Seen(unsigned id, unsigned w, int l) {
        for (const auto& m : bus.Settled())
            if (m.id == id && m.w == w && m.l == l) return true;
        return false;
    }
    bool Arrived() {
        for (const auto& m : bus.Settled())
            if (m.id == 4098 && m.w >= 5 && m.w <= 7) return true;
        return false;
    }
    // One fix, then waits until geo-location fetched it.
    void Walk(double x, double y, float course) {
        CVTestClock::Advance(1000);
        auto* engine = static_cast<CNaviEngineControl*>(Engine());
        const unsigned before = engine->GeoLocation().FetchCount();
        _NLG_GPS_Data f{};
        f.longitude = x;
        f.latitude = y;
        f.speed = 1.4f;
        f.direction = course;
        f.accuracy = 5.0f;
        f.locationType = 1;
        ASSERT_EQ(NL_Guidance_TriggerGPSDataChange(guidance, f, static_cast<_NE_CoordsType_Enum>(7)), 0);
        ASSERT_TRUE(vitest::WaitFor([&] { return engine->GeoLocation().FetchCount() != before; }));
    }
    static NLG_RouteNode_t Node(double x, double y) {
        NLG_RouteNode_t n{};
        n.type = 1;
        n.pos = {x, y};
        return n;
    }
    std::unique_ptr<walkroute::WalkService> service;
};

}  // namespace

TEST_F(WalkGuidanceServedWalk, PlanStartPromptAndArrival) {
    ASSERT_NE(kFakeSearchFirst, nullptr);
    CVArray<NLG_RouteNode_t> nodes;
    nodes.Add(Node(7.4200, 43.7300));
    nodes.Add(Node(7.4225, 43.7310));
    ASSERT_EQ(NL_Guidance_SetNaviNodes(guidance, nodes), 0);
    ASSERT_EQ(NL_Guidance_SetLocateMode(guidance, NE_LocateMode_RealGPS), 0);
    _NE_RouteData_ModeData_t md{};
    md.calcMode = 1;
    ASSERT_EQ(NL_Guidance_CalcRoute(guidance, md), 0);
    if (!vitest::WaitFor([&] { return Seen(4099, 0, 1); }, 20000)) {
        std::string seen;
        for (const auto& m : bus.Settled()) seen += std::to_string(m.id) + "(" + std::to_string(m.w) + "," + std::to_string(m.l) + ") ";
        FAIL() << "plan result 4099 (0); bus: " << seen << "; requests: " << FakeSearchEngine::Urls().size();
    }
    EXPECT_FALSE(FakeSearchEngine::Urls().empty()) << "planned through the fake component";
    CVArray<_NE_Pos_t> shape;
    ASSERT_EQ(Engine()->GetRouteDataOfGCJ(shape), 1);
    ASSERT_GE(shape.GetSize(), 2);

    ASSERT_EQ(NL_Guidance_PrepareRouteGuide(guidance), 0);
    ASSERT_EQ(NL_Guidance_StartRouteGuide(guidance), 0);
    ASSERT_TRUE(vitest::WaitFor([&] { return Seen(4098, 1, 0); }, 20000)) << "guidance started";
    EXPECT_FALSE(speech.WaitFor(1).empty()) << "the start prompt";

    // About 1.4 m a second along the shape, then standing at the end.
    for (int i = 0; i + 1 < shape.GetSize(); ++i) {
        const _NE_Pos_t a = shape[i], b = shape[i + 1];
        const double dx = (b.x - a.x) * 100000.0, dy = (b.y - a.y) * 100000.0;
        const int steps = std::max(1, static_cast<int>(std::sqrt(dx * dx + dy * dy) / 1.4));
        const float course = static_cast<float>(std::fmod(std::atan2(dx, dy) * 180.0 / M_PI + 360.0, 360.0));
        for (int s = 0; s < steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            Walk(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, course);
        }
    }
    const _NE_Pos_t end = shape[shape.GetSize() - 1];
    for (int i = 0; i < 40 && !Arrived(); ++i) Walk(end.x + (i % 2) * 1e-7, end.y, 0.0f);
    EXPECT_TRUE(Arrived()) << "arrival 4098 (5-7)";
}
