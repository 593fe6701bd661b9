// Taps under threads: the run loop takes replies with new routes, jam
// indexes and ambulances, a host thread taps on the routes and their jams,
// while the GL thread switches buffers in and draws the marks.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "../car_fixture.h"

namespace carnavitest {
namespace {

// One world unit a pixel on a 1080 x 1920 screen over the view's centre.
class ThreadTapMap : public CarMap {
public:
    int GeoPointToScrpt(CVPoint p, CVPoint& out) override {
        out = CVPoint(p.x - 1000000 + 540, 960 - (p.y - 500000));
        return 1;
    }
    CMapStatus GetMapStatus(int) override {
        CMapStatus s;
        s.level = 18.0f;
        s.centerX = 1000000.0;
        s.centerY = 500000.0;
        s.screenRect = CVRect(0, 0, 1080, 1920);
        s.geoBound[0] = CVPoint(1000000 - 540, 500000 - 960);
        s.geoBound[1] = CVPoint(1000000 - 540, 500000 + 960);
        s.geoBound[2] = CVPoint(1000000 + 540, 500000 + 960);
        s.geoBound[3] = CVPoint(1000000 + 540, 500000 - 960);
        return s;
    }
};

// Version v: two routes along y = 500000 and 500030, a jam on route 0.
std::string TapReply(int v) {
    return "{\"version\":" + std::to_string(v) +
           ",\"count\":2,\"current_route_index\":0,\"highlight_route_index\":-1,\"route_fast_idx\":-1,"
           "\"shape_0\":[99950000,50000000,0,100000000,50000000,0,100050000,50000000,0],\"index_0\":[0,1,2],"
           "\"style_0\":[0,2,5],\"node_0\":[1,2,3,4],"
           "\"shape_1\":[99950000,50003000,0,100050000,50003000,0],\"index_1\":[0,1],\"style_1\":[0,1,5],"
           "\"node_1\":[1,2,3,4],\"jamVersion\":" +
           std::to_string(v) + ",\"jam_0\":[0,2,7,55],\"ugc_0\":[7,1,9,12345],\"shape_indices\":[0,0]," +
           "\"ambulance\":{\"ms\":1,\"style\":905,\"x\":99990000,\"y\":50000000,\"s\":0,\"e\":2,\"speed\":1}}";
}

using TapThreads = CarFrame;

TEST_F(TapThreads, TapsReadTheRoutesAndJamsOnlyUnderTheirLocks) {
    styles.Add(905, 10, 10, Rgba{255, 0, 0, 255});
    styles.Add(1036, 8, 8, Rgba{255, 255, 255, 255});
    ThreadTapMap taps;
    layer->SetMapControl(&taps);
    layer->Show(1);
    layer->SetClickable(1);
    layer->SetRenderers(C()->GetTextRenderer(), C()->GetTextureRenderer());
    ASSERT_EQ(1, Load(TapReply(10)));
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0}, tapped{0}, hits{0};
    std::thread runLoop([&] {
        for (int v = 11; !stop.load(); ++v) {
            Load(TapReply(v));
            CVBundle b;
            b.SetDouble(CVString("car_prec"), (v % 3) * 20.0);
            CMapStatus s = C()->GetMapStatus(0);
            layer->SetNaviCarPos(s, 0, 0, b);
            requests.fetch_add(1);
        }
    });
    std::thread host([&] {
        while (!stop.load()) {
            CVBundle r;
            CVPoint jam(1000020, 500010), route(1000020, 500040);
            hits.fetch_add(layer->GetNearlyObjID(r, jam, 0));
            hits.fetch_add(layer->GetNearlyObjID(r, route, 0));
            tapped.fetch_add(1);
        }
    });
    int frames = 0;
    for (; frames < 100000 && (frames < 200 || requests.load() < 100 || tapped.load() < 300); ++frames) {
        CMapStatus s = Status(1);
        layer->Draw(s, static_cast<DRAW_TYPE>(frames % 3 + 1));
    }
    stop.store(true);
    runLoop.join();
    host.join();
    EXPECT_GT(hits.load(), 0);
    // Quiet again: the jam answers with its event.
    CVBundle r;
    CVPoint jam(1000020, 500010);
    ASSERT_EQ(1, layer->GetNearlyObjID(r, jam, 0));
    EXPECT_EQ(2, r.GetInt(CVString("routeClickType")));
    EXPECT_TRUE(r.ContainsKey(CVString("eventId")));
    layer->SetMapControl(nullptr);
}

}  // namespace
}  // namespace carnavitest
