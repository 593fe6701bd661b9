// A moving mark shared by two buffers: the GL thread steps it in the shown
// buffer while the loading thread releases the other buffer, which stops it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../move_kit.h"

using movetest::MoveJson;
using movetest::MoveLayer;

namespace {

TEST(ExtPointMoveThreads, AMoveStoppedWhileTheShownBufferStepsItIsSkipped) {
    MoveLayer world;
    for (int round = 0; round < 20; ++round) {
        movetest::CExtensionData loading, shown;
        loading.Init(world.layer);
        shown.Init(world.layer);
        CVBundle b = MoveJson("{\"pointStyle\":1,\"pointArray\":[0,0,0,10,0,0,10,10,0],\"duration\":100000,"
                              "\"easingCurve\":0}");
        ASSERT_EQ(loading.SetData(b, world.status), 1);
        shown.RebuildFrom(loading, world.status);
        ASSERT_EQ(shown.PointMoves().size(), 1u);

        std::atomic<bool> released{false};
        std::thread loader([&] {
            loading.Release();
            released.store(true);
        });
        // Steps until the release is seen, then once more: it must be skipped.
        while (!released.load()) world.layer->RunPointMove(world.status, shown.PointMoves());
        loader.join();
        const int frames = world.map.frames.load();
        world.layer->RunPointMove(world.status, shown.PointMoves());
        EXPECT_EQ(world.map.frames.load(), frames);
        EXPECT_FALSE(shown.PointMoves()[0]->HasAnimation());
        shown.Release();
    }
}

}  // namespace
