#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_if.h"
#include "vi/vos/VMem.h"
#include "support/vitest/pb_writer.h"

using namespace walk_navi;
using _tavmo_vi::CVMem;

namespace {

std::string ReadPlan(const std::string& name) {
    std::ifstream in(std::string(WALK_PLAN_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A framed reply of (name, bytes) parts; head length as written unless
// forced.
std::string Frame(const std::vector<std::pair<std::string, std::string>>& parts, long long forcedHead = -1) {
    vdtest::Pb head;
    head.Bytes(1, "0123456789abcdef0123456789abcdef");
    std::string payload;
    for (const auto& p : parts) {
        vdtest::Pb d;
        d.U(1, payload.size()).U(2, p.second.size()).Bytes(3, p.first);
        head.Msg(3, d);
        payload += p.second;
    }
    unsigned n = forcedHead >= 0 ? static_cast<unsigned>(forcedHead) : static_cast<unsigned>(head.b.size());
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    return out + head.b + payload;
}

std::string ResultPart() { return vdtest::Pb().U(1, 1).U(2, 0).b; }

// The option's field 9 set to 1, appended to a bare plan (fields merge).
std::string WithOption9(const std::string& plan) { return plan + vdtest::Pb().Msg(3, vdtest::Pb().U(9, 1)).b; }

struct ReplyCalls {
    std::vector<_NE_RoutePlan_Result_t> results;
    static void Take(void* user, const _NE_RoutePlan_Result_t& r) { static_cast<ReplyCalls*>(user)->results.push_back(r); }
};

_NE_RouteData_ModeData_t Supplied(int mode, const std::string& bytes, unsigned routeIndex = 0, int business = 0) {
    _NE_RouteData_ModeData_t d{};
    d.businessId = business;
    d.routeIndex = routeIndex;
    d.dataMode = mode;
    d.calcMode = 1;
    d.data = reinterpret_cast<intptr_t>(bytes.data());
    d.length = static_cast<unsigned>(bytes.size());
    return d;
}

class WalkPlanReply : public ::testing::Test {
protected:
    void SetUp() override {
        live = CVMem::LiveBlocks();
        config.callback = ReplyCalls::Take;
        config.user = &calls;
        factory = new CRouteFactoryOnline;
        factory->Init(&config);
    }
    void TearDown() override {
        delete factory;
        EXPECT_EQ(CVMem::LiveBlocks(), live) << "blocks left behind";
    }
    int Legs() {
        CRoute* route = nullptr;
        factory->GetRoute(NE_RoutePlan_Mode_None, &route);
        return route ? route->GetLegSize() : -1;
    }

    long live = 0;
    ReplyCalls calls;
    CRPConfig config;
    CRouteFactoryOnline* factory = nullptr;
};

const int kParseFail13 = 13 * 1000000 + 200000001;

}  // namespace

TEST_F(WalkPlanReply, SuppliedDataGivesOneCallbackWithItsCode) {
    std::string bare = ReadPlan("one_leg.bin"), framed = ReadPlan("one_leg_framed.bin");
    std::string bad = ReadPlan("shape8.bin");
    ASSERT_FALSE(bare.empty());
    ASSERT_FALSE(bad.empty());
    std::string twoPlans = Frame({{"WalkPlan", ReadPlan("one_leg.bin")}, {"WalkPlan", ReadPlan("two_legs.bin")}});
    std::string resultLast = Frame({{"WalkPlan", bare}, {"Result", ResultPart()}});
    struct Case {
        const char* what;
        int mode;
        std::string bytes;
        unsigned routeIndex;
        int business;
        int code;
        int legs;
    } cases[] = {
        {"bare plan", 2, bare, 0, 0, 0, 1},
        {"framed Result then WalkPlan", 1, framed, 0, 0, 0, 1},
        {"framed WalkPlan then Result", 1, resultLast, 0, 0, 0, 1},
        {"two plans: the second", 1, twoPlans, 0, 0, 0, 2},
        {"bare bytes read as framed", 1, bare, 0, 0, kParseFail13, 0},
        {"route index past the routes", 2, bare, 1, 0, kParseFail13, 0},
        {"a bad step", 2, bad, 0, 0, kParseFail13, 0},
        {"a bad step with option field 9", 2, WithOption9(bad), 0, 0, 13 * 1000000 + 200000002, 0},
        {"business 7", 2, bad, 0, 7, 7 * 1000000 + 200000001, 0},
        {"business above 1000", 2, bad, 0, 2000, 2000 + 200000001, 0},
        {"only a Result part", 1, Frame({{"Result", ResultPart()}}), 0, 0, kParseFail13, 0},
        {"head length 0", 1, Frame({{"WalkPlan", bare}}, 0), 0, 0, kParseFail13, 0},
        {"head length top bit", 1, Frame({{"WalkPlan", bare}}, 0x80000010LL), 0, 0, kParseFail13, 0},
        {"head length past the end", 1, Frame({{"WalkPlan", bare}}, 0x7FFFFFF0), 0, 0, kParseFail13, 0},
        {"three bytes", 2, bare.substr(0, 3), 0, 0, kParseFail13, 0},
        {"empty", 2, std::string(), 0, 0, 0x01000000, 0},
    };
    for (const Case& c : cases) {
        calls.results.clear();
        // A copy of exactly the case's length, so ASan sees any read past it.
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        _NE_RouteData_ModeData_t d = Supplied(c.mode, c.bytes, c.routeIndex, c.business);
        d.data = exact.empty() ? 0 : reinterpret_cast<intptr_t>(exact.data());
        ASSERT_EQ(factory->CalcRoute(d), 1) << c.what;
        ASSERT_EQ(calls.results.size(), 1u) << c.what;
        const _NE_RoutePlan_Result_t& r = calls.results[0];
        EXPECT_EQ(r.result, c.code) << c.what;
        EXPECT_EQ(r.dataMode, c.mode) << c.what;
        EXPECT_EQ(r.calcMode, 1) << c.what;
        EXPECT_EQ(r.rerouteFlag, 0) << c.what;
        if (c.code == 0) {
            EXPECT_EQ(Legs(), c.legs) << c.what;
        }
    }
}

TEST_F(WalkPlanReply, BuiltRouteSetsTheEndsAndKeepsTheBytes) {
    std::string bare = ReadPlan("monaco_walk.bin");
    ASSERT_EQ(factory->CalcRoute(Supplied(2, bare)), 1);
    ASSERT_EQ(calls.results.size(), 1u);
    ASSERT_EQ(calls.results[0].result, 0);
    CRoute* route = nullptr;
    factory->GetRoute(NE_RoutePlan_Mode_None, &route);
    ASSERT_NE(route, nullptr);
    _Route_ShapeID_t id{};
    _NE_Pos_t first{}, last{};
    ASSERT_EQ(route->GetFirstShape(id, first), 1);
    ASSERT_EQ(route->GetLastShape(id, last), 1);
    EXPECT_EQ(route->GetStartNode().pos.x, first.x);
    EXPECT_EQ(route->GetEndNode().pos.y, last.y);
    _NE_RouteNode_t stored{};
    factory->GetDestNode(stored);
    EXPECT_EQ(stored.routePos.x, last.x);  // where the route reaches the destination

    unsigned length = 0;
    ASSERT_EQ(factory->GetRouteDataBuffer(length, nullptr), 1);
    ASSERT_EQ(length, bare.size());
    std::vector<char> copy(length);
    unsigned small = length - 1;
    EXPECT_EQ(factory->GetRouteDataBuffer(small, copy.data()), 5);
    ASSERT_EQ(factory->GetRouteDataBuffer(length, copy.data()), 1);
    EXPECT_EQ(std::string(copy.begin(), copy.end()), bare);
}

TEST_F(WalkPlanReply, RouteBookEntriesBecomeLegs) {
    std::string a = ReadPlan("one_leg.bin"), framed = ReadPlan("one_leg_framed.bin"), bad = ReadPlan("shape8.bin");
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> entries;
        int code;
        int calcMode;
        int legs;
    } cases[] = {
        {"three, the second empty", {{2, a}, {2, ""}, {2, a}}, 0, 1, 1},
        {"two, framed and bare", {{1, framed}, {2, a}}, 0, 1, 2},
        {"the first empty", {{2, ""}, {2, a}}, kParseFail13, 1, 0},
        {"a bad second", {{2, a}, {2, bad}}, kParseFail13, 0, -1},
    };
    for (const Case& c : cases) {
        calls.results.clear();
        CVArray<_NE_RouteData_ModeData_t> book;
        for (const auto& e : c.entries) book.Add(Supplied(e.first, e.second));
        ASSERT_EQ(factory->CalcRoute(book), 1) << c.what;
        ASSERT_EQ(calls.results.size(), 1u) << c.what;
        EXPECT_EQ(calls.results[0].result, c.code) << c.what;
        EXPECT_EQ(calls.results[0].calcMode, c.calcMode) << c.what;
        if (c.legs >= 0) {
            EXPECT_EQ(Legs(), c.legs) << c.what;
        }
    }
    CVArray<_NE_RouteData_ModeData_t> none;
    EXPECT_EQ(factory->CalcRoute(none), 0);
}

TEST_F(WalkPlanReply, OnlineWithoutPlanningComponentFailsAtOnce) {
    _NE_RouteData_ModeData_t d{};
    d.calcMode = 1;
    d.data = 1;  // a re-route
    ASSERT_EQ(factory->CalcRoute(d), 1);
    ASSERT_EQ(calls.results.size(), 1u);
    EXPECT_EQ(calls.results[0].result, 0x30000000);
    EXPECT_EQ(calls.results[0].calcMode, 1);
    EXPECT_EQ(calls.results[0].rerouteFlag, 1);
    d.dataMode = 3;  // unknown modes do nothing
    EXPECT_EQ(factory->CalcRoute(d), 1);
    EXPECT_EQ(calls.results.size(), 1u);
}

TEST_F(WalkPlanReply, BusinessIdDefaultsByNaviType) {
    struct Case {
        _NE_NaviType_Enum type;
        int given;
        int want;
    } cases[] = {{static_cast<_NE_NaviType_Enum>(0), 0, 13}, {static_cast<_NE_NaviType_Enum>(1), 0, 14},
                 {static_cast<_NE_NaviType_Enum>(2), -3, 14}, {static_cast<_NE_NaviType_Enum>(1), 9, 9}};
    for (const Case& c : cases) {
        factory->SetNaviType(c.type);
        _NE_RouteData_ModeData_t d{};
        d.businessId = c.given;
        factory->SetReqBusinessIdUseModeData(d);
        EXPECT_EQ(factory->GetBusinessId(), c.want) << c.type << " " << c.given;
    }
}

TEST(WalkPlanner, SuppliedPlanReachesTheCallbackThroughThePlanner) {
    long live = CVMem::LiveBlocks();
    {
        ReplyCalls calls;
        CRPConfig config;
        config.callback = ReplyCalls::Take;
        config.user = &calls;
        CRoutePlan plan;
        plan.Init(&config);
        std::string bare = ReadPlan("service_corner.bin");
        ASSERT_EQ(plan.CalcRoute(Supplied(2, bare)), 1);
        ASSERT_EQ(calls.results.size(), 1u);
        EXPECT_EQ(calls.results[0].result, 0);
        CRoute* route = nullptr;
        ASSERT_EQ(plan.GetRoute(NE_RoutePlan_Mode_None, &route), 1);
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->GetLegSize(), 1);
        plan.Uninit();
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}
