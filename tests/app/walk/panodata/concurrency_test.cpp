// Host threads query the component while replies arrive and while another
// host thread replaces the route.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/walk/panodata/PanoDataEngine.h"
#include "pano_fixture.h"

using namespace panotest;
using _tavmo_vi::CVBundle;

class PanoThreads : public PanoService {};

TEST_F(PanoThreads, QueriesDuringRepliesAndSetRoute) {
    CPanoramaDataFactory::SetRouteRetryPauseMs(0);
    s_service->Switch("delay=3");
    auto* engine = CreateEngine();
    ASSERT_NE(nullptr, engine);
    const std::string plan = s_service->Get("/route?a=Start&b=End");
    const std::string other = ReadFile(std::string(PANO_DATA_DIR) + "/items_long.bin");
    ASSERT_FALSE(plan.empty());
    ASSERT_FALSE(other.empty());
    {
        std::string copy = plan;
        ASSERT_EQ(1, engine->SetRoute(&copy[0], static_cast<int>(copy.size())));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            unsigned i = 0;
            while (!stop.load()) {
                CVBundle b;
                answered += engine->GetPanoIDData(i % 3, b);
                answered += engine->GetPanoRouteData(826100 + 10.0 * (i % 50), 5420000, 300, b);
                unsigned length = 0;
                _NE_PanoImageCategory_t category{};
                answered += engine->GetPanoImageData(100 * (i % 4) + t, 0, 0, 60, 8, 8, 8, length, nullptr, category);
                ++i;
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < 40; ++round) {
            std::string copy = round % 2 ? other : plan;
            engine->SetRoute(&copy[0], static_cast<int>(copy.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        stop.store(true);
    });
    for (std::thread& t : threads) t.join();
    // Settled on the service's plan, the component answers again.
    std::string copy = plan;
    ASSERT_EQ(1, engine->SetRoute(&copy[0], static_cast<int>(copy.size())));
    s_service->Switch("reset=1");
    CVBundle ids;
    EXPECT_TRUE(vitest::WaitFor([&] { return engine->GetPanoIDData(0, ids) == 1; }, 20000));
    EXPECT_EQ(0, engine->Release());
}
