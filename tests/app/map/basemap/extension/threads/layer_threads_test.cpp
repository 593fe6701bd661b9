// The extension layer under three threads: a loader asks the data callback
// for new data again and again, another thread clears the layer, and the
// GL thread (the test's) draws and reads every frame back. Each frame shows
// the old data, the new data or nothing, never parts of two buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "../ext_fixture.h"
#include "app/map/basemap/extension/ExtensionLayer.h"

namespace exttest {
namespace {

constexpr uint32_t kRed = 0xFF0000FFu;      // line style 171
constexpr uint32_t kMagenta = 0xFF00FFFFu;  // line style 208

std::atomic<int> g_turn{0};

// Alternates a horizontal red line and a vertical magenta one.
int AlternatingCallback(CVBundle& out, unsigned long, void*&) {
    const bool red = (g_turn.fetch_add(1) % 2) == 0;
    const std::string geo = red ? "{\"type\":2,\"parts\":[[-6000,0,6000,0]]}" : "{\"type\":2,\"parts\":[[0,-6000,0,6000]]}";
    CVBundle e;
    e.SetString(CVString("geo"), CVString(geo.c_str()));
    e.SetInt(CVString("nst"), red ? 171 : 208);
    e.SetInt(CVString("cancelSmooth"), 1);
    CVArray<CVBundle> set;
    set.Add(e);
    out.SetBundleArray(CVString("dataset"), set);
    return 1;
}

TEST(ExtLayerThreads, FramesShowOneBufferWhileLoadingAndClearing) {
    EXT_WORLD(w);
    auto* layer = _tavmo_vi::VNew<CExtensionLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    layer->SetMapControl(w->view);
    layer->AttachSytleMan(w->view->GetStyle());
    layer->SetRenderEngine(w->view->GetRenderEngine());
    layer->SetDataCallBackFunc(&AlternatingCallback);

    constexpr int kLoads = 300;
    constexpr int kClears = 60;
    std::atomic<int> loaderDone{0}, clearerDone{0};
    std::thread loader([&] {
        for (int i = 0; i < kLoads; ++i) {
            layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            CMapStatus s = World::Status(0, 0, i % 3 == 0 ? 17.0f : 18.0f);
            layer->Req(s);
        }
        loaderDone.store(1);
    });
    std::thread clearer([&] {
        for (int i = 0; i < kClears; ++i) {
            layer->ClearLayer();
            std::this_thread::yield();
        }
        clearerDone.store(1);
    });
    int frames = 0, mixed = 0;
    while (!loaderDone.load() || !clearerDone.load() || frames < 20) {
        const host::Image img = w->Frame([&](CMapStatus&) {
            CMapStatus s = World::Status(0, 0, 18.0f);
            layer->Draw(s, static_cast<DRAW_TYPE>(0));
        });
        const int red = Count(img, 0, 0, kSize, kSize, kRed);
        const int magenta = Count(img, 0, 0, kSize, kSize, kMagenta);
        mixed += red > 0 && magenta > 0 ? 1 : 0;
        ++frames;
    }
    loader.join();
    clearer.join();
    EXPECT_EQ(0, mixed) << "of " << frames << " frames";
    // The last load stays once nobody clears any more.
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    CMapStatus s = World::Status(0, 0, 18.0f);
    ASSERT_EQ(1, layer->Req(s));
    const host::Image img = w->Frame([&](CMapStatus&) {
        CMapStatus st = World::Status(0, 0, 18.0f);
        layer->Draw(st, static_cast<DRAW_TYPE>(0));
    });
    EXPECT_GT(Count(img, 0, 0, kSize, kSize, kRed) + Count(img, 0, 0, kSize, kSize, kMagenta), 100);
    layer->SetMapControl(nullptr);
    layer->Release();
}

}  // namespace
}  // namespace exttest
