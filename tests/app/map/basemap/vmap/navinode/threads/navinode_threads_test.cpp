// The navigation-node layer under threads: requests at changing levels on one
// thread (each building a new line there) while the GL thread draws frames at
// another level: the GL thread never writes the data it draws.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../navinode_fixture.h"

namespace navinodetest {
namespace {

using NaviNodeThreads = NodeWorld;

TEST_F(NaviNodeThreads, RequestsAtOtherLevelsWhileFramesDraw) {
    Node compass = Point(500, 500, 19, kCompass40Style, 1);
    Node arc = Point(500, 500, 60, kArcLineStyle, 2);
    arc.ext.SetInt(CVString("compass_dir"), 90);
    TheFeed().Set(Nodes({GuideLine({{300, 600}, {700, 600}}, 3), compass, arc}));
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::thread loader([&] {
        for (int i = 0; !stop.load(); ++i) {
            CMapStatus s = Status(kCentre, kCentre, i % 2 ? 16.0f : 17.0f);
            if (layer->Req(s)) loads.fetch_add(1);
        }
    });
    for (int frame = 0; frame < 5000 && (frame < 40 || loads.load() < 20); ++frame) Frame({layer}, 18.0f);
    stop.store(true);
    loader.join();
    EXPECT_GE(loads.load(), 20);
    // Both threads may read the width; only the GL thread writes it.
    EXPECT_EQ(40.0f, layer->CompassWidth());
}

}  // namespace
}  // namespace navinodetest
