// The app tile and heat-map layers in frames of the drawharness view: layers
// made by their factories are drawn inside the view's frames by a forwarding
// layer and requested by the test (no run loop touches them); layers added
// by tag go the controller's whole way.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/apptile/SDKTileLayer.h"
#include "app/map/basemap/vmap/apptile/ZVDSTTile.h"
#include "app/map/basemap/vmap/heatmap/SDKHeatMapLayer.h"
#include "support/drawharness/drawharness.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

namespace applayer {

using namespace _tavmo_framework;
using drawharness::View;

// Opaque tile colours as frame pixels (0xRRGGBBAA) and as RGBA bytes.
constexpr uint32_t kEven = 0xFF0000FFu;
constexpr uint32_t kOdd = 0x0000FFFFu;

inline void FillRgba(unsigned char* p, size_t pixels, const unsigned char rgba[4]) {
    for (size_t i = 0; i < pixels; ++i) std::memcpy(p + 4 * i, rgba, 4);
}

// A 256 x 256 tile block of one colour (CVMem, for the engine to free).
inline void* TileBlock(uint32_t colour) {
    const unsigned char rgba[4] = {static_cast<unsigned char>(colour >> 24), static_cast<unsigned char>(colour >> 16),
                                   static_cast<unsigned char>(colour >> 8), static_cast<unsigned char>(colour)};
    void* block = _tavmo_vi::CVMem::Allocate(kSDKTileBlockBytes, __FILE__, __LINE__);
    if (block) FillRgba(static_cast<unsigned char*>(block), kSDKTileSide * kSDKTileSide, rgba);
    return block;
}

inline uint32_t ParityColour(int x, int y) { return ((x + y) % 2 == 0) ? kEven : kOdd; }

// Every request the callbacks saw.
struct Asked {
    std::mutex lock;
    std::vector<std::tuple<int, int, int>> tiles;  // x, y, zoom
    void Add(int x, int y, int z) {
        std::lock_guard<std::mutex> g(lock);
        tiles.emplace_back(x, y, z);
    }
    std::vector<std::tuple<int, int, int>> Take() {
        std::lock_guard<std::mutex> g(lock);
        auto out = tiles;
        tiles.clear();
        return out;
    }
    size_t Size() {
        std::lock_guard<std::mutex> g(lock);
        return tiles.size();
    }
};
inline Asked& AppAsked() {
    static Asked a;
    return a;
}

// The application's answer for source 0: parity-coloured 256-pixel tiles.
inline int ParityTiles(CVBundle& request, unsigned long, void*&) {
    const int x = request.GetInt(CVString("x")), y = request.GetInt(CVString("y"));
    AppAsked().Add(x, y, request.GetInt(CVString("zoom")));
    if (request.GetInt(CVString("isSync")) != 1) return 0;
    request.SetHandle(CVString("imagedata"), TileBlock(ParityColour(x, y)));
    request.SetLong(CVString("imagedata_len"), kSDKTileBlockBytes);
    return 1;
}

// A status of its own (not the view's) over [l, r) x [b, t) on a screen of w x h.
inline CMapStatus Box(int l, int b, int r, int t, float level, int w = 1024, int h = 1024) {
    CMapStatus s = drawharness::Status((l + r) / 2.0, (b + t) / 2.0, level);
    s.geoBound[0] = CVPoint(l, b);
    s.geoBound[1] = CVPoint(l, t);
    s.geoBound[2] = CVPoint(r, t);
    s.geoBound[3] = CVPoint(r, b);
    s.screenRect = CVRect(0, 0, w, h);
    return s;
}

// Draws its target inside the view's frames.
class Forwarder : public CLayerDefaults {
public:
    void Draw(CMapStatus& status, DRAW_TYPE type) override {
        CBaseLayer* t = target.load();
        if (t) t->Draw(status, type);
    }
    std::atomic<CBaseLayer*> target{nullptr};
};

class AppLayerView : public ::testing::Test {
protected:
    static Forwarder* Fw() {
        static Forwarder* f = [] {
            View* v = View::Get();
            if (!v) return static_cast<Forwarder*>(nullptr);
            auto* layer = _tavmo_vi::VNew<Forwarder>(1, __FILE__, __LINE__);
            layer->AddRef();
            layer->SetMapControl(v->control);
            v->control->AddLayerReq(layer, CVString(""), 0);
            v->control->AddLayerDraw(layer, 0, CVString(""), 0);
            return layer;
        }();
        return f;
    }
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        ASSERT_NE(Fw(), nullptr);
        control = view->control;
        AppAsked().Take();
    }
    // A layer removal queued on the run loop ends before the test does.
    void TearDown() override {
        if (!control) return;
        Fw()->target.store(nullptr);
        ASSERT_TRUE(view->Drain()) << "the run loop did not finish its queued tasks";
    }

    // A layer of the factory, ready to draw in the view's frames.
    template <class L>
    L* Make(VHRESULT (*factory)(const CVString&, void**), const char* iid) {
        void* out = nullptr;
        EXPECT_EQ(factory(CVString(iid), &out), _tavmo_vi::V_S_OK);
        auto* layer = static_cast<L*>(static_cast<CBaseLayer*>(out));
        if (!layer) return nullptr;
        layer->SetRenderEngine(control->GetRenderEngine());
        layer->SetRenderers(control->GetTextRenderer(), control->GetTextureRenderer());
        layer->SetDataUpdataType(EXTENSION_UPDATE_ON_CHANGE, 0);
        return layer;
    }
    // The view's status looking at (x, y) from level (geographic bound filled).
    CMapStatus Look(double x, double y, float level) {
        CMapStatus s = control->GetMapStatus(1);
        s.centerX = x;
        s.centerY = y;
        s.level = level;
        s.overlooking = 0;
        s.rotation = 0;
        control->SetMapStatus(s, 0, 0, 0);
        return control->GetMapStatus(1);
    }
    // Draws one frame with target drawn in it.
    void DrawFrame(CBaseLayer* target) {
        Fw()->target.store(target);
        control->Draw();
        view->surface.FinishFrame();
    }

    View* view = nullptr;
    CVMapControl* control = nullptr;
};

}  // namespace applayer
