// Taps from a host thread while the GL thread rebuilds a counting traffic
// light every frame (the clock a second on each time): every tap finds a
// whole callout, and the callout is never read while it is replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "app/map/basemap/vmap/vcarlabellayer/TrafficLightLabel.h"
#include "support/carhost/car_host.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/navilabel/traffic_light_styles.h"
#include "vi/vos/VTime.h"

namespace {

using namespace carhost;

// A controller with a fixed answer for clicks: the screen point given and
// the status of the frames; counts redraw requests from any thread.
class FixedMap : public BareMapbase {
public:
    int Update(unsigned int message, unsigned int code, int arg) override {
        if (message == 39 && code == 102 && arg == 1000) redraws.fetch_add(1);
        return 0;
    }
    int GeoPointToScrpt(CVPoint, CVPoint& out) override {
        out = screen;
        return 1;
    }
    CMapStatus GetMapStatus(int) override { return status; }
    CVPoint screen;
    CMapStatus status;
    std::atomic<int> redraws{0};
};

TEST(TrafficLightRace, TapsWhileTheCalloutIsRebuilt) {
    SetUpWorld();
    ASSERT_NE(nullptr, C());
    ASSERT_TRUE(navilabel::AddTrafficLightStyles(*W().style, W().dir));
    auto* layer = MakeLayer<CarLabelLayer>(CarLabelLayer::kClassId, CarLabelLayer::kInterfaceId);
    ASSERT_NE(nullptr, layer);
    Attach(layer);
    layer->Show(1);
    layer->SetClickable(1);
    _tavmo_vi::CVTestClock::Freeze();
    const long long now = static_cast<long long>(V_GetTimeSecs());
    CNaviStatus words;
    words.words[1] = 1;
    CMapStatus s = StatusAt(15.0f, 1000.0, 2000.0, words);
    const std::string reply = "{\"labels\":[{\"type\":11,\"priority\":1,\"id\":\"a\",\"iid\":2,\"p\":[100000,200000,0],"
                              "\"expire\":" + std::to_string(now + 100000) +
                              ",\"lights\":[0,1,2,2,3,3],\"cdc\":1,\"cdte\":" + std::to_string(now + 50000) +
                              ",\"texts\":[\"x\"]}]}";
    ASSERT_TRUE(Host().SetJson(reply));
    ASSERT_EQ(1, Request(layer, s));
    int wait = 0;
    auto* shown = static_cast<CarLabelData*>(layer->DataControl().GetShowData(s, wait));
    ASSERT_TRUE(shown && shown->Labels().size() == 1);
    auto* light = static_cast<TrafficLightLabel*>(shown->Labels()[0]);
    ASSERT_NE(nullptr, light->label);
    const CVRect r = light->label->GetRect(s);
    FixedMap map;
    map.status = s;
    map.screen = CVPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    IVMapbaseInterface* before = layer->GetMapControl();
    layer->SetMapControl(&map);

    std::mutex lock;
    std::condition_variable started;
    bool tapped = false;
    std::atomic<bool> done{false};
    int taps = 0, hits = 0;
    std::thread host([&] {
        while (!done.load()) {
            CVBundle hit;
            CVPoint at(1000, 2000);
            if (layer->GetNearlyObjID(hit, at, 10) && hit.GetInt(CVString("ty")) == 37) ++hits;
            ++taps;
            std::lock_guard<std::mutex> l(lock);
            tapped = true;
            started.notify_one();
        }
    });
    {
        std::unique_lock<std::mutex> l(lock);
        started.wait(l, [&] { return tapped; });
    }
    constexpr int kFrames = 120;
    for (int i = 0; i < kFrames; ++i) {
        _tavmo_vi::CVTestClock::Advance(1000);
        layer->Draw(s, static_cast<DRAW_TYPE>(1));
    }
    done = true;
    host.join();
    EXPECT_GT(taps, 0);
    EXPECT_EQ(taps, hits);
    EXPECT_EQ(kFrames, map.redraws.load());
    EXPECT_EQ(50000 - kFrames, light->remaining.load());

    layer->SetMapControl(before);
    Detach(layer);
    layer->ClearLayer();
    layer->Release();
    _tavmo_vi::CVTestClock::Reset();
}

}  // namespace
