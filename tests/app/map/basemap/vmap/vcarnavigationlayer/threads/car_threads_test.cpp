// The navigation car under threads: the run loop moves the car (jumps and
// animation starts), a host thread sets and clears the car image, the
// store's images and the animation switch and asks for the car's
// rectangle, while the GL thread animates and draws it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../car_fixture.h"

namespace carnavitest {
namespace {

using CarThreads = CarFrame;

TEST_F(CarThreads, MovesImagesAndFramesMeetOnlyUnderTheirLocks) {
    styles.Add(393, 16, 16, Rgba{0, 255, 0, 255});
    styles.Add(1028, 64, 64, Rgba{200, 100, 0, 255});
    const std::vector<unsigned char> png = PngBytes(24, 24, Rgba{0, 0, 255, 255});
    NaviDIYImageManager* store = NaviDIYImageManager::getInstance();
    const CMapStatus view = C()->GetMapStatus(0);
    std::atomic<bool> stop{false};
    std::atomic<int> moves{0}, hostCalls{0};
    std::thread runLoop([&] {
        for (int i = 0; !stop.load(); ++i) {
            CMapStatus s = view;
            s.centerX += (i % 4) * 40.0;  // within 100 units, then beyond
            s.rotation = static_cast<float>(i % 360);
            CVBundle b;
            b.SetBool(CVString("car_free"), (i & 1) != 0);
            layer->SetNaviCarPos(s, 0x1, 200, b);
            moves.fetch_add(1);
        }
    });
    std::thread hostThread([&] {
        for (int i = 0; !stop.load(); ++i) {
            std::vector<unsigned char> bytes = png;
            if (i % 2 == 0)
                layer->SetCarImageToMap(1, 1, bytes.data(), static_cast<unsigned>(bytes.size()), 1);
            else
                layer->ClearCarImage();
            if (i % 3 == 0) {
                store->SetImageSource(1, 1, bytes.data(), static_cast<unsigned>(bytes.size()), 1,
                                      NaviDIYImageManager::CARIMAGEKEY);
                store->SetImageFlag(NaviDIYImageManager::CARIMAGEKEY, i % 2);
            } else {
                store->ClearImageSource(NaviDIYImageManager::CARIMAGEKEY);
            }
            layer->SetAnimationGlobalSwitch(i % 5 != 0);
            car->GetCarRect();
            hostCalls.fetch_add(1);
        }
    });
    int frames = 0;
    for (; frames < 100000 && (frames < 300 || moves.load() < 300 || hostCalls.load() < 100); ++frames) {
        CMapStatus s = Status(1);
        layer->Draw(s, static_cast<DRAW_TYPE>(1));
        if (frames % 10 == 0) Frame(s);
    }
    stop.store(true);
    runLoop.join();
    hostThread.join();
    EXPECT_GE(frames, 300);
    store->ClearImageSource(NaviDIYImageManager::CARIMAGEKEY);
    store->SetImageFlag(NaviDIYImageManager::CARIMAGEKEY, 0);
    // Quiet again: the last move holds.
    CMapStatus last = view;
    last.centerX += 1000.0;
    CVBundle none;
    none.SetBool(CVString("car_free"), true);
    layer->SetNaviCarPos(last, 0, 0, none);
    EXPECT_EQ(last.centerX, car->CarStatus().centerX);
}

}  // namespace
}  // namespace carnavitest
