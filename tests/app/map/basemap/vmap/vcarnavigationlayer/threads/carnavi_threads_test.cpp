// The car navigation layer under threads: a run-loop thread alternating
// requests (new route versions) and ClearLayer while the GL thread draws
// frames of passes 1 to 3 and reads what each frame took.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../carnavi_fixture.h"

namespace carnavitest {
namespace {

using CarNaviThreads = CarNavi;

bool OneLength(const _tavmo_framework::RouteData& r) {
    const size_t n = r.shapes.size();
    return r.normals.size() == n && r.distances.size() == n && r.styles.size() == n && r.shapeIndices.size() == n &&
           r.segmentRects.size() == n;
}

TEST_F(CarNaviThreads, ClearLayerAgainstAThousandFrames) {
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0}, clears{0};
    CMapStatus s = C()->GetMapStatus(0);
    // Two replies of two routes each, alternating versions.
    CVBundle replies[2];
    ASSERT_TRUE(replies[0].InitWithString(CVString(Routes(1, {150, 300}).c_str())));
    ASSERT_TRUE(replies[1].InitWithString(CVString(Routes(2, {220, 90}).c_str())));
    std::thread runLoop([&] {
        CMapStatus mine = s;
        for (int i = 0; !stop.load(); ++i) {
            Host().SetBundle(replies[i & 1]);
            layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            if (layer->Req(mine)) loads.fetch_add(1);
            if (i % 3 == 2) {
                layer->ClearLayer();
                clears.fetch_add(1);
            }
        }
    });
    int frames = 0;
    for (; frames < 100000 && (frames < 1000 || loads.load() < 20 || clears.load() < 5); ++frames) {
        for (int pass = 1; pass <= 3; ++pass) DrawAt(18.0f, pass);
        CZCarNavigationData* shown = layer->ShownData();
        ASSERT_NE(nullptr, shown);
        if (shown->routes.empty()) continue;
        ASSERT_EQ(2u, shown->routes.size()) << frames;
        for (const auto& r : shown->routes) ASSERT_TRUE(r && OneLength(*r)) << frames;
    }
    stop.store(true);
    runLoop.join();
    EXPECT_GE(frames, 1000);
    EXPECT_GE(loads.load(), 20);
    EXPECT_GE(clears.load(), 5);
    // Quiet again: one more request is drawn whole.
    ASSERT_EQ(1, Load(Routes(3, {100, 200})));
    DrawAt(18.0f);
    ASSERT_EQ(2u, layer->ShownData()->routes.size());
}

}  // namespace
}  // namespace carnavitest
