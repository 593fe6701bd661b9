// The traffic layer over the real facade, traffic sub-engine and local data
// service: requests by level, pending tiles polled on unchanged views, the
// first-data notice, deferred drawing, style modes, the pool and clearing,
// the cloud switch and the factory.
#include "trafficlayer_support.h"
#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/vmap/traffic/TrafficLayer.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/vitest/bus_recorder.h"
#include "vi/vos/VMem.h"

using namespace trafficset;
using trafficlayer::StatusOf;

namespace {

// A controller whose navigation state a test sets.
class NaviMapbase : public BareMapbase {
public:
    int IsNaviMode() override { return (mode == 1 || mode == 2 || mode == 3 || mode == 5) ? 1 : 0; }
    int mode = 0;
};


}  // namespace

class TrafficLayerTest : public TrafficSet {
protected:
    void SetUp() override {
        TrafficSet::SetUp();
        void* out = nullptr;
        ASSERT_EQ(0, IVTrafficFactory::CreateInstance(CVString(CTrafficLayer::kInterfaceId), &out));
        m_layer = static_cast<CTrafficLayer*>(static_cast<IVTrafficlayerInterface*>(out));
        m_layer->SetDataEngine(m_engine);
        m_layer->SetMapControl(&m_map);
        m_layer->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(10), 30000);
    }
    void TearDown() override {
        if (m_layer) {
            m_layer->SetMapControl(nullptr);
            m_layer->Release();
        }
        m_layer = nullptr;
        TrafficSet::TearDown();
    }
    // What a GL frame does: switch in what is ready, take the objects.
    std::vector<CDrawObj*> Frame(CMapStatus s) {
        CVArray<CDrawObj*, CDrawObj*> objs;
        m_layer->GetDrawObjs(objs, s, static_cast<DRAW_TYPE>(0));
        return std::vector<CDrawObj*>(objs.GetData(), objs.GetData() + objs.GetSize());
    }
    // A view's first request, its replies filed, then the run loop's next
    // request (an update) and a frame: the tiles drawn.
    std::vector<CDrawObj*> Load(CMapStatus s) {
        const int done = Set().Completions();
        EXPECT_EQ(1, m_layer->Req(s));
        Frame(s);
        EXPECT_TRUE(WaitDone(done + 1));
        // What the controller's update task does on 65289/21.
        m_layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        EXPECT_EQ(1, m_layer->Req(s));
        return Frame(s);
    }
    std::vector<vitest::BusRecorder::Message> FirstDataNotices() {
        std::vector<vitest::BusRecorder::Message> out;
        for (auto const& m : m_notices.Take())
            if (m.arg1 == CTrafficLayer::kFirstDataCode) out.push_back(m);
        return out;
    }

    NaviMapbase m_map;
    CTrafficLayer* m_layer = nullptr;
    vitest::BusRecorder m_notices{{CTrafficLayer::kDataMessage}, 61231};
};

TEST_F(TrafficLayerTest, NothingIsAskedOrDrawnAtLevelSixOrBelow) {
    // The forced request flag is cleared once the facade was asked.
    const tagQuadrangle q = View(0, 0, 8000, 8000);
    m_layer->ForceWebReq();
    CMapStatus low = StatusOf(q, 6.4f);
    EXPECT_EQ(0, m_layer->Req(low));
    EXPECT_TRUE(Frame(low).empty());
    EXPECT_EQ(1, m_layer->ForceFlag());
    // Level 6.5 rounds to 7: the view is asked for (the test city has no
    // traffic that far out, so nothing comes back).
    CMapStatus seven = StatusOf(q, 6.5f);
    EXPECT_EQ(0, m_layer->Req(seven));
    EXPECT_EQ(0, m_layer->ForceFlag());
    EXPECT_EQ(1, m_layer->NoticeFlag());
    EXPECT_EQ(0, m_layer->Buffer(DATA_BUILDING).m_arrIds.GetSize());
    // Level 15 asks and sends one GET.
    CMapStatus fifteen = StatusOf(q, 15.0f);
    EXPECT_EQ(1, m_layer->Req(fifteen));
    EXPECT_GT(m_layer->Buffer(DATA_READY).m_arrIds.GetSize(), 0);
    EXPECT_TRUE(WaitAnswered(1));
    EXPECT_EQ(1u, Answered().size());
}

TEST_F(TrafficLayerTest, MissingTilesStayPendingAndAnUnchangedViewTakesThemWithoutARequest) {
    const tagQuadrangle q = View(0, 0, 8000, 8000);
    CMapStatus s = StatusOf(q, 15.0f);
    const int done = Set().Completions();
    ASSERT_EQ(1, m_layer->Req(s));
    EXPECT_TRUE(Frame(s).empty());
    const int pending = m_layer->Buffer(DATA_SHOWN).m_arrIds.GetSize();
    ASSERT_GT(pending, 0);
    EXPECT_EQ(0, m_layer->Buffer(DATA_SHOWN).m_arrTiles.GetSize());
    ASSERT_TRUE(WaitDone(done + 1));
    // Another view's request on the same facade takes the filed replies
    // into the held tiles (and asks for nothing more).
    CVArray<CZVDBID> other;
    ASSERT_EQ(1, IdSet(q, other));
    const size_t gets = Gets().size();

    // Unchanged view: polled with the request flag off.
    ASSERT_EQ(1, m_layer->Req(s));
    std::vector<CDrawObj*> objs = Frame(s);
    CTrafficData& shown = m_layer->Buffer(DATA_SHOWN);
    EXPECT_EQ(pending, shown.m_arrTiles.GetSize());
    EXPECT_EQ(0, shown.m_arrIds.GetSize());
    EXPECT_EQ(static_cast<size_t>(pending), objs.size());
    for (CDrawObj* o : objs) {
        auto* line = dynamic_cast<CLineDrawObj*>(o);
        ASSERT_NE(nullptr, line);
        EXPECT_EQ(31, line->m_nGroupKey);
        EXPECT_EQ(CTrafficLayer::kDrawOrder, line->m_fOrder);
    }
    EXPECT_EQ(gets, Gets().size());
    // Nothing pending any more: the next unchanged request does nothing.
    EXPECT_EQ(0, m_layer->Req(s));
    EXPECT_TRUE(FirstDataNotices().empty());
}

TEST_F(TrafficLayerTest, TheFirstTileWithDataAfterAForcedRequestIsAnnouncedOnce) {
    m_layer->ForceWebReq();
    EXPECT_EQ(1, m_layer->ForceFlag());
    std::vector<CDrawObj*> objs = Load(StatusOf(View(0, 0, 8000, 8000), 15.0f));
    EXPECT_FALSE(objs.empty());
    EXPECT_EQ(0, m_layer->ForceFlag());
    std::vector<vitest::BusRecorder::Message> notices = FirstDataNotices();
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(0, notices[0].arg2);
    EXPECT_EQ(static_cast<IVMapbaseInterface*>(&m_map), notices[0].data);

    // Later tiles, of another view, are not announced.
    objs = Load(StatusOf(View(40000, 0, 48000, 8000), 15.0f));
    EXPECT_FALSE(objs.empty());
    EXPECT_TRUE(FirstDataNotices().empty());
}

TEST_F(TrafficLayerTest, DeferredDrawingFromLevelEighteenOutsideDrivingNavigation) {
    const tagQuadrangle q = View(0, 0, 2000, 2000);
    ASSERT_FALSE(Load(StatusOf(q, 18.0f)).empty());
    struct Case {
        const char* name;
        float level;
        int mode;
        int needDepth;
        bool deferred;
    } const cases[] = {
        {"just below 18", 17.99f, 0, 1, false},
        {"at 18", 18.0f, 0, 1, true},
        {"navigation 1", 18.5f, 1, 1, false},
        {"navigation 2", 18.5f, 2, 1, false},
        {"navigation 3", 18.5f, 3, 1, false},
        {"mode 5 draws deferred again", 18.5f, 5, 1, true},
        {"depth off in the configuration", 18.5f, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_map.mode = c.mode;
        g_bTrafficNeedDepth.store(c.needDepth);
        CMapStatus s = StatusOf(q, c.level);
        s.naviStatus.words[1] = c.mode;
        std::vector<CDrawObj*> objs = Frame(s);
        ASSERT_FALSE(objs.empty());
        for (CDrawObj* o : objs) EXPECT_EQ(c.deferred, o->m_bDeferred);
    }
    g_bTrafficNeedDepth.store(1);
    m_map.mode = 0;

    // The cloud switch: "traDepth" 0 turns deferred drawing off; a notice
    // without it is not taken.
    struct Cloud {
        const char* text;
        int taken;
        int depth;
    } const clouds[] = {
        {"{\"content\":{\"traDepth\":0}}", 1, 0},
        {"{\"content\":{\"other\":1}}", 0, 0},
        {"{\"content\":{\"traDepth\":1}}", 1, 1},
        {"not json", 0, 1},
        {"{\"content\":3}", 0, 1},
    };
    for (const Cloud& c : clouds) {
        SCOPED_TRACE(c.text);
        CVString text(c.text);
        int handled = 0;
        EXPECT_EQ(c.taken, m_layer->CloudUpdate(text, handled));
        EXPECT_EQ(c.depth, m_layer->DepthSwitch());
        std::vector<CDrawObj*> objs = Frame(StatusOf(q, 18.0f));
        ASSERT_FALSE(objs.empty());
        EXPECT_EQ(c.depth != 0, objs[0]->m_bDeferred);
    }
}

TEST_F(TrafficLayerTest, StyleModesSelectTheTrafficStyle) {
    struct Case {
        int mode;
        int style;
    } const cases[] = {{4, 8}, {7, 8}, {9, 19}, {7, 19}, {5, 11}, {1, 3}, {2, 4}, {11, 3}, {3, 4}, {10, 4}};
    EXPECT_EQ(3, m_layer->TrafficStyle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(c.mode));
        EXPECT_EQ(c.mode, static_cast<int>(m_layer->GetStyleMode()));
        EXPECT_EQ(c.style, m_layer->TrafficStyle());
    }
}

TEST_F(TrafficLayerTest, RecyclingKeepsWhatABufferReferencesAndClearingDropsAll) {
    const tagQuadrangle a = View(0, 0, 8000, 8000), b = View(60000, 0, 68000, 8000);
    const long before = CVMem::LiveBlocksFrom("TrafficLayer.cpp");
    ASSERT_FALSE(Load(StatusOf(a, 15.0f)).empty());
    const int tilesA = m_layer->Buffer(DATA_SHOWN).m_arrTiles.GetSize();
    ASSERT_FALSE(Load(StatusOf(b, 15.0f)).empty());
    // Two more updates of b: no buffer references a's containers any more.
    for (int i = 0; i < 2; ++i) {
        CMapStatus s = StatusOf(b, 15.0f);
        m_layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        ASSERT_EQ(1, m_layer->Req(s));
        Frame(s);
    }
    const int tilesB = m_layer->Buffer(DATA_SHOWN).m_arrTiles.GetSize();
    ASSERT_GT(tilesB, 0);
    EXPECT_EQ(tilesA + tilesB, m_layer->PoolSize());
    const long loaded = CVMem::LiveBlocksFrom("TrafficLayer.cpp");
    ASSERT_GT(loaded, before);

    // The shown buffer holds b's containers: they all stay, with their
    // draw objects; the earlier view's are parked and freed by the next frame.
    m_layer->RecycleMemory(0);
    // One reference per buffer listing the container.
    for (int i = 0; i < tilesB; ++i) {
        GridDrawLayerMan* man = m_layer->Buffer(DATA_SHOWN).m_arrTiles[i];
        int listed = 0;
        for (EDATACONTROLTYPE t : {DATA_SHOWN, DATA_READY, DATA_BUILDING}) {
            CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& tiles = m_layer->Buffer(t).m_arrTiles;
            for (int k = 0; k < tiles.GetSize(); ++k) listed += tiles[k] == man;
        }
        EXPECT_EQ(listed, man->GetRef());
    }
    EXPECT_EQ(tilesB, m_layer->PoolSize());
    EXPECT_EQ(tilesB, m_layer->Buffer(DATA_SHOWN).m_arrTiles.GetSize());
    Frame(StatusOf(b, 15.0f));
    EXPECT_EQ(0, m_layer->ParkedCount());
    const long recycled = CVMem::LiveBlocksFrom("TrafficLayer.cpp");
    EXPECT_LE(recycled, loaded);
    if (tilesA > 0 && CVMem::KeepsLiveTable()) {
        EXPECT_LT(recycled, loaded);
    }
    EXPECT_GT(recycled, before);

    // Hidden: RecycleMemory(0) clears; the next frame frees everything.
    m_layer->Show(0);
    m_layer->RecycleMemory(0);
    EXPECT_EQ(0, m_layer->PoolSize());
    CVArray<CDrawObj*, CDrawObj*> objs;
    CMapStatus s = StatusOf(b, 15.0f);
    m_layer->GetDrawObjs(objs, s, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(0, objs.GetSize());
    EXPECT_EQ(0, m_layer->Buffer(DATA_SHOWN).m_arrTiles.GetSize());
    EXPECT_EQ(0, m_layer->ParkedCount());
    if (CVMem::KeepsLiveTable()) {
        EXPECT_EQ(before, CVMem::LiveBlocksFrom("TrafficLayer.cpp"));
    }
}

TEST_F(TrafficLayerTest, ClearingKeepsTheShownObjectsAliveUntilTheNextFrame) {
    const tagQuadrangle q = View(0, 0, 8000, 8000);
    std::vector<CDrawObj*> objs = Load(StatusOf(q, 15.0f));
    ASSERT_FALSE(objs.empty());
    m_layer->ClearLayer();
    EXPECT_EQ(0, m_layer->PoolSize());
    // The frame in progress may still draw them: they live (ASan checks).
    for (CDrawObj* o : objs) EXPECT_EQ(31, o->m_nGroupKey);
    EXPECT_GT(m_layer->ParkedCount(), 0);
    EXPECT_TRUE(Frame(StatusOf(q, 15.0f)).empty());
    EXPECT_EQ(0, m_layer->ParkedCount());
}

TEST_F(TrafficLayerTest, FactoryAndPredictionTime) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), IVTrafficFactory::CreateInstance(CVString("other"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), m_layer->QueryInterface(CVString(CTrafficLayer::kInterfaceId), nullptr));

    EXPECT_EQ(1, m_layer->SetItsPreTime(3, 8, 30));
    int w = 0, h = 0, m = 0;
    m_layer->GetItsPreTime(w, h, m);
    EXPECT_EQ(3, w);
    EXPECT_EQ(8, h);
    EXPECT_EQ(30, m);
    EXPECT_EQ(1, m_layer->SetItsPreTime(0, 0, 0));
    m_layer->SetDataEngine(nullptr);
    EXPECT_EQ(0, m_layer->SetItsPreTime(1, 2, 3));
    m_layer->SetDataEngine(m_engine);
}
