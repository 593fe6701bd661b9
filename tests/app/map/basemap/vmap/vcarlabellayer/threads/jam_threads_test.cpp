// Jam labels under threads: the run loop answers requests with new jam
// versions (the context's jam table refilled, labels placed and taken over)
// while a host thread clicks the shown label, which reads the route MD5 of
// its jam from the context.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "../carlabel_fixture.h"
#include "app/map/basemap/vmap/vcarlabellayer/JamLabel.h"

namespace carlabeltest {
namespace {

class JamThreads : public CarLabels {
protected:
    static void SetUpTestSuite() {
        CarLabels::SetUpTestSuite();
        navilabel::LabelStyle& s = *W().style;
        WriteSolid(W().dir + "/jamthreads.png", 12, 12, 0x00FF00FFu);
        s.AddPoint(849, "jamthreads.png");
        for (int id = 43; id <= 60; ++id) s.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
        const tagMapDisFontStyle font = s.fonts[kRoadFont];
        for (int id = 8; id <= 15; ++id) s.fonts[id] = font;
    }
    void SetUp() override {
        CarLabels::SetUp();
        layer->SetMapControl(C());
    }
    void TearDown() override {
        layer->SetMapControl(nullptr);
        CarLabels::TearDown();
    }
    // A jam across the view at level 17 of version v, its route MD5 "m<v>".
    static std::string Reply(int v) {
        std::string shape;
        for (int dx : {-40000, -20000, 0, 20000, 40000}) {
            if (!shape.empty()) shape += ",";
            shape += std::to_string(static_cast<long long>(kCx * 100) + dx) + "," +
                     std::to_string(static_cast<long long>(kCy * 100)) + ",0";
        }
        return "{\"labels\":[{\"type\":3,\"priority\":1,\"version\":" + std::to_string(v) +
               ",\"routeIdx\":0,\"jamIndex\":7,\"offset\":100,\"shape\":[" + shape +
               "],\"condition\":[3,104],\"text\":\"T\",\"jamInfo\":\"Quai\",\"dist\":1500,\"time\":12000,"
               "\"index\":50,\"bExpand\":true,\"routeMD5\":\"m" +
               std::to_string(v) + "\"}]}";
    }
};

TEST_F(JamThreads, ClicksDuringUpdatesReadTheTableUnderItsLock) {
    CMapStatus s = At(17.0f);
    ASSERT_EQ(1, Load(Reply(1), s));
    std::vector<CarLabel*> shown = Shown(s);
    ASSERT_EQ(1u, shown.size());
    const CVRect r = static_cast<JamLabel*>(shown[0])->label->GetRect(s);
    C()->Draw();
    _VDPoint world{0, 0};
    ASSERT_TRUE(C()->ScrPtToGeoPoint(CVPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), world));
    layer->SetClickable(1);
    std::atomic<bool> stop{false};
    std::atomic<int> hits{0};
    std::thread host([&] {
        CVPoint point(static_cast<int>(world.x), static_cast<int>(world.y));
        while (!stop.load()) {
            CVBundle result;
            if (layer->GetNearlyObjID(result, point, 10) && result.GetString(CVString("routeMD5"))) hits.fetch_add(1);
        }
    });
    // The host thread clicked at least once before the updates end.
    while (hits.load() == 0) std::this_thread::yield();
    for (int v = 2; v < 200; ++v) ASSERT_EQ(1, Load(Reply(v), s));
    stop.store(true);
    host.join();
    layer->SetClickable(0);
    EXPECT_EQ(199, static_cast<JamLabelContext*>(Context<JamLabelContext>(1, 3))->Version());
}

}  // namespace
}  // namespace carlabeltest
