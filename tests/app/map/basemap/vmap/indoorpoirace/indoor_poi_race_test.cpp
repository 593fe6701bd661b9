// The indoor POI layer under three threads: the run loop lays labels out
// (some with empty names or missing styles) 300 times over a moving view, a
// GL thread draws frames, and a host thread taps and asks the last hit's
// height, the taps and frames kept apart as the controller's draw lock
// keeps them. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "../../../../../../bench/support/counting_render.h"
#include "../indoorpoi/indoor_poi_world.h"
#include "app/map/basemap/common/LableMasker.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"

using namespace indoorpoiworld;

namespace indoorpoirace {

TEST(IndoorPoiRace, LayoutsFramesAndTapsRunTogether) {
    auto engine = std::make_shared<benchsupport::CountingEngine>();
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 1024, 768, 0.0f, 0.0f, 1.0f, false);
    auto quads = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    quads->Init(engine);
    LabelStyle style;
    LabelEngine data;
    Controller ctl;
    FakeIndoor indoor;
    CPoiIndoorMarkLayer* layer = MakeLayer(engine, style, data, ctl, indoor);
    ASSERT_NE(layer, nullptr);
    layer->SetRenderers(nullptr, quads);
    ctl.status = View();
    std::vector<LabelSpec> labels;
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) {
        const std::string text = i % 7 == 0 ? "" : "R" + std::to_string(i);
        const unsigned id = i % 5 == 0 ? 96u : 1u;  // 96: no styles at all
        labels.push_back({(i % 8) * 120 - 420, (i / 8) * 120 - 240, 1u, static_cast<unsigned>(i + 1),
                          static_cast<unsigned>(i % 20), text, id, i % 6});
        texts.push_back(text);
    }
    AddImages(*layer, style, 1, texts);
    data.Entity("B-1", "F3", labels);

    std::mutex drawLock;
    std::atomic<bool> done{false};
    std::atomic<int> frames{0}, taps{0}, hits{0};
    std::thread runLoop([&] {
        CLableMasker masker;
        for (int i = 0; i < 300; ++i) {
            CMapStatus s = View();
            s.centerX = (i % 10) * 3.0;
            masker.Clear();
            layer->CaluateMask(s, &masker, 1);
            layer->SubmitMask();
            // Wait for the other threads to have run at least once.
            while (i == 299 && (frames.load() == 0 || taps.load() == 0)) std::this_thread::yield();
        }
        done = true;
    });
    std::thread gl([&] {
        CMapStatus s = View();
        while (!done) {
            std::lock_guard<std::mutex> g(drawLock);
            layer->Draw(s, DRAW_TYPE(1));
            ++frames;
        }
    });
    std::thread host([&] {
        CVString none;
        while (!done) {
            CVBundle out;
            _VDPoint at{static_cast<double>((taps % 8) * 120 - 420), -240.0};
            int hit;
            {
                std::lock_guard<std::mutex> g(drawLock);
                hit = layer->GetNearlyObjIDPrecisely(out, at, 3);
            }
            if (hit) {
                ++hits;
                const CVArray<CVBundle>* set = out.GetBundleArray(CVString("dataset"));
                ASSERT_TRUE(set && set->GetSize() == 1);
                CVString ud = (*set)[0].GetStringOr(CVString("ud"));
                layer->GetPOIHeight(18.4f, ud, at);
            }
            layer->GetPOIHeight(19.0f, none, at);
            ++taps;
        }
    });
    runLoop.join();
    gl.join();
    host.join();
    EXPECT_GT(frames.load(), 0);
    EXPECT_GT(taps.load(), 0);
    layer->SetMapControl(nullptr);
    layer->Release();
}

}  // namespace indoorpoirace
