// Panorama id and route data against the local walking service: the
// request's parameters, the request id, storing the reply in the links and
// the handling of bad and incomplete replies.
#include <gtest/gtest.h>

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "pano_fixture.h"

using namespace panotest;

namespace {

std::string LinkIdOf(const CRPLink* link) {
    _Data_LinkID_t id;
    link->GetLinkID(id);
    return std::string(id.id, strnlen(id.id, sizeof id.id));
}

std::string MercatorOf(const _NE_Pos_t& p) {
    double x = 0, y = 0;
    coordtrans("gcj02ll", "zq09mc", p.x, p.y, x, y);
    return std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
}

CRPLink* LinkAt(const CRoute& route, unsigned dist) {
    const CRPLink* link = nullptr;
    route.GetLinkByAddDist(dist, &link);
    return const_cast<CRPLink*>(link);
}

class PanoRoute : public PanoService {
protected:
    void SetUp() override {
        PanoService::SetUp();
        route = ServiceRoute();
        ASSERT_TRUE(route);
        ASSERT_GT(route->GetLength(), 780.0);
        outcomes.Attach(config);
        pano.Init(&config);
        pano.SetRouteResult(route.get());
    }
    void TearDown() override { pano.Uninit(); }

    std::unique_ptr<CRoute> route;
    CPDConfig config;
    Outcomes outcomes;
    CRoutePanoramaData pano;
};

}  // namespace

TEST_F(PanoRoute, IdDataIsFetchedOnceThenAnsweredFromTheLinks) {
    char text[64];
    EXPECT_EQ(7, pano.GetPanoIDData(470, text, sizeof text));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{0, 1, route->GetID(), 0}));
    EXPECT_EQ(1, pano.GetPanoIDData(470, text, sizeof text));
    EXPECT_STREQ("pano-206_2-1", text);  // the node at 472 m

    std::vector<cJSON*> sent = s_service->Requests("walkpano");
    ASSERT_EQ(1u, sent.size());
    CVArray<CRPLink*> near;
    CPanoramaRouteDataFactory::LinksAround(*route, 470, 50, near);
    ASSERT_EQ(2, near.GetSize());
    _NE_Pos_t first{}, last{};
    near[0]->GetShapePointByIdx(0, first);
    near[1]->GetShapePointByIdx(static_cast<unsigned>(near[1]->GetShapePointCnt() - 1), last);
    const cJSON* j = sent[0];
    EXPECT_EQ("/phpui2/", walkroute::Field(j, "path"));
    EXPECT_EQ("1", walkroute::Field(j, "params.version"));
    EXPECT_EQ("0", walkroute::Field(j, "params.type"));
    EXPECT_EQ(MercatorOf(first), walkroute::Field(j, "params.start_pos"));
    EXPECT_EQ(MercatorOf(last), walkroute::Field(j, "params.end_pos"));
    EXPECT_EQ("{\"dlinks\":[\"205_1\",\"206_2\"]}", walkroute::Field(j, "params.link_info"));
    EXPECT_EQ("30", walkroute::Field(j, "params.pano_dis"));
    EXPECT_EQ("pb", walkroute::Field(j, "params.rp_format"));
    EXPECT_EQ("ok", walkroute::Field(j, "sign"));
    for (cJSON* k : sent) cJSON_Delete(k);

    // Loaded links are not asked for again.
    EXPECT_EQ(1, pano.GetPanoIDData(480, text, sizeof text));
    EXPECT_EQ(1, s_service->Count("walkpano"));
    // A short text gets at most size - 1 bytes.
    char small[6];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(1, pano.GetPanoIDData(470, small, sizeof small));
    EXPECT_STREQ("pano-", small);
    EXPECT_EQ(2, pano.GetPanoIDData(470, nullptr, 64));
}

TEST_F(PanoRoute, NewerDomainAndStatisticsGoIntoTheRequest) {
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(1);
    ASSERT_EQ(1, CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, s_service->Base().c_str()));
    config.statistics.count = 1;
    const char* key = "zz";
    const char* value = "a b&c";
    for (int i = 0; key[i]; ++i) config.statistics.entries[0].key[i] = static_cast<unsigned short>(key[i]);
    for (int i = 0; value[i]; ++i) config.statistics.entries[0].value[i] = static_cast<unsigned short>(value[i]);
    char text[64];
    EXPECT_EQ(7, pano.GetPanoIDData(100, text, sizeof text));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(0, r.status);
    std::vector<cJSON*> sent = s_service->Requests("walkpano");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("/client/phpui2/", walkroute::Field(sent[0], "path"));
    EXPECT_EQ("a b&c", walkroute::Field(sent[0], "params.zz"));
    EXPECT_EQ("ok", walkroute::Field(sent[0], "sign"));
    for (cJSON* k : sent) cJSON_Delete(k);
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
    CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "");
}

TEST_F(PanoRoute, NothingIsSentWithoutHostOrSigningKey) {
    char text[64];
    ASSERT_EQ(1, CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, ""));
    EXPECT_EQ(2, pano.GetPanoIDData(470, text, sizeof text));
    ASSERT_EQ(1, CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, s_service->Base().c_str()));
    _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_SIGN_KEY);
    EXPECT_EQ(2, pano.GetPanoIDData(470, text, sizeof text));
    EXPECT_EQ(0, s_service->Count("walkpano"));
    // The links were not left marked as requested.
    EXPECT_EQ(RP_Link_PanoData_None, LinkAt(*route, 470)->GetPanoDataStatus());
    ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, kSignKey));
    EXPECT_EQ(7, pano.GetPanoIDData(470, text, sizeof text));
}

TEST_F(PanoRoute, BadDigestReportsThreeAndPausesRequests) {
    s_service->Switch("digest=bad");
    char text[64];
    EXPECT_EQ(7, pano.GetPanoIDData(470, text, sizeof text));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{3, 1, route->GetID(), 0}));
    EXPECT_EQ(RP_Link_PanoData_None, LinkAt(*route, 470)->GetPanoDataStatus());
    EXPECT_EQ(2, pano.GetPanoIDData(470, text, sizeof text));  // within the pause
    EXPECT_EQ(1, s_service->Count("walkpano"));
    // Past the pause the links are asked for again and load.
    s_service->Switch("reset=1");
    CPanoramaDataFactory::SetRouteRetryPauseMs(0);
    EXPECT_EQ(7, pano.GetPanoIDData(470, text, sizeof text));
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(1, pano.GetPanoIDData(470, text, sizeof text));
}

TEST_F(PanoRoute, BadAndIncompleteRepliesPutTheLinksBack) {
    CPanoramaDataFactory::SetRouteRetryPauseMs(0);
    struct Case {
        const char* sw;
        unsigned dist;
        int status;
    } cases[] = {
        {"error=5", 470, 3},      {"result=none", 470, 3}, {"body=cut", 470, 3},   {"entry=missing", 470, 3},
        {"entry=longid", 700, 3}, {"status=500", 470, 1},  {"body=empty", 470, 3},
    };
    for (const Case& c : cases) {
        s_service->Switch(std::string("reset=1&") + c.sw);
        char text[64];
        EXPECT_EQ(7, pano.GetPanoIDData(c.dist, text, sizeof text)) << c.sw;
        _NE_RoutePanoData_Result_t r{};
        ASSERT_TRUE(outcomes.Next(r)) << c.sw;
        EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{c.status, 1, route->GetID(), 0})) << c.sw;
        EXPECT_EQ(RP_Link_PanoData_None, LinkAt(*route, c.dist)->GetPanoDataStatus()) << c.sw;
    }
}

TEST_F(PanoRoute, RepliesMatchLinksById) {
    CPanoramaDataFactory::SetRouteRetryPauseMs(0);
    char text[64];
    // An entry without points: the link's four shape points, without ids.
    s_service->Switch("entry=nopoints");
    EXPECT_EQ(7, pano.GetPanoIDData(700, text, sizeof text));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(0, r.status);
    CRPLink* link = LinkAt(*route, 700);
    ASSERT_EQ(4, link->GetShapePointCnt());
    CVArray<_PD_PanoNode_t> nodes;
    ASSERT_EQ(1, link->GetPanoNodeTable(nodes));
    ASSERT_EQ(4, nodes.GetSize());
    for (int i = 0; i < 4; ++i) {
        _NE_Pos_t p{};
        link->GetShapePointByIdx(static_cast<unsigned>(i), p);
        double x = 0, y = 0;
        coordtrans("gcj02ll", "zq09mc", p.x, p.y, x, y);
        EXPECT_STREQ("", nodes[i].panoId);
        EXPECT_EQ(static_cast<int>(x * 100), nodes[i].routeX);
        EXPECT_EQ(static_cast<int>(y * 100), nodes[i].panoY);
    }
    // Listed in reverse order: each link still gets its own nodes.
    s_service->Switch("reset=1&entry=reversed");
    EXPECT_EQ(7, pano.GetPanoIDData(200, text, sizeof text));
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(0, r.status);
    for (unsigned dist : {150u, 250u}) {
        CRPLink* link = LinkAt(*route, dist);
        CVArray<_PD_PanoNode_t> nodes;
        ASSERT_EQ(1, link->GetPanoNodeTable(nodes));
        const std::string prefix = "pano-" + LinkIdOf(link) + "-";
        for (int i = 0; i < nodes.GetSize(); ++i)
            EXPECT_EQ(0, std::strncmp(nodes[i].panoId, prefix.c_str(), prefix.size()));
    }
    // Loaded from the shape: the nearest node has no id.
    EXPECT_EQ(1, pano.GetPanoIDData(700, text, sizeof text));
    EXPECT_STREQ("", text);
}

TEST_F(PanoRoute, RoutePointsAroundAPosition) {
    _NE_Pos_t at{};
    LinkAt(*route, 100)->GetShapePointByIdx(0, at);
    _NE_PanoramaRoute_t points{};
    EXPECT_EQ(7, pano.GetPanoRouteData(at, 300, points));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{0, 2, route->GetID(), 0}));
    ASSERT_EQ(1, pano.GetPanoRouteData(at, 300, points));
    ASSERT_GT(points.count, 5u);
    CVArray<_PD_PanoNode_t> nodes;
    LinkAt(*route, 100)->GetPanoNodeTable(nodes);
    EXPECT_EQ(nodes[0].routeX, points.points[0].x);
    EXPECT_EQ(nodes[0].routeY, points.points[0].y);
    ReleasePanoramaRoute(points);
    EXPECT_EQ(nullptr, points.points);
}

namespace {

// Records the request id of every reply it is handed.
class RecordingRouteFactory : public CPanoramaRouteDataFactory {
public:
    int HandleDataSuccess(char* data, unsigned length, const tag_MessageExtParam& ext,
                          _NE_RoutePanoData_Result_t& out) override {
        ids.Add(ext.requestId);
        return CPanoramaRouteDataFactory::HandleDataSuccess(data, length, ext, out);
    }
    vitest::Journal<uint32_t> ids;
};

}  // namespace

TEST_F(PanoRoute, RequestIdsPackTypeRouteAndCounter) {
    pano.SetRouteResult(nullptr);
    std::unique_ptr<CRoute> five;
    for (int i = 0; i < 1100 && !five; ++i) {
        CRoute probe;
        if (probe.GetID() == 4) five = ServiceRoute();
    }
    ASSERT_TRUE(five);
    ASSERT_EQ(5u, five->GetID());
    RecordingRouteFactory factory;
    factory.Init(&config);
    factory.SetRouteResult(five.get());
    factory.SetRequestCounter(2);
    _NE_Pos_t at{};
    LinkAt(*five, 100)->GetShapePointByIdx(0, at);
    EXPECT_EQ(1, factory.RequestPanoRouteData(at, 100));
    _NE_RoutePanoData_Result_t r{};
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{0, 2, 5, 0}));
    ASSERT_EQ(1u, factory.ids.Copy().size());
    EXPECT_EQ(0x3016u, factory.ids.Copy()[0]);
    // After 0xFFFFE the counter starts again at 0, and that reply counts.
    factory.SetRequestCounter(0xFFFFE);
    EXPECT_EQ(1, factory.RequestPanoIDData(700));
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{0, 1, 5, 0}));
    EXPECT_EQ(0, factory.GetRequestCounter());
    EXPECT_EQ(0x1u | (5u << 2), factory.ids.Copy()[1]);
    EXPECT_EQ(RP_Link_PanoData_Loaded, LinkAt(*five, 700)->GetPanoDataStatus());
    factory.Uninit();
}

TEST_F(PanoRoute, ALateReplyOfAnOldRouteIsDropped) {
    std::unique_ptr<CRoute> next = ServiceRoute();
    ASSERT_TRUE(next);
    s_service->Switch("delay=800");
    char text[64];
    EXPECT_EQ(7, pano.GetPanoIDData(470, text, sizeof text));
    pano.SetRouteResult(next.get());
    route.reset();  // the old route is gone once SetRouteResult returned
    _NE_RoutePanoData_Result_t r{};
    EXPECT_FALSE(outcomes.Next(r, 1500));
    // The new route asks for itself.
    s_service->Switch("reset=1");
    EXPECT_EQ(7, pano.GetPanoIDData(470, text, sizeof text));
    ASSERT_TRUE(outcomes.Next(r));
    EXPECT_EQ(r, (_NE_RoutePanoData_Result_t{0, 1, next->GetID(), 0}));
    pano.SetRouteResult(nullptr);
}
