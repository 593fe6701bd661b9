// The tile pool, the old pool, the load tasks and memory recycling of the
// base-map tile layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/gridharness/facade_env.h"
#include "support/gridharness/grid_harness.h"
#include "support/vitest/wait.h"

namespace {

using namespace gridharness;
using _tavmo_framework::g_bGridFirstLoad;

// A container of tile n (VNew), not counted.
GridDrawLayerMan* Tile(int n, int viewLevel = 18) {
    GridDrawLayerMan* man = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    man->m_id = TileId(n);
    man->m_id.m_cViewLevel = static_cast<int8_t>(viewLevel);
    return man;
}

std::vector<GridDrawLayerMan*> Pool(TestGridLayer& layer) {
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> pool = layer.PoolSnapshot();
    std::vector<GridDrawLayerMan*> out;
    for (int i = 0; i < pool.GetSize(); ++i) out.push_back(pool[i]);
    return out;
}

bool Listed(CGridData& data, GridDrawLayerMan* m) {
    for (int i = 0; i < data.m_arrTiles.GetSize(); ++i)
        if (data.m_arrTiles[i] == m) return true;
    return false;
}

class GridPool : public ::testing::Test {
protected:
    // This suite never runs the process's first load.
    static void SetUpTestSuite() { g_bGridFirstLoad.store(false); }
    TestGridLayer layer;
};

TEST_F(GridPool, EvictionStopsAtACountedTailAndThenTakesExactlyIt) {
    layer.m_poolCapacity = 2;
    GridDrawLayerMan* a = Tile(0);
    GridDrawLayerMan* b = Tile(1);
    GridDrawLayerMan* c = Tile(2);
    for (GridDrawLayerMan* m : {a, b, c}) layer.AddGridDataToPool(m);
    EXPECT_EQ((std::vector<GridDrawLayerMan*>{c, b, a}), Pool(layer)) << "the tail is counted: nothing evicted";

    a->DecreaseRef();
    GridDrawLayerMan* d = Tile(3);
    const long before = CVMem::LiveBlocks();
    layer.AddGridDataToPool(d);
    EXPECT_LT(CVMem::LiveBlocks(), before) << "the tail went";
    EXPECT_EQ((std::vector<GridDrawLayerMan*>{d, c, b}), Pool(layer)) << "only it: b is still counted";
}

TEST_F(GridPool, FoundTilesMoveToTheHeadLastFoundFirst) {
    std::vector<GridDrawLayerMan*> t;
    for (int n = 0; n < 4; ++n) {
        t.push_back(Tile(n));
        layer.AddGridDataToPool(t.back());
        t.back()->DecreaseRef();
    }
    CGridData data;
    for (int n = 0; n < 3; ++n) {
        CZVDBID id = TileId(n);
        data.m_arrMissingIds.Add(id);
    }
    layer.GetGridDataFromPool(&data, 0);
    EXPECT_EQ(0, data.m_arrMissingIds.GetSize());
    ASSERT_EQ(3, data.m_arrTiles.GetSize());
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(t[static_cast<size_t>(n)], data.m_arrTiles[n]);
        EXPECT_EQ(1, t[static_cast<size_t>(n)]->GetRef());
    }
    EXPECT_EQ((std::vector<GridDrawLayerMan*>{t[2], t[1], t[0], t[3]}), Pool(layer));
    data.Release();
}

TEST_F(GridPool, ViewTilesMatchOnDisplayLevelThumbnailsDoNot) {
    GridDrawLayerMan* thumbBuilt = Tile(0, 17);
    layer.AddGridDataToPool(thumbBuilt);
    thumbBuilt->DecreaseRef();
    layer.m_keptStatus.level = 15.5f;

    CGridData data;
    CZVDBID view = TileId(0);
    data.m_arrMissingIds.Add(view);
    layer.GetGridDataFromPool(&data, 0);
    EXPECT_EQ(1, data.m_arrMissingIds.GetSize()) << "a container built at 17 never stands in for a level-18 tile";
    EXPECT_EQ(0, data.m_arrTiles.GetSize());

    CZVDBID thumb = TileId(0), other = TileId(5);
    data.m_arrThumbIds.Add(thumb);
    data.m_arrThumbIds.Add(other);
    layer.GetGridDataFromPool(&data, 1);
    ASSERT_EQ(1, data.m_arrThumbTiles.GetSize());
    EXPECT_EQ(thumbBuilt, data.m_arrThumbTiles[0]);
    ASSERT_EQ(1, data.m_arrThumbIds.GetSize());
    EXPECT_EQ(16, data.m_arrThumbIds[0].m_cViewLevel) << "unmatched: the layer's level, rounded";
    data.Release();
}

TEST_F(GridPool, ClearLayerKeepsCountedTilesInTheOldPoolUntilNothingCountsThem) {
    const long before = CVMem::LiveBlocks();
    {
        TestGridLayer l;
        GridDrawLayerMan* shown = Tile(0);
        GridDrawLayerMan* free = Tile(1);
        l.AddGridDataToPool(shown);  // counted by buffer 0
        l.AddGridDataToPool(free);
        free->DecreaseRef();
        l.GetGridData(0)->m_arrTiles.Add(shown);
        CGridData* building = l.GetGridData(2);
        GridDrawLayerMan* building1 = Tile(2);
        l.AddGridDataToPool(building1);
        building->m_arrTiles.Add(building1);

        const long filled = CVMem::LiveBlocks();
        l.ClearLayer();
        EXPECT_EQ(0, l.PoolCount());
        EXPECT_EQ(1, l.OldPoolCount()) << "only the shown tile is still counted";
        EXPECT_EQ(0, building->m_arrTiles.GetSize());
        EXPECT_EQ(1, l.GetGridData(0)->m_arrTiles.GetSize());
        EXPECT_LT(CVMem::LiveBlocks(), filled);

        // The old pool shows the tile while its id is still missing.
        CGridData data;
        CZVDBID id = TileId(0);
        data.m_arrMissingIds.Add(id);
        l.GetGridDataFromOldPool(&data);
        EXPECT_EQ(1, data.m_arrTiles.GetSize());
        EXPECT_EQ(1, data.m_arrMissingIds.GetSize()) << "kept: the tile is still loaded";
        EXPECT_EQ(2, shown->GetRef());
        data.Release();

        // The next pool entry sweeps the old pool once nothing counts it.
        l.GetGridData(0)->Release();
        GridDrawLayerMan* next = Tile(4);
        l.AddGridDataToPool(next);
        EXPECT_EQ(0, l.OldPoolCount());
    }
    EXPECT_EQ(before, CVMem::LiveBlocks()) << "the destructor frees the rest";
}

TEST_F(GridPool, RecyclingFreesWhatNothingCountsAndTellsTheEngine) {
    LocalEngine local;
    CountingEngine engine(&local);
    const long before = CVMem::LiveBlocks();
    {
        TestGridLayer l;
        l.SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
        l.m_nLastIdCount = 12;
        GridDrawLayerMan* shown = Tile(0);
        l.AddGridDataToPool(shown);
        l.GetGridData(0)->m_arrTiles.Add(shown);
        for (int n = 1; n < 4; ++n) {
            GridDrawLayerMan* m = Tile(n);
            l.AddGridDataToPool(m);
            m->DecreaseRef();
        }
        auto* unused = new CVertexDataBase();
        auto* held = new CVertexDataBase();
        l.AddVertexData(CVString("unused"), unused);
        l.AddVertexData(CVString("held"), held);
        l.ReleaseVertexData(CVString("unused"));

        l.RecycleMemory(0);
        EXPECT_EQ((std::vector<GridDrawLayerMan*>{shown}), Pool(l));
        ASSERT_EQ(1u, engine.recycles.size());
        EXPECT_EQ(std::make_pair(1, 14), engine.recycles[0]) << "the last view count plus 2";
        void* v = nullptr;
        EXPECT_FALSE(l.m_vertexGroup.Lookup(CVString("unused"), v));
        EXPECT_TRUE(l.m_vertexGroup.Lookup(CVString("held"), v));

        l.RecycleMemory(1);
        EXPECT_EQ(0, l.GetGridData(0)->m_arrTiles.GetSize()) << "hard: the shown buffer too";
        EXPECT_EQ(0, shown->GetRef());
        ASSERT_EQ(2u, engine.recycles.size());
        EXPECT_EQ(std::make_pair(1, 0), engine.recycles[1]);
        l.ReleaseVertexData(CVString("held"));
    }
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

// ---- load tasks on the scheduler's workers

// The layer over a counting engine: in process (GridLoad) or the real data
// engine over the local data service (GridFacadeLoad).
template <bool kFacade>
class LoadFixture : public GridPool {
protected:
    LoadFixture() : engine(kFacade ? (FacadeEnv::Get() ? FacadeEnv::Get()->engine : nullptr) : &local) {
        layer.SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
        control = VNew<RecordingControl>(1, __FILE__, __LINE__);
        control->layer = &layer;
        layer.SetMapControl(control);
    }
    ~LoadFixture() override {
        engine.Open();
        layer.CancelTask();
        layer.SetMapControl(nullptr);
        VDelete(control);
    }
    void SetUp() override {
        if (kFacade) {
            ASSERT_NE(nullptr, FacadeEnv::Get()) << FacadeEnv::Error();
        }
    }
    // Waits until every listed task has ended.
    bool Settle() {
        return vitest::WaitFor([&] {
            for (auto& t : layer.TaskSnapshot())
                if (t->GetState() != CVTask::STATE_FINISHED && t->GetState() != CVTask::STATE_CANCELLED) return false;
            return true;
        });
    }
    // Tile n: the facade's n-th served tile, or the in-process one.
    static CZVDBID Id(int n) { return kFacade ? FacadeEnv::Get()->tiles.at(static_cast<size_t>(n)) : TileId(n); }
    static void Want(CGridData& data, std::initializer_list<int> tiles) {
        data.Release();
        for (int n : tiles) data.m_arrMissingIds.Add(Id(n));
    }

    LocalEngine local;
    CountingEngine engine;
    RecordingControl* control = nullptr;
};
using GridLoad = LoadFixture<false>;
using GridFacadeLoad = LoadFixture<true>;

TEST_F(GridLoad, IdsDifferingOnlyInDataLevelAreOneLoadingTile) {
    engine.Hold();
    CGridData data;
    CZVDBID a = TileId(0, 18), b = TileId(0, 17);
    EXPECT_TRUE(CGridLayer::BIDLess::Same(a, b));
    data.m_arrMissingIds.Add(a);
    data.m_arrMissingIds.Add(b);
    EXPECT_EQ(1, layer.LoadMapData(&data, 4));
    EXPECT_EQ(1, layer.LoadingCount());
    EXPECT_EQ(0, layer.LoadMapData(&data, 4)) << "already loading";
    engine.Open();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(1, engine.Entered());
}

TEST_F(GridFacadeLoad, AViewChangeCancelsTheTaskOfADroppedQueuedTile) {
    engine.Hold();
    CGridData data;
    Want(data, {0, 1, 2});
    EXPECT_EQ(3, layer.LoadMapData(&data, 4));
    ASSERT_TRUE(engine.WaitEntered(2)) << "both workers hold a tile";
    std::shared_ptr<CLoadGridMapDataTask> queued;
    for (auto& t : layer.TaskSnapshot())
        if (CGridLayer::BIDLess::Same(t->GetId(), Id(2))) queued = t;
    ASSERT_TRUE(queued);

    Want(data, {0, 1});
    EXPECT_EQ(0, layer.LoadMapData(&data, 4));
    EXPECT_TRUE(queued->IsCancelled());
    EXPECT_EQ(2, layer.LoadingCount());

    engine.Open();
    ASSERT_TRUE(vitest::WaitFor([&] { return queued->GetState() == CVTask::STATE_CANCELLED; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(0, engine.Backs(Id(2))) << "never asked for";
    EXPECT_EQ(1, engine.Backs(Id(0)));
    for (GridDrawLayerMan* m : Pool(layer)) EXPECT_FALSE(CGridLayer::BIDLess::Same(Id(2), m->m_id));
    EXPECT_EQ(2, layer.PoolCount());
    // The tiles the view kept arrive built and are attached by the next request.
    layer.GetGridDataFromPool(&data, 0);
    EXPECT_EQ(2, data.m_arrTiles.GetSize());
    for (int i = 0; i < data.m_arrTiles.GetSize(); ++i) EXPECT_GT(data.m_arrTiles[i]->m_arrDrawObjs.GetSize(), 0);
    data.Release();
}

TEST_F(GridLoad, ArrivedTilesArePooledUncountedUntilABufferAttachesThem) {
    CGridData data;
    Want(data, {0, 1, 2, 3});
    layer.LoadMapData(&data, 4);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(vitest::WaitFor([&] { return layer.PoolCount() == 4; }));
    for (GridDrawLayerMan* m : Pool(layer)) {
        EXPECT_EQ(Listed(data, m) ? 1 : 0, m->GetRef()) << "only the waiting load's buffer counts";
        EXPECT_EQ(1, m->m_arrDrawObjs.GetSize());
    }
    layer.GetGridDataFromPool(&data, 0);
    EXPECT_EQ(0, data.m_arrMissingIds.GetSize());
    EXPECT_EQ(4, data.m_arrTiles.GetSize());
    for (GridDrawLayerMan* m : Pool(layer)) EXPECT_EQ(1, m->GetRef());
    data.Release();
}

TEST_F(GridLoad, AnEmptySetFromTheEngineBuildsNothing) {
    local.emptySets = true;
    CGridData data;
    Want(data, {0, 1});
    layer.LoadMapData(&data, 4);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(0, layer.PoolCount());
    EXPECT_EQ(2, data.m_arrMissingIds.GetSize());
    EXPECT_EQ(2, engine.Entered());
    EXPECT_EQ(1, control->tileArrived.load()) << "only the load's own refresh";
}

TEST_F(GridLoad, CancelTaskWaitsForTheRunningTasksAndForgetsTheRest) {
    engine.Hold();
    CGridData data;
    Want(data, {0, 1, 2, 3});
    layer.LoadMapData(&data, 4);
    ASSERT_TRUE(engine.WaitEntered(2));
    const auto tasks = layer.TaskSnapshot();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine.Open();
    });
    layer.CancelTask();
    for (auto& t : tasks) {
        EXPECT_TRUE(t->IsCancelled());
        EXPECT_NE(CVTask::STATE_RUNNING, t->GetState());
    }
    EXPECT_EQ(2, engine.Entered()) << "the queued two never ran";
    EXPECT_EQ(0, layer.PoolCount()) << "a cancelled task builds nothing";
    EXPECT_EQ(0, layer.LoadingCount());
    releaser.join();

    // The tiles load again on the next request.
    EXPECT_EQ(4, layer.LoadMapData(&data, 4));
}

// A city of 200 tiles panned across three tiles at a time, each step's old
// view released and the layer's cleanup run as a swap runs it: the vertex
// data of the tiles that left the pool is freed, so what the layer holds
// stays under a bound set by the pool size whether or not its image group
// holds an entry.
TEST_F(GridLoad, PanningAcrossACityKeepsTileMemoryBoundedByThePool) {
    constexpr int kTiles = 200, kWindow = 3, kCapacity = 8;
    struct Case {
        const char* name;
        bool image;
    };
    for (const Case& c : {Case{"style without images", false}, Case{"style with an image", true}}) {
        SCOPED_TRACE(c.name);
        TestGridLayer pan;
        pan.SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
        pan.SetMapControl(control);
        pan.m_poolCapacity = kCapacity;
        if (c.image) {
            auto icon = std::make_shared<_tavmo_vi::VImage>();
            icon->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 2, 2);
            icon->AllocPixels();
            ASSERT_NE(nullptr, pan.AddImageToGroup(CVString("icon"), icon));
        }
        CGridData shown[2];
        const long before = CVMem::LiveBlocks();
        long filled = 0;  // blocks once the pool is full
        int most = 0;
        for (int n = 0; n + kWindow <= kTiles; ++n) {
            CGridData& now = shown[n % 2];
            now.Release();
            for (int k = n; k < n + kWindow; ++k) now.m_arrMissingIds.Add(TileId(k));
            pan.LoadMapData(&now, 4);
            ASSERT_TRUE(vitest::WaitFor([&] {
                for (auto& t : pan.TaskSnapshot())
                    if (t->GetState() != CVTask::STATE_FINISHED && t->GetState() != CVTask::STATE_CANCELLED) return false;
                return true;
            }));
            pan.GetGridDataFromPool(&now, 0);
            ASSERT_EQ(kWindow, now.m_arrTiles.GetSize()) << "step " << n;
            shown[(n + 1) % 2].Release();
            pan.TrimImageRes();
            most = std::max(most, pan.m_vertexGroup.GetCount());
            if (n == 2 * kCapacity) filled = CVMem::LiveBlocks();
        }
        EXPECT_LE(most, kCapacity + kWindow) << "vertex data of the pooled tiles only";
        const long end = CVMem::LiveBlocks();
        EXPECT_LE(end - filled, (filled - before) / 4)
            << "no growth past the full pool: " << before << " before, " << filled << " full, " << end << " at the end";
        shown[0].Release();
        shown[1].Release();
        pan.CancelTask();
        pan.SetMapControl(nullptr);
        if (c.image) pan.ReleaseTextrueFromGroup(CVString("icon"));
    }
}

TEST_F(GridLoad, DestroyingTheLayerWaitsForItsRunningTasks) {
    engine.Hold();
    auto* doomed = new TestGridLayer();
    doomed->SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
    CGridData data;
    data.m_pOwnerLayer = doomed;
    Want(data, {0, 1, 2});
    doomed->LoadMapData(&data, 4);
    data.Release();
    ASSERT_TRUE(engine.WaitEntered(2));
    std::atomic<bool> opened{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        opened = true;
        engine.Open();
    });
    delete doomed;  // a task still building into it would be a use after free
    EXPECT_TRUE(opened.load()) << "returned only once the held tasks ended";
    opener.join();
    EXPECT_EQ(2, engine.Entered()) << "the queued task never ran";
}

}  // namespace
