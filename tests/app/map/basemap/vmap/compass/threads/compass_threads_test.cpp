// The compass layer under threads: requests swapping new records in on one
// thread, clears on another, while the GL thread draws frames and hit-tests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../compass_fixture.h"

namespace compasstest {
namespace {

using CompassThreads = CompassWorld;

TEST_F(CompassThreads, RequestsAndClearsWhileFramesDrawAndTapsTest) {
    Look(30.0f);
    TheFeed().Set(Compasses({{300, 400}, {600, 400}}));
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0}, clears{0};
    CMapStatus s = view->control->GetMapStatus(0);
    std::thread loader([&] {
        CMapStatus mine = s;
        while (!stop.load()) {
            layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            if (layer->Req(mine)) loads.fetch_add(1);
        }
    });
    std::thread clearer([&] {
        while (!stop.load()) {
            layer->ClearLayer();
            clears.fetch_add(1);
            std::this_thread::yield();
        }
    });
    int hits = 0;
    for (int frame = 0; frame < 5000 && (frame < 40 || loads.load() < 20 || clears.load() < 20); ++frame) {
        Frame();
        CVBundle result;
        CVPoint screen(300, 400), unused;
        hits += layer->GetNearlyObjID(result, unused, 0, screen);
    }
    stop.store(true);
    loader.join();
    clearer.join();
    EXPECT_GE(loads.load(), 20);
    EXPECT_GE(hits, 0);
}

}  // namespace
}  // namespace compasstest
