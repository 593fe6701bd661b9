// Route-info item panoramas from the local walking service: the service
// plans on a generated graph (data/item_pano_graph.py: 20 m north, 480 m
// east, 50 m north, one link each) and serves a panorama point every 30 m of
// each link, named "pano-<link>-<n>", so the id the engine answers tells
// where along the route it asked.
#include <memory>
#include <string>
#include <vector>

#include "app/walk/guidance/util/walk_service_hosts.h"
#include "generator_fixture.h"
#include "support/vitest/wait.h"
#include "support/walkguide/plan_route.h"
#include "support/walkroute/walk_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"

namespace walk_navi {
namespace {

using _tavmo_vi::CVStartupDefaults;
using _tavmo_vi::vi_map::CVHttpClient;

constexpr const char* kItemPanoSignKey = "item-pano-key";

class ServedItemPanorama : public GeneratorTest {
protected:
    static void SetUpTestSuite() {
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
    }
    void SetUp() override {
        GeneratorTest::SetUp();
        m_service.reset(new walkroute::WalkService(
            {"--graph", std::string(NAVI_ENGINE_DATA_DIR) + "/item_pano_graph.json", "--sign-key", kItemPanoSignKey},
            std::string(NAVI_ENGINE_DATA_DIR) + "/item_pano_service.log"));
        ASSERT_GT(m_service->Port(), 0);
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, kItemPanoSignKey));
        ASSERT_EQ(1, CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, m_service->Base().c_str()));
        CVHttpClient::SetNewDomainEnable(0);
    }
    void TearDown() override {
        GeneratorTest::TearDown();  // the engine and its requests end first
        m_service.reset();
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, "");
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_SIGN_KEY);
    }

    // Panorama outcomes the engine was handed so far (their commands).
    std::vector<_NE_RoutePanoData_Result_t> Outcomes() {
        std::vector<_NE_RoutePanoData_Result_t> out;
        for (const _Navi_Message_t& m : m_peer->Taken())
            if (m.kind == NC_Kind_RoutePanoDataResult) out.push_back(m.payload.panoResult);
        return out;
    }

    std::unique_ptr<walkroute::WalkService> m_service;
};

TEST_F(ServedItemPanorama, ItemsAnswerThreeWhileFetchedThenThePointAtTheirLookBack) {
    // The service fills its panorama points for the links of plans it made.
    m_route = walkguide::RouteFromPlanBytes(m_service->Get("/route?a=Start&b=End"));
    ASSERT_NE(m_route, nullptr);
    m_peer->SetRoute(m_route);
    ASSERT_EQ(m_peer->BuildRouteInfo(m_route), 1);
    _NE_RouteInfo_t info{};
    ASSERT_EQ(m_engine->GetRouteInfo(NE_RoutePlan_Mode_None, info), 1);
    ASSERT_EQ(info.itemCount, 3u);
    ASSERT_NE(info.items, nullptr);
    EXPECT_EQ(info.items[0].length, 20);
    EXPECT_EQ(info.items[1].length, 480);
    CNaviEngineGuidanceIF::ReleaseRouteInfo(info);

    // The long item first: asking for the short one would bring Rue Longue's
    // points along (its link lies within the request's buffer).
    struct Case {
        unsigned index;
        const char* id;
    } cases[] = {
        {1, "pano-302_0-15"},  // ends at 500 m, asked at 470: Rue Longue's point 450 m from its start
        {0, "pano-301_0-0"},   // ends at 20 m, asked at 0: Rue Courte's first point
    };
    for (const Case& c : cases) {
        const size_t before = Outcomes().size();
        _NE_PanoramaRequestData_t request{};
        EXPECT_EQ(m_engine->GetRouteInfoItemPano(c.index, request), 3) << c.index;
        ASSERT_TRUE(vitest::WaitFor([&] { return Outcomes().size() > before; }, 15000)) << c.index;
        const _NE_RoutePanoData_Result_t outcome = Outcomes().back();
        EXPECT_EQ(outcome.status, NE_RoutePanoData_Result_Success) << c.index;
        EXPECT_EQ(outcome.type, NE_RoutePanoData_Type_ID) << c.index;
        EXPECT_EQ(m_engine->GetRouteInfoItemPano(c.index, request), 1) << c.index;
        EXPECT_STREQ(request.panoId, c.id) << c.index;
    }
    EXPECT_EQ(m_service->Count("walkpano"), 2);
}

}  // namespace
}  // namespace walk_navi
