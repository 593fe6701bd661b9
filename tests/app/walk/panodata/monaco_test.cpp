// End to end on Monaco's streets: the walking service plans from Place
// d'Armes (its kiosk) to the Musée Océanographique (its shop; the extract
// names the square and the museum as areas, the graph keeps named points) on
// the extract's walk graph and serves its
// panoramas; the component, given the plan through SetRoute, answers each
// route-info item with the served node nearest the item's query point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/panodata/PanoDataEngine.h"
#include "pano_fixture.h"

using namespace panotest;
using _tavmo_vi::CVBundle;

namespace {

class BusCount : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    BusCount() { _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(600, this); }
    ~BusCount() override { _tavmo_vi::vi_map::CVMsg::DetachMsgObserver(600, this); }
    int Update(void*, unsigned, unsigned arg1, int) override {
        seen.Add(arg1);
        return 0;
    }
    vitest::Journal<unsigned> seen;
};

std::string UrlEncode(const std::string& s) {
    std::string out;
    char hex[4];
    for (unsigned char c : s) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

TEST(PanoMonaco, EveryItemGetsTheServedNodeNearestItsQueryPoint) {
    _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
    _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    _tavmo_vi::vi_map::CVMsg::GlobalInit();
    walkroute::WalkService service(
        {"--graph", std::string(PANO_DATA_DIR) + "/monaco_graph.json", "--sign-key", kSignKey},
        std::string(PANO_DATA_DIR) + "/service_monaco.log");
    ASSERT_GT(service.Port(), 0);
    ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, kSignKey));
    ASSERT_EQ(1, CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, service.Base().c_str()));
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
    CPanoramaDataFactory::SetRouteRetryPauseMs(10000);

    std::string plan = service.Get("/route?a=" + UrlEncode("Le Kiosque de la Place d'Armes") +
                                   "&b=" + UrlEncode("Boutique musée océanographie"));
    ASSERT_GT(plan.size(), 100u) << "the graph names both places";
    std::unique_ptr<CRoute> route = BuildRoute(plan);  // the same plan, for the expected answers
    ASSERT_TRUE(route);
    ASSERT_GT(route->GetLength(), 500.0);

    auto* engine = CreateEngine();
    ASSERT_NE(nullptr, engine);
    ASSERT_EQ(1, engine->SetRoute(&plan[0], static_cast<int>(plan.size())));
    BusCount bus;

    unsigned items = 0;
    route->GetRouteInfoItemCnt(items);
    ASSERT_GT(items, 2u);
    for (unsigned i = 0; i < items; ++i) {
        _RP_RouteInfoItem_t item, prev;
        route->GetRouteInfoItemByIdx(i, item);
        int d = item.addDist + item.length - 30;
        if (i == 0) d = d > 0 ? d : 0;
        if (i > 0) {
            route->GetRouteInfoItemByIdx(i - 1, prev);
            d = std::max(d, prev.addDist + prev.length);
        }
        CVBundle ids;
        const size_t posted = bus.seen.Copy().size();
        int answer = engine->GetPanoIDData(i, ids);
        if (answer == 0) {
            ASSERT_TRUE(vitest::WaitFor([&] { return bus.seen.Copy().size() > posted; })) << "item " << i;
            ASSERT_EQ(0u, bus.seen.Copy().back()) << "item " << i;
            answer = engine->GetPanoIDData(i, ids);
        }
        ASSERT_EQ(1, answer) << "item " << i;
        const std::string id = Utf8(*ids.GetString(CVString("panoid")));
        // The walker's point at d, and every node the service has for the
        // links around it: the answer is the nearest.
        const CRPLink* here = nullptr;
        ASSERT_TRUE(route->GetLinkByAddDist(static_cast<unsigned>(d), &here));
        _NE_Pos_t walker{};
        int seg = 0;
        double before = 0, within = 0;
        if (!CGeoMath::Geo_GetPointInPolylineByLength(here->GetLength(), here->m_shapePoints.GetData(),
                                                      here->GetShapePointCnt(), d - here->GetAddDist(), walker, seg,
                                                      before, within))
            here->GetShapePointByIdx(static_cast<unsigned>(here->GetShapePointCnt() - 1), walker);
        ASSERT_EQ(0, id.compare(0, 5, "pano-")) << id;
        // The nodes the service serves for the links around d, fetched here
        // and read with the route parser.
        CVArray<CRPLink*> around;
        route->GetLinkByAddDistAndDist(static_cast<unsigned>(d), 20, 20, around);
        std::string info = "{\"dlinks\":[";
        for (int k = 0; k < around.GetSize(); ++k) {
            _Data_LinkID_t linkId;
            around[k]->GetLinkID(linkId);
            info += std::string(k ? "," : "") + "\"" + linkId.id + "\"";
        }
        info += "]}";
        std::string reply = service.Get("/phpui2/?qt=walkpano&type=0&link_info=" + UrlEncode(info));
        CPanoramaRouteDataFactory parser;
        CVArray<CPDLinkPanoNodes> entries;
        _NE_RoutePanoData_Result_Enum status = NE_RoutePanoData_Result_Bad;
        parser.ParserPanoRoute(&reply[0], static_cast<unsigned>(reply.size()), status, entries);
        ASSERT_EQ(NE_RoutePanoData_Result_Success, status);
        double best = 1e18, chosen = -1;
        for (int e = 0; e < entries.GetSize(); ++e) {
            for (int n = 0; n < entries[e].nodes.GetSize(); ++n) {
                const _PD_PanoNode_t& node = entries[e].nodes[n];
                _NE_Pos_t at{};
                coordtrans("zq09mc", "gcj02ll", node.panoX / 100.0, node.panoY / 100.0, at.x, at.y);
                const double dist = CGeoMath::Geo_EarthDistance(at, walker);
                best = std::min(best, dist);
                if (id == node.panoId) chosen = dist;
            }
        }
        ASSERT_GE(chosen, 0.0) << id << " is one of the served nodes around item " << i;
        EXPECT_LE(chosen, best + 1.0) << "item " << i << ": " << id;
        EXPECT_LE(best, 30.0);
    }
    EXPECT_EQ(0, engine->Release());
}
