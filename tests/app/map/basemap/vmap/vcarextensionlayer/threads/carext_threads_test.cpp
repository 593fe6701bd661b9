// The car extension layer under threads: the test thread alternates
// requests (two replies, swapped in by each frame) and frames while a
// second thread taps; every answer names an element of one of the replies.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "../layer/carextlayer_fixture.h"

namespace carextlayertest {
namespace {

using CarExtThreads = CarExtLayerTest;

TEST_F(CarExtThreads, TapsDuringAThousandSwaps) {
    CCarExtensionLayer* l = Make("carpkg");
    ASSERT_NE(nullptr, l);
    CMapStatus s = At(18.0f, 1);
    Camera(s);
    const CVBundle replies[2] = {Reply({Place(1, -60, 40), Place(2, 80, -60), Point(3, 0, 0)}),
                                 Reply({Point(4, 10, 10), Place(5, -90, -20), Point(6, 30, -30)})};
    const std::set<int> known = {1, 2, 3, 4, 5, 6};
    std::atomic<bool> done{false};
    std::atomic<int> taps{0}, hits{0}, strays{0};
    std::thread tapper([&] {
        for (int i = 0; i < 1000 || !done.load(); ++i) {
            CVBundle r;
            CVPoint p(static_cast<int>(kCx) + (i % 120) - 60, static_cast<int>(kCy) + (i % 90) - 45);
            if (l->GetNearlyObjID(r, p, 0)) {
                hits.fetch_add(1);
                if (!known.count(r.GetInt(CVString("in")))) strays.fetch_add(1);
            }
            taps.fetch_add(1);
            if (i >= 1000 && done.load()) break;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        Host().SetBundle(replies[i & 1], reinterpret_cast<unsigned long>(l));
        Request(l, s);
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        l->Draw(s, static_cast<DRAW_TYPE>(0));
        engine->getRender()->endFrame();
    }
    done.store(true);
    tapper.join();
    EXPECT_GE(taps.load(), 1000);
    EXPECT_GT(hits.load(), 0);
    EXPECT_EQ(0, strays.load());
}

}  // namespace
}  // namespace carextlayertest
