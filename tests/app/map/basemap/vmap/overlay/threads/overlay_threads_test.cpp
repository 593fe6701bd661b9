#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

const CVString W(const std::string& s) { return CVString(s.c_str()); }

// Live blocks made by the overlay and base layer code: other suites of this
// program leave a drawing view whose own blocks come and go meanwhile.
long LayerBlocks() {
    namespace fs = std::filesystem;
    const std::string self = __FILE__;
    const std::string tail = "tests/app/map/basemap/vmap/overlay/threads/overlay_threads_test.cpp";
    const fs::path top = self.size() > tail.size() ? self.substr(0, self.size() - tail.size()) : ".";
    long n = CVMem::LiveBlocksFrom("overlay_threads_test.cpp");
    for (const char* dir : {"src/app/map/basemap/vmap/overlay", "src/app/map/basemap/layer"}) {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(top / dir, ec)) {
            if (e.path().extension() != ".cpp") continue;
            n += CVMem::LiveBlocksFrom((std::string(dir) + "/" + e.path().filename().string()).c_str());
        }
    }
    return n;
}

CVBundle Bundle(int type, const std::string& id, int z) {
    CVBundle b;
    b.SetInt(W("type"), type);
    b.SetString(W("id"), W(id));
    b.SetInt(W("z_index"), z);
    b.SetInt(W("visibility"), 1);
    if (type == kOverlayPolyline || type == kOverlayPolygon) {
        CVArray<double> xs, ys;
        for (int i = 0; i < 12; ++i) {
            xs.Add(i * 10.0);
            ys.Add((i % 3) * 7.0);
        }
        b.SetDoubleArray(W("x_array"), xs);
        b.SetDoubleArray(W("y_array"), ys);
    }
    if (type == kOverlayDot || type == kOverlayCircle) b.SetInt(W("radius"), 30);
    return b;
}

// Host threads add, update and remove while the run loop requests and
// clears and the GL thread draws; the layer's memory is back after Release.
TEST(OverlayLayerThreads, HostThreadsRunLoopAndDrawingShareTheLayer) {
    const int types[4] = {kOverlayMarker, kOverlayPolyline, kOverlayCircle, kOverlayPolygon};
    {
        // The bundle keys are made at their first use and kept.
        CSDKLayer* warm = _tavmo_vi::VNew<CSDKLayer>(1, __FILE__, __LINE__);
        warm->AddRef();
        CMapStatus status;
        for (int type : types) {
            warm->AddOneItem(Bundle(type, "w", 0), status);
            warm->UpdateOneItem(Bundle(type, "w", 1), status);
            warm->RemoveOneItem(Bundle(type, "w", 0));
        }
        warm->Release();
    }
    const long before = LayerBlocks();
    CSDKLayer* layer = _tavmo_vi::VNew<CSDKLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    EXPECT_GT(LayerBlocks(), before);  // the count sees the layer
    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t) {
        hosts.emplace_back([&, t] {
            CMapStatus status;
            for (int i = 0; i < 300; ++i) {
                const std::string id = "t" + std::to_string(t) + "_" + std::to_string(i % 20);
                layer->AddOneItem(Bundle(types[t], id, i % 5), status);
                layer->UpdateOneItem(Bundle(types[t], id, (i + 2) % 5), status);
                if (i % 3 == 0) layer->RemoveOneItem(Bundle(types[t], id, 0));
            }
        });
    }
    std::thread runLoop([&] {
        CMapStatus status;
        status.level = 17;
        int n = 0;
        while (!stop.load()) {
            layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            layer->Req(status);
            if (++n % 25 == 0) layer->ClearLayer();
            std::this_thread::yield();
        }
    });
    std::thread gl([&] {
        CMapStatus status;
        while (!stop.load()) {
            layer->Draw(status, static_cast<DRAW_TYPE>(0));
            std::this_thread::yield();
        }
    });
    for (std::thread& h : hosts) h.join();
    stop.store(true);
    runLoop.join();
    gl.join();
    layer->Release();
    EXPECT_EQ(LayerBlocks(), before);
}

}  // namespace
