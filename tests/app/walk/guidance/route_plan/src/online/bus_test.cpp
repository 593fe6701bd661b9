#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

using namespace walk_navi;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVMem;
using _tavmo_vi::vi_map::CVMsg;

namespace {

std::string Utf8(const CVString& s) {
    int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

// A search component that records what it is asked and answers with canned
// reply bytes; registered under the search component's id before the
// factory registers its own.
class CannedSearch final : public CSearchEngineInterface {
public:
    static CannedSearch* s_last;
    static std::string s_reply;

    VHRESULT QueryInterface(const CVString&, void** out) override {
        *out = this;
        return V_S_OK;
    }
    int AddRef() override { return ++refs; }
    int Release() override {
        int left = --refs;
        if (left == 0) {
            s_last = nullptr;
            delete this;
        }
        return left;
    }
    int Init(int mode) override {
        initMode = mode;
        return 1;
    }
    VHRESULT Request(const CVBundle& bundle, int& id) override {
        if (refuse) return V_E_FAIL;
        requests.push_back(bundle);
        id = 700 + static_cast<int>(requests.size());
        return V_S_OK;
    }
    VHRESULT GetResult(int id, void** bytes, int& length, EN_EXPECT_DATA_TYPE type) override {
        if (type != EN_EXPECT_DATA_PROTOBUF || id != 700 + static_cast<int>(requests.size())) return V_E_FAIL;
        *bytes = CVMem::Allocate(s_reply.size() + 1, __FILE__, __LINE__);
        memcpy(*bytes, s_reply.data(), s_reply.size());
        length = static_cast<int>(s_reply.size());
        return V_S_OK;
    }
    VHRESULT CancelRequest(int id) override {
        cancelled.push_back(id);
        return V_S_OK;
    }
    static VHRESULT Create(const CVString&, void** out) {
        s_last = new CannedSearch;
        *out = s_last;
        return V_S_OK;
    }

    int refs = 1;
    int initMode = 0;
    bool refuse = false;
    std::vector<CVBundle> requests;
    std::vector<int> cancelled;
};

CannedSearch* CannedSearch::s_last = nullptr;
std::string CannedSearch::s_reply;

struct Calls {
    std::vector<_NE_RoutePlan_Result_t> results;
    std::atomic<int> count{0};
    static void Take(void* user, const _NE_RoutePlan_Result_t& r) {
        static_cast<Calls*>(user)->results.push_back(r);
        ++static_cast<Calls*>(user)->count;
    }
};

class WalkPlanBus : public ::testing::Test {
protected:
    void SetUp() override {
        CVMsg::GlobalInit();
        CVComServer::InitComServer();
        ASSERT_EQ(CVComServer::ComRegist(CVString("tavmo_map_search_engine_0"), CannedSearch::Create), V_S_OK);
        std::ifstream in(std::string(WALK_PLAN_DIR) + "/one_leg_framed.bin", std::ios::binary);
        CannedSearch::s_reply.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(CannedSearch::s_reply.empty());
        config.callback = Calls::Take;
        config.user = &calls;
        factory.Init(&config);
        ASSERT_NE(CannedSearch::s_last, nullptr);
    }
    void TearDown() override {
        factory.Uninit();
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, "");
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "");
        _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(1);
        CVComServer::UnitComServer();
    }
    void Send(unsigned id, int status, int requestId) {
        CVMsg::SendMessage(id, 0, status, reinterpret_cast<void*>(static_cast<intptr_t>(requestId)));
    }
    int Calc(int reroute = 0) {
        _NE_RouteData_ModeData_t d{};
        d.calcMode = 1;
        d.data = reroute;
        return factory.CalcRoute(d);
    }

    Calls calls;
    CRPConfig config;
    CRouteFactoryOnline factory;
};

}  // namespace

TEST_F(WalkPlanBus, NoHostFailsAtOnceAndSendsNothing) {
    EXPECT_EQ(CannedSearch::s_last->initMode, 2);
    EXPECT_EQ(factory.GetRequestId(), 0x789ABCDE);
    // The newer service is in use: the classic host alone is not enough.
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, "http://127.0.0.1:9"), 1);
    ASSERT_EQ(Calc(), 1);
    ASSERT_EQ(calls.results.size(), 1u);
    EXPECT_EQ(calls.results[0].result, 0x30000000);
    EXPECT_TRUE(CannedSearch::s_last->requests.empty());
}

TEST_F(WalkPlanBus, ReplyOfTheRunningRequestBuildsTheRoute) {
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "http://127.0.0.1:8"), 1);
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, "http://127.0.0.1:9"), 1);
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
    ASSERT_EQ(Calc(), 1);
    ASSERT_EQ(CannedSearch::s_last->requests.size(), 1u);
    EXPECT_TRUE(calls.results.empty());
    const CVBundle& req = CannedSearch::s_last->requests[0];
    EXPECT_EQ(Utf8(req.GetStringOr(CVString("domain"))), "http://127.0.0.1:9/phpui2/");
    const CVBundle* ext = req.GetBundle(CVString("ext_param"));
    ASSERT_NE(ext, nullptr);
    EXPECT_TRUE(ext->GetBool(CVString("b_sign")));
    EXPECT_FALSE(ext->GetBool(CVString("b_user_param")));
    EXPECT_EQ(ext->GetInt(CVString("businessid")), 13);
    const CVBundle* uri = req.GetBundle(CVString("uri_param"));
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(Utf8(uri->GetStringOr(CVString("qt"))), "walkplan");
    EXPECT_EQ(factory.GetRequestId(), 701);

    // Foreign ids and other requests' ends change nothing.
    Send(2008, 0, 0x789ABCDE + 1);
    Send(600, 0, 12);
    EXPECT_TRUE(calls.results.empty());
    Send(2008, 0, 701);
    ASSERT_EQ(calls.results.size(), 1u);
    EXPECT_EQ(calls.results[0].result, 0);
    EXPECT_EQ(calls.results[0].dataMode, 0);
    CRoute* route = nullptr;
    factory.GetRoute(NE_RoutePlan_Mode_None, &route);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->GetLegSize(), 1);
    // Answered once: the factory left the bus.
    Send(2008, 0, 701);
    EXPECT_EQ(calls.results.size(), 1u);
}

TEST_F(WalkPlanBus, FailuresPausesAndCancels) {
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "http://127.0.0.1:8"), 1);
    struct Case {
        const char* what;
        unsigned message;
        int status;
        int paused;
        int calls;
        int code;
    } cases[] = {
        {"2008 with a failure status", 2008, 113000005, 0, 1, 113000005},
        {"another message of the request", 2010, 7, 0, 1, 7},
        {"a reply while paused", 2008, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        calls.results.clear();
        factory.ResumeReRouteCalcRoute();
        ASSERT_EQ(Calc(), 1) << c.what;
        ASSERT_FALSE(CannedSearch::s_last->requests.empty()) << c.what;
        EXPECT_EQ(Utf8(CannedSearch::s_last->requests.back().GetStringOr(CVString("domain"))),
                  "http://127.0.0.1:8/client/phpui2/");
        int id = factory.GetRequestId();
        if (c.paused) {
            factory.PauseReRouteCalcRoute();
            EXPECT_EQ(CannedSearch::s_last->cancelled.back(), id) << c.what;
        }
        Send(c.message, c.status, id);
        ASSERT_EQ(static_cast<int>(calls.results.size()), c.calls) << c.what;
        if (c.calls) {
            EXPECT_EQ(calls.results[0].result, c.code) << c.what;
        }
        Send(2008, 0, id);  // detached either way
        EXPECT_EQ(static_cast<int>(calls.results.size()), c.calls) << c.what;
    }
}

TEST_F(WalkPlanBus, RemovingTheRouteWhileAPostedReplyIsBuilt) {
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "http://127.0.0.1:8"), 1);
    for (int round = 0; round < 20; ++round) {
        int before = calls.count.load();
        ASSERT_EQ(Calc(), 1);
        int id = factory.GetRequestId();
        CVMsg::PostMessage(2008, 0, 0, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        factory.RemoveRoute();  // the reply finds a route or none, never a freed one
        // With no route left the reply is dropped without a callback.
        (void)vitest::WaitFor([&] { return calls.count.load() > before; }, 50);
    }
}

TEST_F(WalkPlanBus, RefusedRequestFailsAtOnceAndLeavesTheBus) {
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "http://127.0.0.1:8"), 1);
    CannedSearch::s_last->refuse = true;
    ASSERT_EQ(Calc(), 1);
    ASSERT_EQ(calls.results.size(), 1u);
    EXPECT_EQ(calls.results[0].result, 0x30000000);
    EXPECT_EQ(calls.results[0].calcMode, 1);
    // No reply is awaited: a late message with the refused id is not taken.
    Send(2008, 0, factory.GetRequestId());
    EXPECT_EQ(calls.results.size(), 1u);

    int id = 0;
    EXPECT_EQ(factory.SearchRoutePlan(CVBundle(), id), 2);
    CannedSearch::s_last->refuse = false;
    EXPECT_EQ(factory.SearchRoutePlan(CVBundle(), id), 1);
    EXPECT_EQ(id, 701);
}
