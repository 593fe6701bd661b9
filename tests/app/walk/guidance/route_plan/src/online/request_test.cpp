#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;
using _tavmo_vi::CVBundle;

namespace {

std::string RequestUtf8(const CVString& s) {
    int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Get(const CVBundle& b, const char* key) {
    const CVString* v = b.GetString(CVString(key));
    return v ? RequestUtf8(*v) : std::string("<none>");
}

void SetText(unsigned short* out, size_t units, const char* utf8) {
    CVString s(utf8);
    memset(out, 0, units * sizeof(unsigned short));
    for (int i = 0; i < s.GetLength() && static_cast<size_t>(i) + 1 < units; ++i) out[i] = s[i];
}

std::string MercatorXy(double x, double y) {
    double mx = 0, my = 0;
    coordtrans("gcj02ll", "zq09mc", x, y, mx, my);
    return std::to_string(static_cast<int>(mx)) + "," + std::to_string(static_cast<int>(my));
}

class WalkPlanRequest : public ::testing::Test {
protected:
    void SetUp() override {
        factory.Init(&config);
        _NE_RouteNode_t orig{};
        orig.pos = {7.4155, 43.7275};
        orig.cityId = 31;
        factory.SetOrigNode(orig);
        orig.cityId = 0;  // the last non-zero city stays
        factory.SetOrigNode(orig);
        _NE_RouteNode_t dest{};
        dest.type = 1;
        dest.pos = {7.4270, 43.7390};
        dest.cityId = 32;
        strcpy(dest.searchUid, "s-uid");
        SetText(dest.keyword, 128, "a\"b\\c&mt_rt=5");
        factory.SetDestNode(dest);
    }

    CRPConfig config;
    CRouteFactoryOnline factory;
};

}  // namespace

TEST_F(WalkPlanRequest, NormalWalkingRequestCarriesItsParameters) {
    CVArray<_NE_RouteNode_t> via;
    _NE_RouteNode_t v{};
    v.type = 1;
    v.passed = 1;
    via.Add(v);
    v.passed = 0;
    v.pos = {250.9, 399.99};
    v.cityId = 7;
    strcpy(v.uid, "v-uid");
    SetText(v.name, 128, "Quai \"A\"");
    strcpy(v.floor, "F2");
    via.Add(v);
    factory.SetViaNaviNodes(via);
    CVBundle b;
    _ReRoute_AssistantInfo_t none{};
    factory.GenerateCalcRouteURLParam(0, none, b);

    EXPECT_EQ(Get(b, "sn"), "{\"type\":1,\"uid\":\"\",\"keyword\":\"我的位置\",\"xy\":\"" + MercatorXy(7.4155, 43.7275) +
                                "\",\"keyword2\":\"\"}");
    EXPECT_EQ(Get(b, "en"), "{\"type\":1,\"xy\":\"" + MercatorXy(7.4270, 43.7390) +
                                "\",\"keyword2\":\"\",\"uid\":\"s-uid\",\"keyword\":\"a\\\"b\\\\c&mt_rt=5\"}");
    EXPECT_EQ(Get(b, "wp"),
              "[{\"type\":1,\"xy\":\"2,3\",\"keyword2\":\"\",\"uid\":\"v-uid\",\"city\":\"7\",\"keyword\":\"Quai "
              "\\\"A\\\"\",\"floor\":\"F2\"}]");
    struct Want {
        const char* key;
        const char* value;
    } wants[] = {{"version", "6"}, {"qt", "walkplan"}, {"spath_type", "1"}, {"vehicle", "<none>"},
                 {"mt_rt", "-2"},  {"sc", "31"},       {"ec", "32"},        {"c", "31"},
                 {"rp_format", "pb"}, {"from_navi", "0"}, {"wb_ver", "1"}, {"reroute_link", "<none>"},
                 {"pst_ext", "<none>"}, {"wsid", "<none>"}};
    for (const Want& w : wants) EXPECT_EQ(Get(b, w.key), w.value) << w.key;

    // All via nodes passed: no "wp" at all.
    via[1].passed = 1;
    factory.SetViaNaviNodes(via);
    CVBundle b2;
    factory.GenerateCalcRouteURLParam(0, none, b2);
    EXPECT_EQ(Get(b2, "wp"), "<none>");
}

TEST_F(WalkPlanRequest, CyclingKindsAndPolicy) {
    struct Case {
        int type;
        int reroute;
        int policy;
        const char* qt;
        const char* vehicle;
        const char* mtRt;
    } cases[] = {
        {0, 1, 3, "walkplan", "<none>", "3"}, {1, 0, 3, "cycleplan", "0", "-2"},
        {2, 1, 4, "cycleplan", "1", "4"},     {2, 1, -1, "cycleplan", "1", "-2"},
    };
    for (const Case& c : cases) {
        factory.SetNaviType(static_cast<_NE_NaviType_Enum>(c.type));
        factory.SetRoutePolicyIndex(c.policy);
        CVBundle b;
        _NE_RouteNode_t end{};
        CVArray<_NE_RouteNode_t> via;
        factory.GenerateURLParam(c.reroute, end, end, via, b);
        EXPECT_EQ(Get(b, "qt"), c.qt) << c.type;
        EXPECT_EQ(Get(b, "vehicle"), c.vehicle) << c.type;
        EXPECT_EQ(Get(b, "mt_rt"), c.mtRt) << c.type << " " << c.policy;
    }
}

TEST_F(WalkPlanRequest, ReRouteSendsSessionLinksAndRecentFixes) {
    factory.SetSesssionid(CVString("ab"));
    factory.SetRouteIdf(CVString("cd"));
    unsigned now = _tavmo_vi::V_GetTimeSecs();
    CVArray<_PositionInfo> history;
    _PositionInfo fresh{0, 0, 1000.7, 2000.2, 12, now - 5};
    _PositionInfo stale{0, 0, 1.0, 2.0, 3, now - 100};
    history.Add(fresh);
    history.Add(fresh);
    history.Add(stale);  // last and too old: no comma left dangling
    _ReRoute_AssistantInfo_t at{};
    at.x = 7.42;
    at.y = 43.73;
    strcpy(at.building, "b1");
    factory.SetReRouteAssistantInfo(at, history);
    CVBundle b;
    factory.GenerateCalcRouteURLParam(1, at, b);
    EXPECT_EQ(Get(b, "from_navi"), "1");
    EXPECT_EQ(Get(b, "wsid"), "abcd");
    EXPECT_EQ(Get(b, "reroute_link"), "{\"dlinks\":[]}");
    EXPECT_EQ(Get(b, "sn"), "{\"type\":1,\"uid\":\"\",\"keyword\":\"我的位置\",\"xy\":\"" + MercatorXy(7.42, 43.73) +
                                "\",\"keyword2\":\"\",\"building\":\"b1\"}");
    std::string one = "{\"xy\":\"1000,2000\",\"radius\":12,\"pst_type\":";
    std::string pst = Get(b, "pst_ext");
    ASSERT_EQ(pst.substr(0, one.size() + 1), "[" + one);
    EXPECT_EQ(pst.back(), ']');
    EXPECT_EQ(pst.find(",]"), std::string::npos);
    EXPECT_EQ(pst.find("\"xy\":\"1,2\""), std::string::npos);
    // The history goes with the request.
    CVString again;
    EXPECT_EQ(factory.GenerateStartPstExt(again), 2);
}

TEST_F(WalkPlanRequest, StatisticsPairsAtMostThirtyTwo) {
    config.statistics.count = 40;
    for (int i = 0; i < 32; ++i) {
        std::string k = "k" + std::to_string(i), v = "v&" + std::to_string(i);
        SetText(config.statistics.entries[i].key, 16, k.c_str());
        SetText(config.statistics.entries[i].value, 64, v.c_str());
    }
    CVBundle b;
    _ReRoute_AssistantInfo_t none{};
    factory.GenerateCalcRouteURLParam(0, none, b);
    EXPECT_EQ(Get(b, "k0"), "v&0");
    EXPECT_EQ(Get(b, "k31"), "v&31");
}

TEST_F(WalkPlanRequest, EveryThirdReRouteGivesUpAViaNode) {
    CVArray<_NE_RouteNode_t> via;
    _NE_RouteNode_t v{};
    via.Add(v);
    via.Add(v);
    factory.SetViaNaviNodes(via);
    _NE_RouteData_ModeData_t d{};
    d.calcMode = 1;
    ASSERT_EQ(factory.CalcRoute(d), 1);  // normal: the count starts again
    d.data = 1;
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(factory.CalcRoute(d), 1);
        CVArray<_NE_RouteNode_t> now;
        factory.GetViaNaviNodes(now);
        EXPECT_EQ(now[0].passed, i >= 3 ? 1 : 0) << i;
        EXPECT_EQ(now[1].passed, 0) << i;
    }
}

TEST_F(WalkPlanRequest, ReRouteNamesTheLinksJustBehind) {
    FILE* f = fopen(WALK_PLAN_DIR "/one_leg.bin", "rb");
    ASSERT_NE(f, nullptr);
    std::string plan;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) plan.append(chunk, n);
    fclose(f);
    _NE_RouteData_ModeData_t d{};
    d.dataMode = 2;
    d.calcMode = 1;
    d.data = reinterpret_cast<intptr_t>(plan.data());
    d.length = static_cast<unsigned>(plan.size());
    ASSERT_EQ(factory.CalcRoute(d), 1);
    CRoute* route = nullptr;
    factory.GetRoute(NE_RoutePlan_Mode_None, &route);
    ASSERT_NE(route, nullptr);
    ASSERT_EQ(route->GetLegSize(), 1);
    // 1 m along: from the link covering 0 m, links until 50 m are covered:
    // the whole 45 m route, in route order.
    _NE_RouteData_ModeData_t again{};
    again.calcMode = 1;
    again.data = 1;
    again.length = 1;
    ASSERT_EQ(factory.CalcRoute(again), 1);
    CVBundle b;
    factory.AddReRouteURLParam(b);
    EXPECT_EQ(Get(b, "reroute_link"), "{\"dlinks\":[\"first-link-id-l\",\"link1\",\"link2\",\"link1\"]}");
}
