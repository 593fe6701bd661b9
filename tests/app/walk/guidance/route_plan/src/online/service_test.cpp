// Walk plans through the search component's GET road (a test component that
// signs, sends with the real HTTP client and checks replies with the
// protocol component) and the local planning service on loopback.
#include <cJSON.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "support/vitest/wait.h"
#include "support/walkfakes/search_engine.h"
#include "support/walkroute/walk_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"

using namespace walk_navi;

namespace {

const char kSignKey[] = "walk-plan-test-key";
const char kKeyword[] = "a\"b\\c&mt_rt=5";

struct ServiceCalls {
    std::mutex mutex;
    std::vector<_NE_RoutePlan_Result_t> results;
    static void Take(void* user, const _NE_RoutePlan_Result_t& r) {
        ServiceCalls* self = static_cast<ServiceCalls*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->results.push_back(r);
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
    _NE_RoutePlan_Result_t Last() {
        std::lock_guard<std::mutex> lock(mutex);
        return results.back();
    }
};

std::string OnlineSource(const char* file) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    return std::string(src ? src : "") + "/tests/app/walk/guidance/route_plan/src/online/" + file;
}

// A string member of a JSON object ("" when absent).
std::string Text(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : "";
}

class WalkPlanService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        s_service = new walkroute::WalkService({"--graph", OnlineSource("data/corner_graph.json"), "--sign-key", kSignKey},
                                               std::string(WALK_PLAN_DIR) + "/service_test.log");
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override {
        ASSERT_GT(s_service->Port(), 0);
        CVComServer::InitComServer();
        ASSERT_EQ(walkfakes::FakeSearchEngine::Register(), V_S_OK);
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, kSignKey));
        ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, s_service->Base().c_str()), 1);
        _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
        s_service->Switch("reset=1");
        s_service->Mark();
        config.callback = ServiceCalls::Take;
        config.user = &calls;
        factory.Init(&config);
        _NE_RouteNode_t start{};
        start.pos = {7.4201, 43.7301};  // the graph's "Start" and "End"
        start.cityId = 92;
        factory.SetOrigNode(start);
        _NE_RouteNode_t end{};
        end.type = 1;
        end.pos = {7.4222, 43.7286};
        CVString keyword(kKeyword);
        for (int i = 0; i < keyword.GetLength() && i < 127; ++i) end.keyword[i] = keyword[i];
        factory.SetDestNode(end);
    }
    void TearDown() override {
        factory.Uninit();
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, "");
        _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(1);
        CVComServer::UnitComServer();
    }

    // Plans (re-routes with reroute 1) and waits for the callback: its result.
    int Plan(int reroute = 0, int yawFlag = 0) {
        size_t before = calls.Count();
        _NE_RouteData_ModeData_t d{};
        d.calcMode = 1;
        d.data = reroute;
        d.length = 20;
        d.yawFlag = yawFlag;
        if (factory.CalcRoute(d) != 1) return -1;
        if (!vitest::WaitFor([&] { return calls.Count() > before; }, 30000)) return -2;
        return calls.Last().result;
    }

    static walkroute::WalkService* s_service;
    ServiceCalls calls;
    CRPConfig config;
    CRouteFactoryOnline factory;
};

walkroute::WalkService* WalkPlanService::s_service = nullptr;

}  // namespace

TEST_F(WalkPlanService, AWalkIsPlannedSignedAndBuiltAsServed) {
    ASSERT_EQ(Plan(), 0);
    CRoute* route = nullptr;
    ASSERT_EQ(factory.GetRoute(NE_RoutePlan_Mode_None, &route), 1);
    ASSERT_NE(route, nullptr);
    ASSERT_EQ(route->GetLegSize(), 1);
    double links = 0.0;
    for (int s = 0; s < (*route)[0]->GetStepSize(); ++s) {
        const CRouteStep* step = (*route)[0]->GetStep(static_cast<unsigned>(s));
        for (int k = 0; k < step->GetLinkCount(); ++k) links += step->GetLink(static_cast<unsigned>(k))->GetLength();
    }
    EXPECT_GT(links, 100.0);
    EXPECT_EQ(route->GetLength(), links);

    std::vector<cJSON*> logged = s_service->Requests("walkplan");
    ASSERT_EQ(logged.size(), 1u);
    const cJSON* params = cJSON_GetObjectItemCaseSensitive(logged[0], "params");
    EXPECT_EQ(Text(logged[0], "sign"), "ok") << "the service's HMAC of the signed text";
    struct {
        const char* key;
        const char* value;
    } wants[] = {{"qt", "walkplan"}, {"version", "6"}, {"rp_format", "pb"}, {"spath_type", "1"},
                 {"from_navi", "0"}, {"mt_rt", "-2"},  {"wb_ver", "1"},      {"sc", "92"}};
    for (const auto& w : wants) EXPECT_EQ(Text(params, w.key), w.value) << w.key;
    cJSON* end = cJSON_Parse(Text(params, "en").c_str());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(Text(end, "keyword"), kKeyword) << "arrives intact";
    cJSON_Delete(end);
    for (cJSON* j : logged) cJSON_Delete(j);

    // A walking re-route off a yaw says so; the session and the links behind go along.
    _ReRoute_AssistantInfo_t here{};
    here.x = 7.4205;
    here.y = 43.7299;
    CVArray<_PositionInfo> history;
    factory.SetReRouteAssistantInfo(here, history);
    s_service->Mark();
    ASSERT_EQ(Plan(1, 1), 0);
    logged = s_service->Requests("walkplan");
    ASSERT_EQ(logged.size(), 1u);
    params = cJSON_GetObjectItemCaseSensitive(logged[0], "params");
    EXPECT_EQ(Text(params, "from_navi"), "1");
    EXPECT_EQ(Text(params, "yaw_from"), "1");
    cJSON* behind = cJSON_Parse(Text(params, "reroute_link").c_str());
    ASSERT_NE(behind, nullptr);
    EXPECT_GE(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(behind, "dlinks")), 1);
    cJSON_Delete(behind);
    EXPECT_EQ(Text(logged[0], "sign"), "ok");
    for (cJSON* j : logged) cJSON_Delete(j);
}

// Failures come back in the result word as the component's error numbers
// (walking business 13): 1xx for the service's own error, 2xx for a reply
// that fails its check or a plan the factory cannot build.
TEST_F(WalkPlanService, FailuresReachTheCallbackAsErrorNumbers) {
    struct {
        const char* ctl;
        int result;
    } cases[] = {
        {"error=5", 113000005},        // the Result's error
        {"digest=bad", 213001030},     // the frame's digest does not hold
        {"result=none", 213001030},    // no Result part
        {"body=empty", 213001030},     // nothing to check
        {"body=cut", 213001030},       // half a frame
        {"status=500", 213001061},     // the transfer failed
    };
    for (const auto& c : cases) {
        s_service->Switch(std::string("reset=1&") + c.ctl);
        EXPECT_EQ(Plan(), c.result) << c.ctl;
        CRoute* route = nullptr;
        factory.GetRoute(NE_RoutePlan_Mode_None, &route);
        EXPECT_TRUE(route == nullptr || route->GetLegSize() == 0) << c.ctl;
    }
    s_service->Switch("reset=1");
    EXPECT_EQ(Plan(), 0) << "the next good reply builds again";
}

TEST_F(WalkPlanService, APlanTheFactoryCannotBuildFailsWithItsOwnCode) {
    walkroute::WalkService bad({"--plan", std::string(WALK_PLAN_DIR) + "/shape8.bin", "--sign-key", kSignKey},
                               std::string(WALK_PLAN_DIR) + "/service_test_shape8.log");
    ASSERT_GT(bad.Port(), 0);
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, bad.Base().c_str()), 1);
    EXPECT_EQ(Plan(), 213000001);  // an 8-value shape
}

TEST_F(WalkPlanService, WithoutAHostNothingIsSent) {
    CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, "");
    EXPECT_EQ(Plan(), 0x30000000);
    EXPECT_EQ(s_service->Count("walkplan"), 0);
}
