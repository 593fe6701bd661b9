// The indoor simulator driven through its flat API with stepped ticks: the
// notices on the map message bus, the point queue, commands at ticks, the
// walker's distance and the thread's start, stop and release.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/indoorsimulate/src/indoor_simulate_control/indoor_simulate_api.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/walk/indoor_plan.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

using namespace walk_navi;
using _tavmo_vi::vi_map::CVMsg;

namespace {

// Records the simulator's notices 4097-4103.
class IndoorNotices : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    struct Msg {
        unsigned id;
        unsigned first;
        int second;
    };
    IndoorNotices() {
        for (unsigned id = 4097; id <= 4103; ++id) CVMsg::AttachMsgObserver(id, this);
        CVMsg::AttachMsgObserver(kMarker, this);
    }
    ~IndoorNotices() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int first, int second) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (id == kMarker)
            m_markers = first;
        else
            m_seen.push_back({id, first, second});
        m_cv.notify_all();
        return 0;
    }
    // Everything posted so far, once delivered; the record starts again.
    std::vector<Msg> Take() {
        const unsigned n = ++m_next;
        CVMsg::PostMessage(kMarker, n, 0, nullptr);
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait_for(g, std::chrono::seconds(10), [&] { return m_markers >= n; });
        std::vector<Msg> out;
        out.swap(m_seen);
        return out;
    }

private:
    static constexpr unsigned kMarker = 0x7FFF4399u;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Msg> m_seen;
    unsigned m_markers = 0;
    unsigned m_next = 0;
};

std::vector<unsigned> Ids(const std::vector<IndoorNotices::Msg>& msgs) {
    std::vector<unsigned> ids;
    for (const auto& m : msgs) ids.push_back(m.id);
    return ids;
}

int Count(const std::vector<IndoorNotices::Msg>& msgs, unsigned id) {
    int n = 0;
    for (const auto& m : msgs) n += m.id == id ? 1 : 0;
    return n;
}

// GCJ-02 of a queued Mercator point.
_NE_Pos_t ToGcj(const Walk_IndoorSimulate_Point& p) {
    _NE_Pos_t out{0, 0};
    coordtrans("zq09mc", "gcj02ll", p.x, p.y, out.x, out.y);
    return out;
}

class IndoorSimulate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CVMsg::GlobalInit());
        CIndoorSimulateCore::SetTickInterval(0);
        m_live = CVMem::LiveBlocks();
        ASSERT_EQ(Walk_IndoorSimulateCreate(), 0);
        m_notices.reset(new IndoorNotices);
    }
    void TearDown() override {
        Walk_IndoorSimulateRelease();
        m_notices->Take();  // what the bus still carried is delivered and freed
        m_notices.reset();
        CIndoorSimulateCore::SetTickInterval(CIndoorSimulateCore::kTickMs);
        EXPECT_EQ(CVMem::LiveBlocks(), m_live) << "CVMem blocks leaked";
    }
    int ParsePlan(const indoorplan::Plan& plan) {
        m_bytes = indoorplan::Encode(plan);
        WalkRoute route{0, m_bytes.data(), static_cast<uint32_t>(m_bytes.size())};
        return Walk_IndoorSimulateParserRoute(route);
    }
    // Parses, starts and takes the notices so far.
    void StartOn(const indoorplan::Plan& plan) {
        ASSERT_EQ(ParsePlan(plan), 0);
        ASSERT_EQ(Walk_IndoorSimulateStart(), 0);
        m_notices->Take();
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(Core()->StepTick(), 1);
    }
    std::vector<Walk_IndoorSimulate_Point> TakePoints() {
        std::vector<Walk_IndoorSimulate_Point> out;
        Walk_IndoorSimulate_Point p;
        while (Walk_GetIndoorSimulatePoint(p) == 0) out.push_back(p);
        return out;
    }
    double Walked() { return Core()->Calculator().GetWalkedDistance(); }
    CIndoorSimulateCore* Core() { return IndoorSimulateCore(); }
    const CSimulateIndoorRouteStep* Step(int i) { return Core()->Route().get_step(IndoorSimulateStepId{0, i}); }

    std::unique_ptr<IndoorNotices> m_notices;
    std::string m_bytes;
    long m_live = 0;
};

TEST_F(IndoorSimulate, ParseResultsArePosted) {
    EXPECT_EQ(ParsePlan(indoorplan::Steps({10})), 0);
    indoorplan::Plan bad = indoorplan::Steps({10});
    bad.indoor[0].legs[0].steps[0].shape.resize(8);
    EXPECT_EQ(ParsePlan(bad), 1);
    EXPECT_EQ(Core()->Route().get_leg_count(), 0);
    const auto msgs = m_notices->Take();
    EXPECT_EQ(Ids(msgs), (std::vector<unsigned>{4097, 4098}));
}

TEST_F(IndoorSimulate, TheFirstTickEntersStepZeroAndTheSecondQueuesAPointOnTheShape) {
    StartOn(indoorplan::Steps({10, 20, 30}));
    Tick();
    auto msgs = m_notices->Take();
    ASSERT_EQ(Count(msgs, 4102), 1);
    EXPECT_EQ(msgs[0].id, 4102u);
    EXPECT_EQ(msgs[0].first, 0u);
    EXPECT_EQ(Count(msgs, 4099), 0);
    EXPECT_TRUE(TakePoints().empty());

    Tick();
    msgs = m_notices->Take();
    ASSERT_EQ(Count(msgs, 4099), 1);
    const std::vector<Walk_IndoorSimulate_Point> points = TakePoints();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(msgs[0].first, static_cast<unsigned>(points[0].x));
    EXPECT_EQ(msgs[0].second, points[0].y);
    EXPECT_EQ(points[0].stepIndex, 0);
    EXPECT_EQ(points[0].shapeIndex, 1);
    // 0.8 m from the shape's start, along its line.
    const _NE_Pos_t at = ToGcj(points[0]);
    const _NE_Pos_t start = Step(0)->GetShape()[0];
    EXPECT_NEAR(CGeoMath::Geo_EarthDistance(start, at), 0.8, 1.0);
    EXPECT_NEAR(at.x, start.x, 1e-5);
}

TEST_F(IndoorSimulate, TenDefaultTicksWalkFourMetresAndSpeedTwoWalksOneMetreATick) {
    StartOn(indoorplan::Steps({10, 20, 30}));
    Tick(10);
    EXPECT_NEAR(Walked(), 4.0, 1e-4);
    const std::vector<Walk_IndoorSimulate_Point> points = TakePoints();
    ASSERT_EQ(points.size(), 9u);
    EXPECT_NEAR(CGeoMath::Geo_EarthDistance(Step(0)->GetShape()[0], ToGcj(points.back())), 4.0, 1.0);

    EXPECT_EQ(Walk_SetIndoorSimulateSpeed(2.0), 0);
    Tick();
    EXPECT_NEAR(Walked(), 5.0, 1e-4);
    Tick();
    EXPECT_NEAR(Walked(), 6.0, 1e-4);
}

TEST_F(IndoorSimulate, ThreeWaitingCommandsAdvanceTheWalkerOnce) {
    StartOn(indoorplan::Steps({10, 20, 30}));
    Tick();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Walk_SetIndoorSimulateSpeed(2.0), 0);
    EXPECT_EQ(Core()->GetMessageCount(), 3);
    Tick();
    EXPECT_EQ(Core()->GetMessageCount(), 0);
    EXPECT_NEAR(Walked(), 1.4, 1e-4);
}

TEST_F(IndoorSimulate, SettingAStepEntersItAtItsStartEvenWhenAlreadyThere) {
    StartOn(indoorplan::Steps({10, 20, 30}));
    Tick(2);
    EXPECT_EQ(Walk_SetIndoorSimulateStepIndex(2), 0);
    m_notices->Take();
    Tick();
    auto msgs = m_notices->Take();
    ASSERT_EQ(Count(msgs, 4102), 1);
    EXPECT_EQ(msgs[0].first, 2u);
    EXPECT_NEAR(Walked(), 30.4, 1e-3);
    Tick();
    EXPECT_EQ(Count(m_notices->Take(), 4102), 0);
    // Again while on step 2: back to its start, entered again.
    EXPECT_EQ(Walk_SetIndoorSimulateStepIndex(2), 0);
    Tick();
    msgs = m_notices->Take();
    ASSERT_EQ(Count(msgs, 4102), 1);
    EXPECT_EQ(msgs[0].first, 2u);
    EXPECT_NEAR(Walked(), 30.4, 1e-3);
    // No step 7: nothing changes.
    EXPECT_EQ(Walk_SetIndoorSimulateStepIndex(7), 0);
    Tick();
    EXPECT_NEAR(Walked(), 30.8, 1e-3);
    EXPECT_EQ(Count(m_notices->Take(), 4102), 0);
}

TEST_F(IndoorSimulate, PoiUpdatesStayOffAfterAStepChangeUntilEnabled) {
    indoorplan::Plan plan = indoorplan::Steps({2, 20, 30});
    plan.indoor[0].legs[0].steps[1].pois.resize(2);
    StartOn(plan);
    Tick();  // step 0 entered
    EXPECT_EQ(Walk_IndoorSimulateEnablePoiUpdate(1), 0);
    Tick(2);  // 1.2 m, updates on
    EXPECT_EQ(Count(m_notices->Take(), 4101), 0);
    Tick(3);  // 2.4 m: step 1 entered at 2.0, its first POI in reach, the switch off
    auto msgs = m_notices->Take();
    EXPECT_EQ(Count(msgs, 4102), 1);
    EXPECT_EQ(Count(msgs, 4101), 0);
    Tick(3);
    EXPECT_EQ(Count(m_notices->Take(), 4101), 0);
    EXPECT_EQ(Walk_IndoorSimulateEnablePoiUpdate(1), 0);
    Tick();
    msgs = m_notices->Take();
    ASSERT_EQ(Count(msgs, 4101), 1);
    for (const auto& m : msgs)
        if (m.id == 4101) {
            EXPECT_EQ(m.first, (0u << 16) | 1u);                  // leg 0, step 1
            EXPECT_EQ(m.second, static_cast<int>((0u << 16) | 1u));  // POI 0 approaching
        }
    Walk_IndoorSimulate_PoiInfo info{};
    EXPECT_EQ(Walk_GetIndoorSimulatePoiInfo(info), 0);
    EXPECT_EQ(info.stepIndex, 1);
    EXPECT_EQ(info.poiIndex, 0);
    EXPECT_EQ(info.state, 1);
}

TEST_F(IndoorSimulate, TheEndIsPostedOnceAndTheWalkerWaits) {
    StartOn(indoorplan::Steps({1, 1}));
    Tick(12);
    auto msgs = m_notices->Take();
    EXPECT_EQ(Count(msgs, 4103), 1);
    EXPECT_EQ(Walk_IndoorSimulatePause(), 0);  // harmless when paused already
    EXPECT_EQ(Core()->IsPause(), 1);
    const double at = Walked();
    EXPECT_LE(at, 2.0);
    Tick(3);
    EXPECT_EQ(Count(m_notices->Take(), 4103), 0);
    EXPECT_EQ(Walked(), at);
    const IndoorSimulateRunningData* r = Walk_GetRunningDrawRouteStepPoisData();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, 2);
    EXPECT_EQ(r->stepIndex, 1);
}

TEST_F(IndoorSimulate, PauseStopsTheWalkerButCommandsStillApply) {
    StartOn(indoorplan::Steps({10, 20, 30}));
    Tick(2);
    EXPECT_EQ(Walk_IndoorSimulatePause(), 0);
    Tick();
    const double paused = Walked();
    EXPECT_EQ(Walk_SetIndoorSimulateSpeed(4.0), 0);
    Tick(2);
    EXPECT_EQ(Walked(), paused);
    EXPECT_EQ(Walk_IndoorSimulateResume(), 0);
    Tick();
    EXPECT_NEAR(Walked(), paused + 2.0, 1e-4);
    // Stop and Start keep the walker where it was.
    EXPECT_EQ(Walk_IndoorSimulateStop(), 0);
    EXPECT_EQ(Core()->StepTick(), 0);
    EXPECT_EQ(Walk_IndoorSimulateStart(), 0);
    Tick();
    EXPECT_NEAR(Walked(), paused + 4.0, 1e-4);
}

TEST_F(IndoorSimulate, BadCommandsAreRefusedAndNothingIsQueued) {
    EXPECT_EQ(Walk_SetIndoorSimulateSpeed(0.0), -1);
    EXPECT_EQ(Walk_SetIndoorSimulateSpeed(-1.0), -1);
    EXPECT_EQ(Walk_SetIndoorSimulateSpeed(0.0000001), -1);
    EXPECT_EQ(Walk_SetIndoorSimulateStepIndex(-1), -1);
    EXPECT_EQ(Core()->GetMessageCount(), 0);
    Walk_IndoorSimulate_Point p{1, 2, 3, 4, 5};
    EXPECT_EQ(Walk_GetIndoorSimulatePoint(p), -1);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.shapeIndex, 0);
    EXPECT_EQ(p.stepIndex, 0);
    EXPECT_EQ(p.stepChanged, 0);
    // Before a first tick the running record holds its start values.
    const IndoorSimulateRunningData* r = Walk_GetRunningDrawRouteStepPoisData();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->stepIndex, -1);
    EXPECT_EQ(r->heading, -1);
}

TEST_F(IndoorSimulate, ARouteIsNotParsedWhileRunning) {
    StartOn(indoorplan::Steps({10, 20}));
    EXPECT_EQ(ParsePlan(indoorplan::Steps({5})), 1);
    EXPECT_EQ(Count(m_notices->Take(), 4098), 1);
    EXPECT_EQ(Core()->Route().get_step_count(), 2);
}

TEST_F(IndoorSimulate, ABrokenFramedReplyLeavesNoRoute) {
    ASSERT_EQ(ParsePlan(indoorplan::Steps({10})), 0);
    std::string framed = indoorplan::Frame({indoorplan::Encode(indoorplan::Steps({10}))});
    framed[2] = static_cast<char>(framed[2] + 1);  // head beyond the data
    EXPECT_EQ(Core()->ParserRouteFramed(framed.data(), static_cast<unsigned>(framed.size())), 1);
    EXPECT_EQ(Core()->Route().get_leg_count(), 0);
    EXPECT_EQ(Ids(m_notices->Take()), (std::vector<unsigned>{4097, 4098}));
    // Without a route ticks report nothing.
    ASSERT_EQ(Walk_IndoorSimulateStart(), 0);
    Tick(2);
    EXPECT_TRUE(m_notices->Take().empty());
}

TEST_F(IndoorSimulate, ThePointQueueKeepsTheNewest) {
    for (int i = 0; i < 10000; ++i) Core()->HandleSimulatePoint(Walk_IndoorSimulate_Point{i, i, 0, 0, 0});
    EXPECT_EQ(Core()->GetPointCount(), CIndoorSimulateCore::kPointQueueMax);
    Walk_IndoorSimulate_Point p{};
    ASSERT_EQ(Walk_GetIndoorSimulatePoint(p), 0);
    EXPECT_EQ(p.x, 10000 - CIndoorSimulateCore::kPointQueueMax);
    m_notices->Take();
}

TEST_F(IndoorSimulate, CommandIdsCountUp) {
    const int first = Core()->GenerateMessageID();
    EXPECT_EQ(Core()->GenerateMessageID(), first + 1);
}

TEST(IndoorSimulateApi, WithoutACoreEveryCallAnswersMinusOne) {
    ASSERT_EQ(IndoorSimulateCore(), nullptr);
    WalkRoute route{0, nullptr, 0};
    Walk_IndoorSimulate_Point p{};
    Walk_IndoorSimulate_PoiInfo info{};
    EXPECT_EQ(Walk_IndoorSimulateRelease(), -1);
    EXPECT_EQ(Walk_IndoorSimulateParserRoute(route), -1);
    EXPECT_EQ(Walk_IndoorSimulateStart(), -1);
    EXPECT_EQ(Walk_IndoorSimulateStop(), -1);
    EXPECT_EQ(Walk_IndoorSimulatePause(), -1);
    EXPECT_EQ(Walk_IndoorSimulateResume(), -1);
    EXPECT_EQ(Walk_SetIndoorSimulateSpeed(1.0), -1);
    EXPECT_EQ(Walk_SetIndoorSimulateStepIndex(1), -1);
    EXPECT_EQ(Walk_IndoorSimulateEnablePoiUpdate(1), -1);
    EXPECT_EQ(Walk_GetIndoorSimulatePoint(p), -1);
    EXPECT_EQ(Walk_GetIndoorSimulatePoiInfo(info), -1);
    EXPECT_EQ(Walk_GetRunningDrawRouteStepPoisData(), nullptr);
    EXPECT_EQ(Walk_IndoorSimulateInit(), 0);
    EXPECT_EQ(Walk_IndoorSimulateInit(Walk_IndoorSimulate_Config{nullptr}), 0);
}

TEST(IndoorSimulateApi, CreateTwiceKeepsTheFirst) {
    EXPECT_EQ(Walk_IndoorSimulateCreate(), 0);
    CIndoorSimulateCore* first = IndoorSimulateCore();
    EXPECT_EQ(Walk_IndoorSimulateCreate(), -1);
    EXPECT_EQ(IndoorSimulateCore(), first);
    EXPECT_EQ(Walk_IndoorSimulateRelease(), 0);
    EXPECT_EQ(Walk_IndoorSimulateRelease(), -1);
}

TEST(IndoorSimulateApi, ReleaseDuringARunJoinsTheThread) {
    ASSERT_TRUE(CVMsg::GlobalInit());
    CIndoorSimulateCore::SetTickInterval(1);  // real ticks, as fast as they come
    IndoorNotices notices;
    const long live = CVMem::LiveBlocks();
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(Walk_IndoorSimulateCreate(), 0);
        const std::string bytes = indoorplan::Encode(indoorplan::Steps({10, 20, 30}));
        ASSERT_EQ(Walk_IndoorSimulateParserRoute(WalkRoute{0, bytes.data(), static_cast<uint32_t>(bytes.size())}), 0);
        ASSERT_EQ(Walk_IndoorSimulateStart(), 0);
        Walk_SetIndoorSimulateSpeed(3.0);
        Walk_IndoorSimulateEnablePoiUpdate(1);
        Walk_IndoorSimulate_Point p;
        Walk_GetIndoorSimulatePoint(p);
        EXPECT_EQ(Walk_IndoorSimulateRelease(), 0);
    }
    CIndoorSimulateCore::SetTickInterval(CIndoorSimulateCore::kTickMs);
    notices.Take();
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

// Records the layer calls of the simulator's map layer.
class LayerMap : public BareMapbase {
public:
    unsigned long InsertNavigationLayerAt(int pos, int (*cb)(_tavmo_vi::CVBundle&, unsigned long, void*&),
                                          EEXTENSIONUPDATATYPE type, unsigned int value,
                                          _tavmo_vi::CVString tag) override {
        calls.push_back("insert " + std::to_string(pos) + " " + std::to_string(type) + " " +
                        std::to_string(value) + " " + (tag == _tavmo_vi::CVString("walknaviroute") ? "tag" : "?"));
        callback = cb;
        return 77;
    }
    void ShowLayers(unsigned long id, int on) override {
        calls.push_back("show " + std::to_string(id) + " " + std::to_string(on));
    }
    void SetLayersClickable(unsigned long id, int on) override {
        calls.push_back("clickable " + std::to_string(id) + " " + std::to_string(on));
    }
    int RemoveLayer(unsigned long id) override {
        calls.push_back("remove " + std::to_string(id));
        return 0;
    }
    std::vector<std::string> calls;
    int (*callback)(_tavmo_vi::CVBundle&, unsigned long, void*&) = nullptr;
};

TEST(IndoorSimulateApi, TheMapLayerIsInsertedShownAndRemovedWithTheCore) {
    LayerMap map;
    EXPECT_EQ(IndoorSimulateInit(Walk_IndoorSimulate_Config{&map}), -1);  // no core
    ASSERT_EQ(Walk_IndoorSimulateCreate(), 0);
    EXPECT_EQ(IndoorSimulateInit(Walk_IndoorSimulate_Config{nullptr}), -1);
    ASSERT_EQ(IndoorSimulateInit(Walk_IndoorSimulate_Config{&map}), 0);
    EXPECT_EQ(map.calls, (std::vector<std::string>{"insert 2 0 0 tag", "show 77 1", "clickable 77 0"}));
    ASSERT_NE(map.callback, nullptr);
    _tavmo_vi::CVBundle bundle;
    void* user = nullptr;
    EXPECT_EQ(map.callback(bundle, 77, user), 1);
    EXPECT_EQ(Walk_IndoorSimulateRelease(), 0);
    EXPECT_EQ(map.calls.back(), "remove 77");
    EXPECT_EQ(map.callback(bundle, 77, user), 0);
}

TEST(IndoorSimulateApi, ALineBundleHoldsItsPointsAsGeoJson) {
    _tavmo_vi::CVBundle b;
    _tavmo_vi::CVArray<_NE_Pos_t> points;
    points.Add(_NE_Pos_t{10.0, 20.0});
    points.Add(_NE_Pos_t{30.0, 40.0});
    EXPECT_EQ(CIndoorSimulateCore::BuildRouteLineBundle(b, points, 1, 214, 215), 0);
    EXPECT_EQ(b.GetInt(_tavmo_vi::CVString("ty")), 2);
    EXPECT_EQ(b.GetInt(_tavmo_vi::CVString("nst")), 214);
    EXPECT_EQ(b.GetInt(_tavmo_vi::CVString("fst")), 215);
    EXPECT_EQ(b.GetInt(_tavmo_vi::CVString("in")), 1);
    EXPECT_EQ(b.GetInt(_tavmo_vi::CVString("of")), 0);
    _tavmo_vi::CComplexPt geo;
    const _tavmo_vi::CVString* json = b.GetString(_tavmo_vi::CVString("geo"));
    ASSERT_NE(json, nullptr);
    ASSERT_EQ(_tavmo_vi::CComplexPt::JsonToComplexPt(*json, geo), 1);
    EXPECT_EQ(geo.GetType(), 2);
    ASSERT_EQ(geo.GetPointCount(), 2);
    EXPECT_EQ(geo.GetPart(0)->GetAt(1).y, 40);
}

}  // namespace
