// Shared set-up of the panorama suites: the local walking service on
// loopback (with a signing key and the service hosts pointed at it), routes
// built from its plans or from plan files, and a journal of outcomes.
#pragma once

#include <cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "app/walk/panodata/VPanoDataFactory.h"
#include "app/walk/panodata/walk_panorama_data_storeroom.h"
#include "support/vitest/journal.h"
#include "support/vitest/wait.h"
#include "support/walkroute/walk_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"

namespace walk_navi {

inline bool operator==(const _NE_RoutePanoData_Result_t& a, const _NE_RoutePanoData_Result_t& b) {
    return a.status == b.status && a.type == b.type && a.routeId == b.routeId && a.key == b.key;
}

inline std::ostream& operator<<(std::ostream& o, const _NE_RoutePanoData_Result_t& r) {
    return o << "{" << r.status << ", " << r.type << ", " << r.routeId << ", " << r.key << "}";
}

}  // namespace walk_navi

namespace panotest {

using namespace walk_navi;

constexpr const char* kSignKey = "pano-sign-key";

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string Utf8(const CVString& s) {
    int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

// A route built from bare walk-plan bytes; null when they do not build.
inline std::unique_ptr<CRoute> BuildRoute(const std::string& bytes) {
    _WalkPlan plan;
    std::memset(&plan, 0, sizeof plan);
    std::string copy = bytes;
    if (copy.empty() || !_tavmo_vi::nanopb_decode_walk_plan(&copy[0], static_cast<int>(copy.size()), &plan))
        return nullptr;
    auto route = std::make_unique<CRoute>();
    CRouteFactoryOnline builder;
    const int built = builder.GenerateRoute(plan, *route, 0, 0);
    _tavmo_vi::nanopb_release_walk_plan(&plan);
    if (built != 0) return nullptr;
    route->Build();
    return route;
}

// A new panorama data component (one reference), initialised with an empty
// bundle; null when it cannot be made.
inline _tavmo_framework::IVPanoDataInterface* CreateEngine() {
    void* out = nullptr;
    if (_tavmo_framework::IVPanoDataFactory::CreateInstance(CVString(_tavmo_framework::kPanoDataInterfaceId), &out) !=
        0)
        return nullptr;
    auto* engine = static_cast<_tavmo_framework::IVPanoDataInterface*>(out);
    _tavmo_vi::CVBundle none;
    engine->Init(none);
    return engine;
}

// Outcomes delivered through a configuration's callback.
class Outcomes {
public:
    static void CallBack(void* user, const _NE_RoutePanoData_Result_t& result) {
        static_cast<Outcomes*>(user)->m_seen.Add(result);
    }
    void Attach(CPDConfig& config) {
        config.callback = &Outcomes::CallBack;
        config.user = this;
    }
    // The next outcome within ms; false when none came.
    bool Next(_NE_RoutePanoData_Result_t& out, int ms = 15000) {
        if (!vitest::WaitFor([&] { return m_seen.Copy().size() > m_taken; }, ms)) return false;
        out = m_seen.Copy()[m_taken++];
        return true;
    }
    size_t Delivered() { return m_seen.Copy().size(); }

private:
    vitest::Journal<_NE_RoutePanoData_Result_t> m_seen;
    size_t m_taken = 0;
};

// The walking service on the test graph for the whole suite.
class PanoService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        std::string graph = std::string(PANO_SOURCE_DIR) + "/data/pano_graph.json";
        s_service = new walkroute::WalkService({"--graph", graph, "--sign-key", kSignKey, "--image", JpegPath()},
                                               std::string(PANO_DATA_DIR) + "/service_" + SuiteTag() + ".log");
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override {
        ASSERT_GT(s_service->Port(), 0);
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, kSignKey));
        ASSERT_EQ(1, CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, s_service->Base().c_str()));
        ASSERT_EQ(1, CWalkServiceHosts::SetHost(CWalkServiceHosts::kPanoImage, s_service->Base().c_str()));
        _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
        CPanoramaDataFactory::SetRouteRetryPauseMs(10000);
        CPanoramaDataFactory::SetMaxRouteReplyBytes(1u << 20);
        CPanoramaDataFactory::SetMaxImageReplyBytes(4u << 20);
        s_service->Switch("reset=1");
        s_service->Mark();
    }

    // The service's plan between the test graph's places.
    static std::unique_ptr<CRoute> ServiceRoute() { return BuildRoute(s_service->Get("/route?a=Start&b=End")); }

    // A JPEG made with cjpeg (its bytes hold zeros), written once per run.
    static std::string JpegPath() {
        std::string path = std::string(PANO_DATA_DIR) + "/pano_" + SuiteTag() + ".jpg";
        std::string pgm = std::string(PANO_DATA_DIR) + "/pano_" + SuiteTag() + ".pgm";
        {
            std::ofstream out(pgm, std::ios::binary);
            out << "P5\n40 30\n255\n";
            for (int i = 0; i < 40 * 30; ++i) out.put(static_cast<char>((i * 7) & 0xFF));
        }
        vitest::CommandOutput("cjpeg -quality 90 '" + pgm + "' > '" + path + "'");
        return path;
    }
    static std::string SuiteTag() {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        return suite ? suite->name() : "suite";
    }

    static inline walkroute::WalkService* s_service = nullptr;
};

}  // namespace panotest
