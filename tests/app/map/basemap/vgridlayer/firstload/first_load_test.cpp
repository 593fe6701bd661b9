// The first load of the process waits for its tiles; later loads wait a
// little and take the rest when it arrives. Tiles come from the real data
// engine over the local data service. Its own process: the first load is
// process-wide.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/gridharness/facade_env.h"
#include "support/gridharness/grid_harness.h"
#include "support/vitest/wait.h"

namespace {

using namespace gridharness;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

struct Loader {
    Loader(IVMapDataengineInterface* engine, const std::vector<CZVDBID>& tiles) : m_tiles(tiles) {
        layer.SetDataEngine(engine);
        control = VNew<RecordingControl>(1, __FILE__, __LINE__);
        control->layer = &layer;
        layer.SetMapControl(control);
    }
    ~Loader() {
        layer.CancelTask();
        layer.SetMapControl(nullptr);
        VDelete(control);
    }
    void Want(int first, int count) {
        for (int n = first; n < first + count; ++n) data.m_arrMissingIds.Add(m_tiles[static_cast<size_t>(n)]);
    }
    std::vector<CZVDBID> m_tiles;
    TestGridLayer layer;
    RecordingControl* control = nullptr;
    CGridData data;
};

TEST(GridFirstLoad, TheFirstLoadWaitsForItsTilesALaterLayerOnlyALittle) {
    FacadeEnv* env = FacadeEnv::Get();
    ASSERT_NE(nullptr, env) << FacadeEnv::Error();
    ASSERT_GE(env->tiles.size(), 8u);
    CountingEngine engine(env->engine);
    ASSERT_TRUE(_tavmo_framework::g_bGridFirstLoad.load());

    Loader first(&engine, env->tiles);
    first.Want(0, 4);
    engine.Hold();
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        engine.Open();
    });
    Clock::time_point start = Clock::now();
    EXPECT_EQ(4, first.layer.LoadMapData(&first.data, 4));
    EXPECT_GE(MsSince(start), 900) << "held until the latch opened";
    opener.join();
    for (auto& t : first.layer.TaskSnapshot()) EXPECT_EQ(CVTask::STATE_FINISHED, t->GetState());
    for (int i = 0; i < first.data.m_arrTiles.GetSize(); ++i)
        EXPECT_GT(first.data.m_arrTiles[i]->m_arrDrawObjs.GetSize(), 0) << "built from the served unit";
    EXPECT_EQ(0, first.data.m_arrMissingIds.GetSize()) << "every tile attached on return";
    EXPECT_EQ(4, first.data.m_arrTiles.GetSize());
    EXPECT_FALSE(_tavmo_framework::g_bGridFirstLoad.load());

    Loader second(&engine, env->tiles);
    second.Want(4, 4);
    engine.Hold();
    opener = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        engine.Open();
    });
    start = Clock::now();
    EXPECT_EQ(4, second.layer.LoadMapData(&second.data, 4));
    const long long waited = MsSince(start);
    EXPECT_GE(waited, 190);
    EXPECT_LT(waited, 900) << "a later load never waits for the latch";
    EXPECT_EQ(4, second.data.m_arrMissingIds.GetSize());
    EXPECT_EQ(1, second.control->tileArrived.load()) << "the load's own refresh";
    opener.join();

    ASSERT_TRUE(vitest::WaitFor([&] { return second.layer.PoolCount() == 4; }));
    ASSERT_TRUE(vitest::WaitFor([&] { return second.control->tileArrived.load() == 1 + 4; }))
        << "one refresh per arrived tile";
    EXPECT_EQ(0, second.control->duringSync.load());
    EXPECT_EQ(0, first.control->duringSync.load());
    second.layer.GetGridDataFromPool(&second.data, 0);
    EXPECT_EQ(4, second.data.m_arrTiles.GetSize());
}

}  // namespace
