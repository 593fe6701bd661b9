// The MG overlay under threads: a mask thread rebuilds the overlay from two
// alternating replies while the test thread draws frames and clears the
// layer now and then, and a third thread taps; every tap answer names an
// item of one of the replies.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "../carmg_fixture.h"

namespace carmgtest {
namespace {

using CarMGThreads = CarMGTest;

TEST_F(CarMGThreads, MaskStepsFramesTapsAndClearsTogether) {
    Style().SetPattern(70, R"({"type":1,"image":12})");
    Style().SetPattern(71, R"({"type":3,"line":50})");
    CarMGLayer* l = Make();
    ASSERT_NE(nullptr, l);
    CMapStatus s = Status();
    auto element = [](int pattern, int id, std::vector<double> points) {
        Element e;
        e.pattern = pattern;
        e.idl = id;
        e.points = std::move(points);
        return e;
    };
    const CVBundle replies[2] = {
        Reply({element(70, 1, At(-60, 40)), element(70, 2, At(80, -60)), element(71, 3, Line(-100, 0, 100, 0))}),
        Reply({element(70, 4, At(10, 10)), element(70, 5, At(-90, -20)), element(71, 6, Line(0, -100, 0, 100))})};
    const std::set<double> known = {1, 2, 4, 5};
    constexpr int kSteps = 300;
    std::atomic<bool> done{false};
    std::atomic<int> steps{0}, taps{0}, hits{0}, strays{0};
    std::thread masks([&] {
        CLableMasker own;
        CMapStatus status = s;
        for (int i = 0; i < kSteps; ++i) {
            Host().SetBundle(replies[i & 1], reinterpret_cast<unsigned long>(l));
            own.Clear();
            l->CaluateMask(status, &own, 1);
            steps.fetch_add(1);
        }
    });
    std::thread tapper([&] {
        for (int i = 0; !done.load() || i < 200; ++i) {
            CVBundle r;
            CVPoint p(static_cast<int>(kCx) + (i % 180) - 90, static_cast<int>(kCy) + (i % 120) - 60);
            if (l->GetNearlyObjID(r, p, 30)) {
                hits.fetch_add(1);
                if (!known.count(r.GetDouble(CVString("idl")))) strays.fetch_add(1);
            }
            taps.fetch_add(1);
        }
    });
    for (int frame = 0; steps.load() < kSteps; ++frame) {
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        l->Draw(s, static_cast<DRAW_TYPE>(0));
        engine->getRender()->endFrame();
        if (frame % 50 == 49) l->ClearLayer();
    }
    masks.join();
    done.store(true);
    tapper.join();
    EXPECT_GE(taps.load(), 200);
    EXPECT_EQ(0, strays.load());
    l->ClearLayer();
    EXPECT_TRUE(Collision()->GetMaskRects(kGroup).empty());
}

}  // namespace
}  // namespace carmgtest
