// The info-bar layer: focus choice and its bus messages, the bar's data for
// the host, the filter's rule, point tests, the border holder pool, bad uids
// and the factory. A data engine built here serves block entities of
// records made in the test; the layer runs its requests on the test thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/infobar/BarLayer.h"
#include "app/map/basemap/vmap/infobar/bar_layer_support.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/wait.h"
#include "support/vitest/bus_recorder.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

using namespace _tavmo_framework;

namespace barlayertest {

class Control : public BareMapbase {
public:
    int GetMapTheme() const override { return theme; }
    int IsNaviMode() override { return navi; }
    int theme = 0;
    int navi = 0;
};

// The layer with a scripted load code (a full load unless set).
class LoadingBarLayer : public CBarLayer {
public:
    int IsNeedLoad(CMapStatus& status) override {
        CBarLayer::IsNeedLoad(status);
        return code;
    }
    int code = LOAD_UPDATE;
};

CMapStatus Status(double x, double y, float level) {
    CMapStatus s;
    s.level = level;
    s.centerX = x;
    s.centerY = y;
    const int r = 2000;
    s.geoBound[0] = CVPoint{static_cast<int>(x) - r, static_cast<int>(y) + r};
    s.geoBound[1] = CVPoint{static_cast<int>(x) + r, static_cast<int>(y) + r};
    s.geoBound[2] = CVPoint{static_cast<int>(x) + r, static_cast<int>(y) - r};
    s.geoBound[3] = CVPoint{static_cast<int>(x) - r, static_cast<int>(y) - r};
    return s;
}

// The blocks the layer's file has live (holders, draw objects, copies).
long HolderBlocks() { return CVMem::LiveBlocksFrom("infobar/BarLayer.cpp"); }

class BarLayerSuite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
        bus = std::make_unique<vitest::BusRecorder>(std::initializer_list<unsigned>{CBarLayer::kFocusMessage}, 61301u);
        layer = VNEW(LoadingBarLayer);
        layer->AddRef();
        layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
        layer->SetMapControl(&control);
    }
    void TearDown() override {
        layer->SetMapControl(nullptr);
        layer->Release();
        bus.reset();
    }
    int Req(double x, double y, float level) {
        CMapStatus s = Status(x, y, level);
        return layer->Req(s);
    }
    // The (arg1) of the 65301 messages since the last call; each carries
    // the controller and a second argument 0.
    std::vector<unsigned> Posted() {
        std::vector<unsigned> out;
        for (const vitest::BusRecorder::Message& m : bus->Take()) {
            EXPECT_EQ(0, m.arg2);
            EXPECT_EQ(static_cast<IVMapbaseInterface*>(&control), m.data);
            out.push_back(m.arg1);
        }
        return out;
    }
    std::string Focus() { return Text(layer->FocusUid()); }
    // The buffer handed over last, waiting for the GL thread.
    CBarLayerData* Ready() { return static_cast<CBarLayerData*>(layer->DataControl().GetBufferData(DATA_READY)); }

    BarEngine engine;
    Control control;
    std::unique_ptr<vitest::BusRecorder> bus;
    LoadingBarLayer* layer = nullptr;
};

using Msgs = std::vector<unsigned>;

TEST_F(BarLayerSuite, FocusFollowsCentrePriorityLevelThemeAndNavigation) {
    engine.Add({"low", 5, 0, 1000, 1000, 200, "a"});
    engine.Add({"high", 9, 0, 1000, 1000, 200, "b"});
    engine.Add({"away", 20, 0, 5000, 5000, 200, "c"});
    const auto type = static_cast<EEXTENSIONUPDATATYPE>(EXTENSION_UPDATE_ON_CHANGE | EXTENSION_UPDATE_ON_REST);
    layer->SetDataUpdataType(type, 500);
    EXPECT_EQ(1, Req(1000, 1000, 16));
    EXPECT_EQ(static_cast<unsigned>(type), layer->GetUpdateType()) << "the controller's update type stays";
    EXPECT_EQ("high", Focus());
    EXPECT_EQ(Msgs{1}, Posted());
    EXPECT_EQ(16, layer->BarLevel());
    // The same bar again: no news.
    Req(1010, 1000, 16);
    EXPECT_EQ(Msgs{}, Posted());
    // Out of every outline (but within 25 of none).
    Req(3000, 3000, 16);
    EXPECT_EQ("", Focus());
    EXPECT_EQ(Msgs{0}, Posted());
    // Into a bar from nothing, then replaced: 0 then 1.
    Req(5000, 5000, 16);
    EXPECT_EQ("away", Focus());
    EXPECT_EQ(Msgs{1}, Posted());
    Req(1000, 1000, 16);
    EXPECT_EQ("high", Focus());
    EXPECT_EQ((Msgs{0, 1}), Posted());

    struct Case {
        const char* what;
        float level;
        int theme, navi;
        const char* focus;
    } cases[] = {
        {"level 10.4 drops", 10.4f, 0, 0, ""},
        {"level 10.6 chooses", 10.6f, 0, 0, "high"},
        {"theme 2 drops", 16.0f, 2, 0, ""},
        {"theme 1 chooses", 16.0f, 1, 0, "high"},
        {"navigation drops", 16.0f, 0, 1, ""},
        {"back out of navigation", 16.0f, 0, 0, "high"},
    };
    for (const Case& c : cases) {
        control.theme = c.theme;
        control.navi = c.navi;
        Req(1000, 1000, c.level);
        EXPECT_EQ(c.focus, Focus()) << c.what;
        EXPECT_EQ(Msgs{*c.focus ? 1u : 0u}, Posted()) << c.what;
    }
}

TEST_F(BarLayerSuite, AMovedCentreKeepsTheFocusWhileItHitsAndDropsItOtherwise) {
    engine.Add({"b", 1, 4, 1000, 1000, 200, "x"});
    Req(1000, 1000, 16);
    ASSERT_EQ("b", Focus());
    EXPECT_EQ(Msgs{1}, Posted());
    ASSERT_NE(nullptr, Ready()->m_pHolder);
    const int served = engine.served;
    layer->code = CBaseLayer::LOAD_CHANGED;
    EXPECT_EQ(1, Req(1150, 1000, 16));
    EXPECT_EQ("b", Focus());
    EXPECT_EQ(Msgs{}, Posted());
    EXPECT_EQ(1, Req(1500, 1000, 16));
    EXPECT_EQ("", Focus());
    EXPECT_EQ(Msgs{0}, Posted());
    // Nothing was loaded; the buffer handed over draws nothing.
    EXPECT_EQ(served, engine.served);
    EXPECT_EQ(nullptr, Ready()->m_pHolder);
    EXPECT_EQ(0, Ready()->m_arrEntities.GetSize());
}

TEST_F(BarLayerSuite, HitTestHonoursLevelBoundsAndTheTwentyFiveUnitBox) {
    CZVDBBarPoiInfo* poi = engine.Add({"b", 1, 0, 1000, 1000, 100, "x", 15, 17});
    struct Case {
        double x, y;
        float level;
        int hit;
    } cases[] = {
        {1000, 1000, 16, 1}, {1000, 1000, 14.9f, 0}, {1000, 1000, 17.1f, 0}, {1000, 1000, 15, 1},
        {1120, 1000, 16, 1},  // 20 outside, the box reaches it
        {1130, 1000, 16, 0},  // 30 outside
    };
    for (const Case& c : cases) {
        CMapStatus s = Status(c.x, c.y, c.level);
        EXPECT_EQ(c.hit, CBarLayer::HitTest(s, poi)) << c.x << " " << c.level;
    }
}

TEST_F(BarLayerSuite, MapBarDataCopiesTheRecordIntoAHandleTheReceiverFrees) {
    CVBundle empty;
    empty.SetString(CVString("mine"), CVString("kept"));
    EXPECT_EQ(0, layer->GetMapBarData(empty));
    EXPECT_EQ(1, empty.GetSize());

    const std::string payload("bar\0info", 8);
    engine.Add({"poi1", 3, 0, 1000, 1000, 200, payload, 3, 20, "bound-text"});
    engine.Add({"poi2", 3, 0, 9000, 9000, 200, "zz"});
    Req(1000, 1000, 17);
    const long live = HolderBlocks();
    CVBundle b;
    ASSERT_EQ(1, layer->GetMapBarData(b));
    EXPECT_EQ(live + 1, HolderBlocks());
    EXPECT_NE(static_cast<void*>(engine.records[0]->m_pBarInfo), b.GetHandle(CVString("barinfo")));
    ExpectBarData(b, "poi1", payload, 17, "bound-text");
    EXPECT_EQ(live, HolderBlocks());

    // Without a search bound the key is absent.
    Req(9000, 9000, 17);
    CVBundle c;
    ASSERT_EQ(1, layer->GetMapBarData(c));
    ExpectBarData(c, "poi2", "zz", 17, "");
}

TEST_F(BarLayerSuite, FilterKeepsOnlyTheLastNamedFlaggedBar) {
    const CVString uidA = Uid(0, 1001), uidB = Uid(0, 1002);
    engine.Add({"1001", 9, 3, 1000, 1000, 200, "a"});
    engine.Add({"1002", 5, 3, 1000, 1000, 200, "b"});
    engine.Add({"plain", 1, 0, 1000, 1000, 200, "p"});
    Req(1000, 1000, 16);
    EXPECT_EQ("1001", Focus());
    // Without a run loop the filter's token cannot wait for its task.
    layer->SetAOIBorderFilter(uidB, 0);
    EXPECT_EQ(1, layer->FilterSize());
    EXPECT_EQ(0, layer->PendingFilterToken());
    Req(1000, 1000, 16);
    EXPECT_EQ("1002", Focus());
    layer->SetAOIBorderFilter(uidA, 0);
    Req(1000, 1000, 16);
    EXPECT_EQ("1001", Focus());
    // A name no flagged bar has: only the bar without a flag is eligible.
    layer->SetAOIBorderFilter(Uid(7, 7), 0);
    Req(1000, 1000, 16);
    EXPECT_EQ("plain", Focus());
    // Unnaming removes every equal entry; the list's last decides again.
    layer->SetAOIBorderFilter(Uid(7, 7), 1);
    layer->SetAOIBorderFilter(uidA, 1);
    EXPECT_EQ(1, layer->FilterSize());
    Req(1000, 1000, 16);
    EXPECT_EQ("1002", Focus());
    layer->SetAOIBorderFilter(uidB, 1);
    EXPECT_EQ(0, layer->FilterSize());
    Req(1000, 1000, 16);
    EXPECT_EQ("1001", Focus());
}

TEST_F(BarLayerSuite, BadUidsLeaveNoEntry) {
    std::string longText(1000, 'a');
    const CVString bad[] = {CVString(longText.c_str()), CVString("not-a-uid"), CVString("0123456789abcdef0123456"),
                            CVString()};
    for (const CVString& uid : bad) {
        layer->SetAOIBorderFilter(uid, 0);
        EXPECT_EQ(0, layer->FilterSize()) << Text(uid).size();
        EXPECT_EQ(0, layer->PendingFilterToken());
    }
    // A good uid followed by 976 more characters is not that uid.
    const std::string good = Text(Uid(1, 2));
    layer->SetAOIBorderFilter(CVString((good + std::string(976, '0')).c_str()), 0);
    EXPECT_EQ(0, layer->FilterSize());
    layer->SetAOIBorderFilter(CVString(good.c_str()), 0);
    EXPECT_EQ(1, layer->FilterSize());
}

TEST(BarLayerGeometry, PointInPolygonCountsCrossingsAndSkipsHorizontalEdges) {
    // A U shape: the bottom and the tops of the arms are horizontal edges
    // at the y of some test points.
    const _VDPoint u[] = {{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}};
    struct Case {
        double x, y;
        int inside;
    } cases[] = {
        {5, 5, 1},   {15, 5, 1},  {15, 20, 0}, {25, 20, 1}, {35, 5, 0}, {-1, 10, 0},
        {5, 10, 1},  // on the y of the inner horizontal edge
        {15, 10, 0}, // on that edge: it belongs to the notch above
        {5, 0, 1},   // on the y of the bottom edge
        {5, 30, 0},  // on the y of the top edges
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, CBarLayer::_PtInPolygon(_VDPoint{c.x, c.y}, u, 8)) << c.x << "," << c.y;
    // Degenerate polygons and null.
    EXPECT_EQ(0, CBarLayer::_PtInPolygon(_VDPoint{0, 0}, nullptr, 0));
    const _VDPoint flat[] = {{0, 5}, {10, 5}, {20, 5}};
    EXPECT_EQ(0, CBarLayer::_PtInPolygon(_VDPoint{5, 4}, flat, 3));
}

TEST_F(BarLayerSuite, PointInFocusBorderWithAndWithoutDistance) {
    _VDPoint none{1000, 1000};
    EXPECT_EQ(0, layer->IsPointInFocusBarBorder(none, 30));
    engine.Add({"b", 1, 0, 1000, 1000, 100, "x"});
    Req(1000, 1000, 16);
    ASSERT_EQ("b", Focus());
    // Vertex (1100, 1100); (1112, 1116) is 20 from it, outside the square.
    struct Case {
        double x, y, distance;
        int answer;
    } cases[] = {
        {1000, 1000, 0, 1}, {1112, 1116, 0, 0}, {1112, 1116, 30, 1}, {1112, 1116, 20, 0},
        {1112, 1116, -5, 0}, {1150, 1000, 30, 0}, {1050, 1050, 30, 1},
    };
    for (const Case& c : cases) {
        _VDPoint p{c.x, c.y};
        EXPECT_EQ(c.answer, layer->IsPointInFocusBarBorder(p, c.distance)) << c.x << "," << c.y << " d" << c.distance;
    }
}

TEST_F(BarLayerSuite, PoolReusesHoldersAndEvictsTheLeastRecentlyUsed) {
    CZVDBBarPoiInfo* poi = engine.Add({"p15", 1, 2, 1000, 1000, 100, "x"});
    CMapStatus s15 = Status(1000, 1000, 15);
    CBarLayerData a, b;
    a.SetData(layer, s15, poi);
    ASSERT_NE(nullptr, a.m_pHolder);
    EXPECT_EQ("bar_15_p15", Text(a.m_pHolder->m_strKey));
    EXPECT_EQ(1, layer->PoolSize());
    EXPECT_EQ(2, a.m_pHolder->m_nRef.load());  // the buffer and the pool
    CMapStatus s149 = Status(1000, 1000, 14.6f);
    b.SetData(layer, s149, poi);
    EXPECT_EQ(a.m_pHolder, b.m_pHolder);
    EXPECT_EQ(1, layer->PoolSize());
    EXPECT_EQ(3, a.m_pHolder->m_nRef.load());
    // Records without a border, or none: no holder.
    CZVDBBarPoiInfo* plain = engine.Add({"plain", 1, 0, 1000, 1000, 100, "x"});
    CBarLayerData c;
    c.SetData(layer, s15, plain);
    c.SetData(layer, s15, nullptr);
    EXPECT_EQ(nullptr, c.m_pHolder);

    // Sixteen more holders: the first goes out of the pool but lives in a and b.
    CBarDrawObjMan* first = a.m_pHolder;
    std::vector<CZVDBBarPoiInfo*> more;
    CBarLayerData scratch;
    for (int i = 0; i < 16; ++i) {
        more.push_back(engine.Add({"m" + std::to_string(i), 1, 2, 1000, 1000, 100, "x"}));
        scratch.SetData(layer, s15, more.back());
    }
    EXPECT_EQ(16, layer->PoolSize());
    EXPECT_EQ(2, first->m_nRef.load());
    EXPECT_EQ(nullptr, layer->GetFromPool(CVString("bar_15_p15")));
    a.Release();
    const long live = HolderBlocks();
    b.Release();  // the last reference frees it
    EXPECT_GT(live, HolderBlocks());

    // A hit moves to the front: m0 (now the oldest) survives the next one.
    ASSERT_NE(nullptr, layer->GetFromPool(CVString("bar_15_m0")));
    scratch.SetData(layer, s15, poi);
    EXPECT_NE(nullptr, layer->GetFromPool(CVString("bar_15_m0")));
    EXPECT_EQ(nullptr, layer->GetFromPool(CVString("bar_15_m1")));
    const long beforeEvict = HolderBlocks();
    // Sixteen new holders push out sixteen that only the pool held: each
    // is freed at once, so the blocks stay as they were.
    CMapStatus s18 = Status(1000, 1000, 18);
    for (int i = 0; i < 16; ++i) scratch.SetData(layer, s18, more[i]);
    EXPECT_EQ(beforeEvict, HolderBlocks());
    // Clearing empties the pool; a holder a buffer holds lives on with it.
    CBarDrawObjMan* kept = scratch.m_pHolder;
    ASSERT_NE(nullptr, kept);
    layer->ClearLayer();
    EXPECT_EQ(0, layer->PoolSize());
    EXPECT_EQ(1, kept->m_nRef.load());
    EXPECT_EQ("bar_18_m15", Text(kept->m_strKey));
    const long withKept = HolderBlocks();
    scratch.Release();
    EXPECT_GT(withKept, HolderBlocks());
}

TEST(BarLayerFactory, MakesATaggedShownLayerForItsInterfaceOnly) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(V_E_NOTIMPL, IVBarLayerFactory::CreateInstance(CVString("tavmo_map_other"), &out));
    EXPECT_EQ(nullptr, out);
    ASSERT_EQ(V_S_OK, IVBarLayerFactory::CreateInstance(CVString(CBarLayer::kInterfaceId), &out));
    auto* layer = static_cast<IVBarLayerInterface*>(out);
    EXPECT_EQ("barlayer", Text(layer->GetTag()));
    EXPECT_EQ(1, layer->IsShown());
    EXPECT_NE(nullptr, dynamic_cast<CBarLayer*>(layer));
    // No data engine: requests do nothing.
    CMapStatus s = Status(0, 0, 16);
    EXPECT_EQ(0, layer->Req(s));
    layer->Release();
}

}  // namespace barlayertest

namespace barlayertest {

// Runs on the map's run loop and waits there until Open.
class RunLoopGate {
public:
    explicit RunLoopGate(CVMapControl* c) {
        c->Invoke([this] { m_open.get_future().wait(); }, std::string());
    }
    void Open() { m_open.set_value(); }

private:
    std::promise<void> m_open;
};

// Waits until every task queued on the run loop before the call has run.
void Flush(CVMapControl* c) {
    std::promise<void> done;
    c->Invoke([&done] { done.set_value(); }, std::string());
    done.get_future().wait();
}

TEST(BarLayerFilterDelay, ANameAndUnnameLeadToOneUpdateAfterTheSecondAndNoFocusChangeMeanwhile) {
    static CVMapControl* control = mapfakes::MakeView(64);  // the process's view, like other suites'
    ASSERT_NE(nullptr, control);
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
    BarEngine engine;
    engine.Add({"1001", 9, 3, 1000, 1000, 200, "a"});
    vitest::BusRecorder bus({CBarLayer::kFocusMessage}, 61302u);
    auto* layer = VNEW(LoadingBarLayer);
    layer->AddRef();
    layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
    CMapStatus in = Status(1000, 1000, 16), out = Status(3000, 3000, 16);
    layer->Req(in);
    ASSERT_EQ("1001", Text(layer->FocusUid()));
    EXPECT_EQ(1u, bus.Take().size());
    layer->SetMapControl(control);

    const int seq = layer->GetUpdateSeq();
    const CVString uid = Uid(0, 1001);
    {
        // The run loop waits until the checks of the pending state are done.
        RunLoopGate gate(control);
        layer->SetAOIBorderFilter(uid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // two distinct tick counts
        const auto second = std::chrono::steady_clock::now();
        layer->SetAOIBorderFilter(uid, 1);
        EXPECT_NE(0, layer->PendingFilterToken());
        // No focus change while the change waits, even with the centre away.
        layer->Req(out);
        EXPECT_EQ("1001", Text(layer->FocusUid()));
        EXPECT_TRUE(bus.Take().empty());
        gate.Open();
        ASSERT_TRUE(vitest::WaitFor([&] { return layer->GetUpdateSeq() != seq; }));
        const auto waited = std::chrono::steady_clock::now() - second;
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 790);
    }
    Flush(control);
    EXPECT_EQ(seq + 1, layer->GetUpdateSeq());
    EXPECT_EQ(0, layer->PendingFilterToken());
    EXPECT_EQ(0, layer->FilterSize());
    layer->SetMapControl(nullptr);
    Flush(control);
    layer->Release();
}

}  // namespace barlayertest
